/*
 * Implements stage-two media operations as short request sequences on the context's handle.
 * Several of them set a data address and length, send a NAND operation word naming a chip, then
 * read data and the status record. Each sequence stops at its first failed request, so later
 * requests are not sent. Most operations take the chip from first_selected_chip and return without
 * sending anything when none is selected; erase_range instead walks every selected chip. The CPU
 * type chooses between the 6210's two-part forms (type 0) and the forms of types 1-4.
 */
#include "tool/device/media_operations.h"

#include <array>

#include "platform/clock.h"
#include "tool/device/requests.h"
#include "wire/nand_word.h"
#include "wire/requests.h"

namespace tarnbeck {

namespace {

constexpr std::string_view kCpuVersionError = "cpu id version error!";
constexpr std::string_view kNullPointerError = "错误! 传入的指针为空.";

// Only types 0-4 are handled: type 0 is the 6210, and types 1-4 share the multi-chip forms.
bool cpu_type_supported(const DeviceContext& context) { return context.cpu_type <= 4; }

// One NAND operation followed by its status record.
bool nand_op_with_status(const DeviceContext& context, std::uint32_t word) {
  std::uint32_t ignored;
  // Only success matters here: the status record is read, but its result word is dropped.
  return nand_ops(context.handle, word) == 1 && read_status(context, ignored);
}

// Reads `count` ID bytes answered to the operation just sent, then the status.
bool read_id_answer(const DeviceContext& context, std::uint8_t* bytes, std::size_t count) {
  std::uint32_t ignored;
  return platform::device_read(context.handle, bytes, count) && read_status(context, ignored);
}

bool read_id_multi_chip(const DeviceContext& context, unsigned chip, std::uint16_t& flash_id,
                        std::uint32_t& extended_id) {
  std::array<std::uint8_t, 8> b{};
  if (nand_ops(context.handle, wire::nand_op_word(wire::NAND_OP_READ_ID, chip, 0)) != 1) return false;
  if (!read_id_answer(context, b.data(), b.size())) return false;
  // Example: bytes 12 34 56 78 9A give flash ID 0x1234 and extended ID 0x9A7856; bytes 5-7 are
  // read but not used.
  flash_id = static_cast<std::uint16_t>(b[0] << 8 | b[1]);
  extended_id = static_cast<std::uint32_t>(b[4]) << 16 | static_cast<std::uint32_t>(b[3]) << 8 | b[2];
  return true;
}

// The 6210's stage two answers the ID in two halves: the flash ID from the
// read-ID operation, the extended ID from operation 8 on the same chip.
bool read_id_6210(const DeviceContext& context, unsigned chip, std::uint16_t& flash_id, std::uint32_t& extended_id) {
  std::array<std::uint8_t, 4> first{};
  std::array<std::uint8_t, 4> second{};
  if (nand_ops(context.handle, wire::nand_op_word(wire::NAND_OP_READ_ID, chip, 0)) != 1) return false;
  if (!read_id_answer(context, first.data(), first.size())) return false;
  if (nand_ops(context.handle, wire::nand_op_word(wire::NAND_OP_FORMAT, chip, 0)) != 1) return false;
  if (!read_id_answer(context, second.data(), second.size())) return false;
  // Bytes 1 and 3 of the first answer and byte 3 of the second are not used, and the extended ID
  // takes the second answer in forward byte order.
  flash_id = static_cast<std::uint16_t>(first[2] << 8 | first[0]);
  extended_id =
      static_cast<std::uint32_t>(second[0]) << 16 | static_cast<std::uint32_t>(second[1]) << 8 | second[2];
  return true;
}

bool erase_on_chip(const DeviceContext& context, unsigned chip, std::uint32_t first_block, std::uint32_t count) {
  return set_data_address(context.handle, first_block) == 1 && set_data_length(context.handle, count) == 1 &&
         nand_op_with_status(context, wire::nand_op_word(wire::NAND_OP_ERASE, chip, 0));
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
std::int64_t days_since_1970(std::int64_t year, unsigned month, unsigned day) {
  // Counting years from March puts the leap day last, so February needs no special case. For
  // 1970-03-01 the trace is era 4, year of era 370 and day of era 135139, giving 584388 + 135139 -
  // 719468 = 59.
  year -= month <= 2;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto year_of_era = static_cast<unsigned>(year - era * 400);
  const unsigned day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

// Seconds since 1970-01-01 00:00 counted in local time, to the nearest
// second, from one reading of the clock.
std::int64_t local_seconds_rounded(const platform::LocalTime& t) {
  const std::int64_t days = days_since_1970(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day));
  // Half a second or more rounds up, so 12:00:00.500 counts as 12:00:01.
  return days * 86400 + t.hour * 3600 + t.minute * 60 + t.second + (t.millisecond >= 500 ? 1 : 0);
}

}  // namespace

int read_flash_id(const DeviceContext& context, std::uint16_t* flash_id, std::uint32_t* extended_id) {
  if (flash_id == nullptr || extended_id == nullptr) {
    device_message(context, kNullPointerError);
    return 0;
  }
  const auto chip = first_selected_chip(context);
  // With no chip selected, both outputs stay untouched and the call still reports success.
  if (!chip) return 1;
  if (!cpu_type_supported(context)) {
    device_message(context, kCpuVersionError);
    return 0;
  }
  std::uint16_t id = 0;
  std::uint32_t extended = 0;
  const bool read = context.cpu_type == 0 ? read_id_6210(context, *chip, id, extended)
                                          : read_id_multi_chip(context, *chip, id, extended);
  // The outputs are written only after the whole exchange succeeded, so on failure the caller's
  // values stay as they were.
  if (!read) return 0;
  *flash_id = id;
  *extended_id = extended;
  return 1;
}

int erase_range(const DeviceContext& context, std::uint32_t first_block, std::uint32_t block_count) {
  // Both limits are checked before any chip is touched, so an out-of-range call sends nothing.
  if (first_block > kMaxEraseArgument || block_count > kMaxEraseArgument) return -1;
  if (context.chip_select == nullptr) return 1;
  // Every nonzero entry is erased, bounded by both chip_count and kMaxChips; a failing chip ends
  // the loop, and the chips before it stay erased.
  for (unsigned chip = 0; chip < context.chip_count && chip < kMaxChips; ++chip) {
    if (context.chip_select[chip] == 0) continue;
    if (!erase_on_chip(context, chip, first_block, block_count)) return -1;
  }
  return 1;
}

int erase_chip(const DeviceContext& context) { return erase_range(context, 0, context.total_blocks); }

int mark_bad_block(const DeviceContext& context, std::uint32_t block) {
  if (set_data_address(context.handle, block) != 1) return -1;
  return nand_op_with_status(context, wire::nand_op_word(wire::NAND_OP_MARK_BAD, 0, 0)) ? 1 : -1;
}

int format_media(const DeviceContext& context) {
  const auto chip = first_selected_chip(context);
  if (!chip) return 1;
  if (!cpu_type_supported(context)) {
    device_message(context, kCpuVersionError);
    return -1;
  }
  // The 6210 formats with its own operation and chip field 0; the other types name the selected
  // chip.
  const std::uint32_t word = context.cpu_type == 0 ? wire::nand_op_word(wire::NAND_OP_FORMAT_CPU0, 0, 0)
                                                   : wire::nand_op_word(wire::NAND_OP_FORMAT, *chip, 0);
  return nand_op_with_status(context, word) ? 1 : -1;
}

int sd_init(const DeviceContext& context, std::uint32_t parameter) {
  const auto chip = first_selected_chip(context);
  if (!chip) return 1;
  const unsigned mode = parameter > 7 ? 7 : parameter;
  // This returns 0 when sent and 1 when refused, the other way round from the rest of this file.
  return nand_op_with_status(context, wire::nand_op_word(wire::NAND_OP_SD_INIT, *chip, mode)) ? 0 : 1;
}

int read_sectors(const DeviceContext& context, std::uint32_t first_sector, std::uint32_t length) {
  const auto chip = first_selected_chip(context);
  if (!chip) return 1;
  if (length > wire::kTransferBufferSize || context.transfer_buffer == nullptr) return -1;
  // The length request counts 512-byte sectors (4096 bytes are sent as 8), and no status record is
  // read afterwards.
  const bool read = set_data_address(context.handle, first_sector) == 1 &&
                    set_data_length(context.handle, length / 512) == 1 &&
                    nand_ops(context.handle, wire::nand_op_word(wire::NAND_OP_SD_READ, *chip, wire::kReadPageDataOnly)) == 1 &&
                    platform::device_read(context.handle, context.transfer_buffer, length);
  return read ? 1 : -1;
}

int sd_read(const DeviceContext& context) { return read_sectors(context, context.start, context.length); }

int read_page_span(const DeviceContext& context, std::uint32_t first_page, std::uint32_t length) {
  if (first_page > kMaxReadPagesArgument || length > kMaxReadPagesArgument) return -1;
  const auto chip = first_selected_chip(context);
  if (!chip) return 1;
  if (context.page_size == 0 || context.transfer_buffer == nullptr) return -1;
  // This is one page more than length / page_size: with 2048-byte pages, a length of 4096 reads 3
  // pages (6144 bytes), and a length of 0 reads 1 page.
  const std::uint32_t pages = length / context.page_size + 1;
  // The product is computed in 64 bits so it cannot wrap before the buffer check.
  const std::uint64_t bytes = std::uint64_t{pages} * context.page_size;
  if (bytes > wire::kTransferBufferSize) return -1;
  std::uint32_t ignored;
  const bool read = set_data_address(context.handle, first_page) == 1 &&
                    set_data_length(context.handle, pages) == 1 &&
                    nand_ops(context.handle, wire::nand_op_word(wire::NAND_OP_READ, *chip, wire::kReadPageDataOnly)) == 1 &&
                    platform::device_read(context.handle, context.transfer_buffer, bytes) &&
                    read_status(context, ignored);
  return read ? 1 : -1;
}

int read_pages(const DeviceContext& context) { return read_page_span(context, context.start, context.length); }

int set_device_clock(const DeviceContext& context, const platform::LocalTime& now) {
  // The 64-bit second count is cut to its low 32 bits to fit the address argument.
  const auto seconds = static_cast<std::uint32_t>(local_seconds_rounded(now));
  if (set_data_address(context.handle, seconds) != 1) return -1;
  return nand_op_with_status(context, wire::nand_op_word(wire::NAND_OP_SET_CLOCK, 0, 0)) ? 1 : -1;
}

}  // namespace tarnbeck
