#pragma once
// The station's own device: one DeviceContext with its own buffers, apart
// from the port records, treating every device as an SD/MMC device. It finds
// the first linked device, boots it, and reads and writes the serial-number
// sector. The station holds one device at a time and closes its handle
// before it takes up the next one.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "tool/device/boot.h"
#include "tool/device/device_context.h"
#include "wire/handoff_record.h"

namespace tarnbeck {

// Reads the stored serial number (sector 0x18000, 512 bytes, sd_read) and
// takes its first 18 bytes as a zero-terminated text into `out`. False when
// the read failed; `out` then keeps its text.
bool ReadStoredSerial(DeviceContext& context, std::string& out);

// Writes the number's 18 bytes and zeros to sector 0x18000 with read-back.
// sd_write_piece's result: 0 written.
int WriteSerial(DeviceContext& context, std::string_view number);

class StationDevice {
 public:
  enum class TakeUp { booted, open_failed, boot_failed };
  // Gives the path of the first linked device; false when none is linked.
  using Finder = std::function<bool(std::string& path)>;

  // `handoff` is the board's template, `setup` the boot of the selected CPU
  // type (station_boot_setup).
  // `clock` sets the device's clock (set_clock) and must outlive the device.
  StationDevice(Finder find, const wire::HandOffConfig& handoff, BootSetup setup,
                const platform::Clock& clock = platform::system_clock());
  ~StationDevice();
  StationDevice(const StationDevice&) = delete;
  StationDevice& operator=(const StationDevice&) = delete;

  bool find(std::string& path) { return find_(path); }
  // Opens and boots the device at `path`, then initialises its card
  // (parameter 1). Shows "Open Device file!" or "SN API_DwondLoad_FW faileed!".
  TakeUp take_up(const std::string& path);
  // The stored number; nothing when the card did not initialise or its
  // serial-number sector cannot be read.
  std::optional<std::string> read_stored_serial();
  // True when the number was written and read back equal.
  bool write_serial(std::string_view number);
  bool set_clock();
  // The reset request (RAM_OPS 1); harmless without an open handle.
  void reset();
  // Closes the handle of the current device.
  void release();

  const DeviceContext& context() const { return context_; }
  const platform::Clock& clock() const { return clock_; }

 private:
  void prepare(const std::string& path);

  Finder find_;
  const platform::Clock& clock_;
  wire::HandOffConfig handoff_;
  BootSetup setup_;
  DeviceBuffers buffers_;
  DeviceContext context_;
  bool card_ready_ = false;  // sd_init of the current device succeeded
};

// Boot setup of the operator's selected CPU type (its folder and stage-one
// address) with the given DDR type, from the program directory.
BootSetup station_boot_setup(const std::filesystem::path& program_dir, int selected_cpu_type, int ddr_type);

class DeviceDiscovery;
// A finder over discovery's first_linked_port (the window's discovery, which
// must outlive the finder).
StationDevice::Finder first_linked_finder(DeviceDiscovery& discovery);

}  // namespace tarnbeck
