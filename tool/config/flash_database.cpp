/*
 * Looks up a NAND chip by its IDs in NandInfo.cfg and turns the found record into a flash
 * geometry. flash_key formats the IDs as the key, lookup_flash reads that key's text from the
 * NandInfoStart section, and parse_flash_value splits the text into numbers followed by a quoted
 * name. identify_flash reads the IDs through the caller's reader, shows a message when the chip is
 * unknown or its sizes are zero, and returns 1 only when the geometry is usable.
 */
#include "tool/config/flash_database.h"

#include <cstdio>
#include <limits>

#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/profile.h"

namespace tarnbeck {
namespace {

constexpr std::uint64_t kNumberLimit = std::numeric_limits<std::uint32_t>::max();

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads the digit run at pos (0 when there is none). False when it does not
// fit 32 bits.
bool read_number(std::string_view text, std::size_t& pos, std::uint64_t& number) {
  number = 0;
  for (; pos < text.size() && is_digit(text[pos]); ++pos) {
    // At most ten times 2^32 - 1 plus 9 is computed before the check, so the 64-bit value never
    // overflows.
    number = number * 10 + static_cast<std::uint64_t>(text[pos] - '0');
    if (number > kNumberLimit) return false;
  }
  return true;
}

// The name after number 13: from the first double quote at or after pos up to
// the next one or the end of the text, at most 128 characters.
bool read_name(std::string_view text, std::size_t pos, std::string& name) {
  const std::size_t open = text.find('"', pos);
  if (open == std::string_view::npos) return false;
  const std::size_t begin = open + 1;
  std::size_t end = text.find('"', begin);
  if (end == std::string_view::npos) end = text.size();
  name.assign(text.substr(begin, std::min(end - begin, kFlashNameLimit)));
  return true;
}

}  // namespace

std::filesystem::path flash_database_path(const std::filesystem::path& program_dir) {
  return platform::resolve_path("tool_cfg\\NandInfo.cfg", program_dir);
}

// Example: flash_id 0xEC with extended_id 1 gives "0xEC,0x00000001" padded to "0x00EC,0x00000001",
// the fixed-width form the file's keys must use.
std::string flash_key(std::uint16_t flash_id, std::uint32_t extended_id) {
  char key[32];
  std::snprintf(key, sizeof key, "0x%04X,0x%08X", static_cast<unsigned>(flash_id),
                static_cast<unsigned>(extended_id));
  return key;
}

bool parse_flash_value(std::string_view value, FlashRecord& record) {
  const std::string_view text = value.substr(0, kFlashValueBuffer - 1);
  std::optional<std::uint64_t> factor;
  int stored = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::uint64_t number = 0;
    if (!read_number(text, pos, number)) return false;
    // Digits at the very end with no separator after them are not stored, so the text must be
    // completely read before enough numbers are found and parsing fails.
    if (pos >= text.size()) break;
    // Any character other than '*' or ',' is skipped, together with the digits read just before
    // it.
    const char ends_with = text[pos++];
    if (ends_with == '*') {
      factor = number;  // a later factor replaces an earlier one
    } else if (ends_with == ',') {
      // A factor applies only to the next number: "4*512," stores 2048 and clears the factor.
      if (factor) number *= *factor;
      factor.reset();
      // The product is checked again, because a factor can push a number that fit past 32 bits.
      if (number > kNumberLimit) return false;
      record.numbers[static_cast<std::size_t>(stored++)] = static_cast<std::uint32_t>(number);
      if (stored == kFlashNumberCount) return read_name(text, pos, record.name);
    }
  }
  return false;
}

int lookup_flash(const std::filesystem::path& program_dir, std::uint16_t flash_id, std::uint32_t extended_id,
                 FlashRecord& record) {
  const std::string value = platform::profile_read_string(flash_database_path(program_dir), "NandInfoStart",
                                                          flash_key(flash_id, extended_id), "ERORR", kFlashValueBuffer);
  if (value == "ERORR") return -1;
  record.flash_id = flash_id;
  record.extended_id = extended_id;
  return parse_flash_value(value, record) ? 1 : -1;
}

int identify_flash(const std::filesystem::path& program_dir, const FlashIdReader& read_id, FlashGeometry& geometry) {
  std::uint16_t flash_id = 0;
  std::uint32_t extended_id = 0;
  // A zero result from the reader means no ID was read; no message is shown here.
  if (read_id(flash_id, extended_id) == 0) return 0;
  FlashRecord record;
  if (lookup_flash(program_dir, flash_id, extended_id, record) == -1) {
    char text[96];
    std::snprintf(text, sizeof text, "Check ID=%#X,ExtID=%#X.in NandInfo.cfg", static_cast<unsigned>(flash_id),
                  static_cast<unsigned>(extended_id));
    platform::message_box(text);
    return 0;
  }
  geometry.page_size = record.page_size();
  geometry.block_size = record.block_size();
  geometry.oob_size = record.oob_size();
  geometry.row_cycles = record.row_cycles();
  geometry.total_blocks = record.total_blocks();
  // For page sizes other than 2048 and 4096, page_2k keeps whatever value the caller put there.
  if (geometry.page_size == 2048) geometry.page_2k = 1;
  if (geometry.page_size == 4096) geometry.page_2k = 0;
  if (geometry.block_size == 0 || geometry.page_size == 0) {
    char text[96];
    std::snprintf(text, sizeof text, "ERROR:BlockSize = %#x, nandpagesize = %#x.",
                  static_cast<unsigned>(geometry.block_size), static_cast<unsigned>(geometry.page_size));
    platform::message_box(text);
    return 0;
  }
  return 1;
}

}  // namespace tarnbeck
