/*
 * Carries out debug actions on the device of port 0. parse_addresses turns the operator's text
 * into load and start addresses, and prepare_port0 fills port 0's context. find_port0_device
 * locates the device, and boot_setup_of builds the boot settings. run_load_worker checks the
 * device, loads a file into SDRAM by device index and starts it. run_read_worker boots the device,
 * initialises its card and dumps a sector range into demo file output. Both workers use a copy of
 * the port's context; the read worker resets and releases the device on every failure after
 * opening it.
 */
#include "tool/jobs/station/debug_actions.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/message_box.h"
#include "tool/config/cpu_types.h"
#include "tool/device/configure.h"
#include "tool/device/discovery.h"
#include "tool/device/media_operations.h"
#include "tool/device/requests.h"
#include "wire/handoff_record.h"

namespace tarnbeck {

namespace {

constexpr std::uint32_t kDebugNandOption = 3;
constexpr std::uint32_t kSdInitDebugRead = 3;
// The size of each sector read and of each block written to the output file.
constexpr std::uint32_t kSectorSize = 512;

// Only a lowercase "0x" counts as a prefix.
bool begins_with_hex_prefix(std::string_view text) { return text.substr(0, 2) == "0x"; }

// Skips the first two characters and reads at most eight lowercase hex digits. "0x1f" gives 31 and
// "0x123456789" gives 0x12345678; any other character, an uppercase digit included, makes the
// whole value 0.
std::uint32_t hex_value(std::string_view text) {
  static constexpr std::string_view kDigits = "0123456789abcdef";
  const std::string_view digits = text.substr(text.size() < 2 ? text.size() : 2, 8);
  std::uint32_t value = 0;
  for (const char c : digits) {
    const auto digit = kDigits.find(c);
    if (digit == std::string_view::npos) return 0;
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return value;
}

// The copy supplies the terminator strtoll needs; text that is not a number gives 0, and the
// 64-bit result is cut to 32 bits.
std::uint32_t decimal_value(std::string_view text) {
  const std::string terminated(text);
  return static_cast<std::uint32_t>(std::strtoll(terminated.c_str(), nullptr, 10));
}

// Every failure of the read worker ends with the reset request and the
// handle let go.
int end_read(DeviceContext& context, int result) {
  if (context.handle >= 0) {
    reset_device(context);
    close_device(context);
  }
  return result;
}

}  // namespace

// A "0x" on either text switches both to hex, e.g. "0x30000000" and "0x30000040"; otherwise both
// are read as decimal.
void parse_addresses(std::string_view load_text, std::string_view start_text, std::uint32_t& load_address,
                     std::uint32_t& start_address) {
  if (begins_with_hex_prefix(load_text) || begins_with_hex_prefix(start_text)) {
    load_address = hex_value(load_text);
    start_address = hex_value(start_text);
  } else {
    load_address = decimal_value(load_text);
    start_address = decimal_value(start_text);
  }
}

// Port 0's context has its first chip selected, 2K pages, transfer mode 3, no handle, and reports
// to row 0.
void prepare_port0(DebugPort& port, const std::string& device_path, int cpu_type) {
  DeviceContext& context = port.context;
  context = port.buffers.new_context(FirstChip::selected);
  context.device_number = 0;
  context.device_path = device_path;
  context.page_2k = 1;
  context.cpu_type = static_cast<std::uint32_t>(cpu_type);
  context.nand_option = kDebugNandOption;
  context.handle = -1;
  context.notify_index = 0;
}

// Rejects negative inputs and ends beyond INT32_MAX. It stores first and first + count, e.g. first
// 10 and count 2 store {10, 12}.
bool set_read_range(DebugPort& port, std::int32_t first_sector, std::int32_t count) {
  if (first_sector < 0 || count < 0) return false;
  const std::int64_t last = std::int64_t{first_sector} + count;
  if (last > INT32_MAX) return false;
  port.read = {first_sector, static_cast<std::int32_t>(last)};
  return true;
}

int run_load_worker(DebugPort& port, const DeviceOpener& open_by_index) {
  DeviceContext context = port.context;
  if (open_device(context) != 1) {
    platform::message_box("Open Device file!");
    return -1;
  }
  // Each step below opens the device again by its index; this handle only
  // proved the device is there.
  close_device(context);
  const LoadRequest request = port.load;
  if (load_to_sdram(open_by_index, request.device_index, port.slot_path, request.load_address) != 1) return -1;
  return run_at(open_by_index, request.device_index, request.start_address);
}

// The steps must run in order: open, boot, defaults for CPU type 0, path check, output file, card
// initialisation, sector reads.
int run_read_worker(DebugPort& port, const wire::HandOffConfig& handoff, const BootSetup& setup) {
  DeviceContext context = port.context;
  if (context.chip_select != nullptr) context.chip_select[0] = 1;
  if (open_device(context) != 1) {
    platform::message_box("Open Device file!");
    return -1;
  }
  context.handoff = handoff;
  if (boot_device(context, setup) != 1) {
    platform::message_box("API_DwondLoad_FW faileed!");
    return end_read(context, -1);
  }
  if (context.cpu_type == 0 && configure_defaults(context) != 1) return end_read(context, -1);
  if (port.slot_path.empty()) {
    platform::message_box("请检查路径是否选择.");
    return end_read(context, -1);
  }
  // The output file is created or truncated before the card is initialised, so a later failure
  // leaves it empty or partly written.
  std::ofstream out(std::filesystem::path(port.slot_path) / kDemoFileName, std::ios::binary | std::ios::trunc);
  if (!out) {
    platform::message_box("无法打开数据写入文件!\n检查路径是否选择.");
    return end_read(context, -1);
  }
  // Unlike the other device calls here, sd_init reports success with 0.
  if (sd_init(context, kSdInitDebugRead) != 0) {
    platform::message_box("API_SD_Init failed!");
    return end_read(context, -1);
  }
  // A sector that could not be read ends the read: a file of 0xFF bytes
  // announced as "read" would pass for the card's content.
  for (std::int64_t sector = port.read.first_sector; sector <= port.read.last_sector; ++sector) {
    // Each sector starts as 0xFF before it is read.
    std::memset(context.transfer_buffer, 0xFF, kSectorSize);
    if (read_sectors(context, static_cast<std::uint32_t>(sector), kSectorSize) != 1) {
      platform::message_box("Read sector " + std::to_string(sector) + " failed!");
      return end_read(context, -1);
    }
    out.write(reinterpret_cast<const char*>(context.transfer_buffer), kSectorSize);
  }
  // Closing flushes the stream, so a write error that shows up only at close still counts as a
  // failure.
  out.close();
  if (!out) {
    platform::message_box("无法打开数据写入文件!\n检查路径是否选择.");
    return end_read(context, -1);
  }
  // The device is reset and released before the completion message is shown.
  end_read(context, 1);
  platform::message_box("数据读取完成!\n你可以打开路径下demo.bin查看数据");
  return 1;
}

// The same boot settings boot_prologue builds, but from an explicit program directory; the settle
// pauses keep BootSetup's defaults.
BootSetup boot_setup_of(const std::filesystem::path& program_dir, int cpu_type, int ddr_type) {
  BootSetup setup;
  setup.file_directory = cpu_type_directory(program_dir, cpu_type);
  setup.stage_one_address = cpu_type_info(cpu_type).stage_one_address;
  setup.ddr_type = ddr_type;
  return setup;
}

}  // namespace tarnbeck

namespace tarnbeck {

// Refreshes the slot table, then looks at slot 0 alone.
std::optional<std::string> find_port0_device(DeviceDiscovery& discovery) {
  discovery.update_slots();
  const PortSlot& slot = discovery.slots()[0];
  if (slot.linked == 0) {
    platform::message_box("No Linked Device Find!");
    return std::nullopt;
  }
  return slot.path;
}

// Each call opens the device again by its index; the lambda captures nothing.
DeviceOpener present_device_opener() {
  return [](int device_index) { return open_device_by_index(device_index); };
}

}  // namespace tarnbeck
