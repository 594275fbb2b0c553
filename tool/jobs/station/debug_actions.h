#pragma once
// The debug dialog's two engineering functions on the device of port 0,
// apart from its window: loading a file into SDRAM and starting it there,
// and reading a range of card sectors into "demo.bin". Both work on port 0's
// record; the dialog runs them on worker threads, the terminal directly.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tool/device/boot.h"
#include "tool/device/device_context.h"
#include "tool/device/sdram_loader.h"
#include "wire/handoff_record.h"

namespace tarnbeck {

inline constexpr const char* kDemoFileName = "demo.bin";

struct LoadRequest {
  std::uint8_t device_index = 0;  // interface index of open_device_by_index
  std::uint32_t load_address = 0;
  std::uint32_t start_address = 0;
};

struct ReadRequest {
  std::int32_t first_sector = 0;
  std::int32_t last_sector = 0;  // inclusive: first sector + count
};

// Port 0's record as the debug dialog uses it.
struct DebugPort {
  DeviceContext context;
  DeviceBuffers buffers;
  std::string slot_path;  // the file to load, or the folder of "demo.bin" (UTF-8)
  LoadRequest load;
  ReadRequest read;
};

// Reads both address texts. When either begins with "0x", both are read as
// hexadecimal after their first two characters (at most 8 digits of
// "0123456789abcdef"; any other character makes that value 0); otherwise both
// are read as decimal integers (leading digits, as strtol does).
void parse_addresses(std::string_view load_text, std::string_view start_text, std::uint32_t& load_address,
                     std::uint32_t& start_address);

// Fills port 0's context for a device: device number 0, the device's path,
// 2 KiB pages, the CPU type, the port's buffers, one selected chip,
// nand_option 3, no handle.
void prepare_port0(DebugPort& port, const std::string& device_path, int cpu_type);

// The read range of "读取": first sector and first + count. False (and the
// request untouched) for a negative first sector or count, or a range past
// the largest sector number.
bool set_read_range(DebugPort& port, std::int32_t first_sector, std::int32_t count);

// The load worker: opens the device by its path ("Open Device file!" and the
// reset request on failure), lets that handle go, then loads the file at
// slot_path to the load address and starts it at the start address, each
// step opening the device by the load request's index. Code that was not
// loaded whole is not started. 1 loaded and started, -1 otherwise.
int run_load_worker(DebugPort& port, const DeviceOpener& open_by_index);

// The read worker: boots the device with the board's hand-off template,
// initialises its card (parameter 3) and appends sectors first to last, 512
// bytes each, to slot_path + "/demo.bin". Every outcome is a message box.
// 1 read, -1 failed.
int run_read_worker(DebugPort& port, const wire::HandOffConfig& handoff, const BootSetup& setup);

// Boot setup of a CPU type from the program directory.
BootSetup boot_setup_of(const std::filesystem::path& program_dir, int cpu_type, int ddr_type);

class DeviceDiscovery;
// update_slots, then port 0's path when its slot is linked; otherwise shows
// "No Linked Device Find!" and gives nothing.
std::optional<std::string> find_port0_device(DeviceDiscovery& discovery);

// The default opener of the load steps: open_device_by_index.
DeviceOpener present_device_opener();

}  // namespace tarnbeck
