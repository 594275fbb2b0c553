/*
 * Wraps one DeviceContext for the station. take_up prepares a fresh context, opens and boots the
 * device and initialises its card; the serial-number calls then read or write sector 0x18000
 * through that context's transfer buffer. reset and release act only while the handle is
 * non-negative. So prepare's call to release closes the previous device before its context is
 * replaced, and the destructor closes the last one.
 */
#include "tool/jobs/station/station_device.h"

#include <cstring>

#include "platform/message_box.h"
#include "tool/jobs/station/debug_actions.h"
#include "tool/jobs/station/serial_number.h"
#include "tool/device/discovery.h"
#include "tool/device/media_operations.h"
#include "tool/device/requests.h"
#include "tool/jobs/engine/sd_engine.h"
#include "wire/handoff_record.h"

namespace tarnbeck {

namespace {

// The station's context treats every device as a 6430 with an SD/MMC card;
// the boot itself (folder, stage-one address, DDR type) follows the CPU type
// the operator selected.
constexpr std::uint32_t kStationCpuType = 4;
constexpr std::uint32_t kSdInitStation = 1;
constexpr std::uint32_t kStationNandOption = 3;

}  // namespace

bool ReadStoredSerial(DeviceContext& context, std::string& out) {
  // Only a result of exactly 1 counts as read; any other value leaves `out` untouched.
  if (read_sectors(context, kSerialSector, kSectorBytes) != 1) return false;
  out = stored_serial_text(context.transfer_buffer);
  return true;
}

int WriteSerial(DeviceContext& context, std::string_view number) {
  fill_serial_sector(number, context.transfer_buffer);
  return sd_write_result(write_sectors(context, kSerialSector, kSectorBytes, true));
}

StationDevice::StationDevice(Finder find, const wire::HandOffConfig& handoff, BootSetup setup,
                             const platform::Clock& clock)
    : find_(std::move(find)), clock_(clock), handoff_(handoff), setup_(std::move(setup)) {}

StationDevice::~StationDevice() { release(); }

void StationDevice::prepare(const std::string& path) {
  release();
  card_ready_ = false;
  context_ = buffers_.new_context(FirstChip::selected);
  context_.device_path = path;
  context_.nand_option = kStationNandOption;
  // A handle of -1 makes reset and release skip this context until it holds a non-negative handle.
  context_.handle = -1;
  context_.compare = nullptr;
  context_.cpu_type = kStationCpuType;
  context_.page_size = kSectorBytes;
}

StationDevice::TakeUp StationDevice::take_up(const std::string& path) {
  prepare(path);
  if (open_device(context_) != 1) {
    platform::message_box("Open Device file!");
    reset();
    return TakeUp::open_failed;
  }
  context_.handoff = handoff_;
  if (boot_device(context_, setup_) != 1) {
    platform::message_box("SN API_DwondLoad_FW faileed!");
    release();
    return TakeUp::boot_failed;
  }
  // A failed card initialisation still returns booted. card_ready_ stays false, read_stored_serial
  // then yields nothing, and the station asks for a number.
  card_ready_ = sd_init(context_, kSdInitStation) == 0;
  return TakeUp::booted;
}

std::optional<std::string> StationDevice::read_stored_serial() {
  // A card that did not initialise cannot be read; what its sector holds is
  // unknown, which is not the same as a number of zeros.
  std::string stored(kSerialLength, '0');
  if (!card_ready_ || !ReadStoredSerial(context_, stored)) return std::nullopt;
  return stored;
}

// Here 0 from WriteSerial means success, the reverse of set_clock, which expects 1.
bool StationDevice::write_serial(std::string_view number) { return WriteSerial(context_, number) == 0; }

bool StationDevice::set_clock() { return set_device_clock(context_, clock_.local_time()) == 1; }

void StationDevice::reset() {
  if (context_.handle >= 0) reset_device(context_);
}

void StationDevice::release() {
  if (context_.handle >= 0) close_device(context_);
}

BootSetup station_boot_setup(const std::filesystem::path& program_dir, int selected_cpu_type, int ddr_type) {
  return boot_setup_of(program_dir, selected_cpu_type, ddr_type);
}

StationDevice::Finder first_linked_finder(DeviceDiscovery& discovery) {
  // The lambda holds discovery by reference and discards the port number, keeping only the path.
  return [&discovery](std::string& path) {
    int port = 0;
    return discovery.first_linked_port(port, path) == 1;
  };
}

}  // namespace tarnbeck
