// The block commands of the vendor programs: the erase (UniAccess, 0x08) and
// the bad block scan (BadBlk, 0x0B), on the NAND behind the controller.
//
// Erase command: byte 1 planes per command, bytes 2-4 mode, wait and half
// flags, bytes 5-8 the block counts of chips 0-3 (at most 60 each), chip i's
// 16-bit block numbers from byte 9 + 120 i, bytes 489-490 the busy-wait
// setting (20 or 40). The one-sector answer repeats byte 0 and the counts
// and puts the 16-bit result of chip i's k-th block at 9 + 120 i + 2 k, in
// the same place as its block number (0 = erased, 1 = failed).
//
// Scan command: byte 1 the chip mask, chip i's 16-bit start block at
// 2 + 2 i and block count at 10 + 2 i. The answer is four sectors, one per
// chip position: byte 0 = 0x0B, byte 1 = the number n of bad blocks found
// (at most 254), bytes 2 + 2 k their numbers, bytes 510-511 the last block
// scanned. When a range holds more bad blocks than fit, the scan stops
// before the first one that does not fit, so the host continues there.
// Positions outside the mask answer zeros. A range stays within one die.
//
// Block numbers are the controller's (kavix_block_numbers.h): on a part with
// a gap between its dies they skip the gap.
//
// Bad block mark configuration: bytes 1-2 the mark count, byte 3 the
// length of a list of at most 4 16-bit entries from byte 4, byte 12 the
// length of a list of at most 249 entries from byte 13. The answer repeats
// byte 0.

#include <algorithm>

#include "sim/kavix_block_numbers.h"
#include "sim/kavix_card.h"

namespace qvsim {
namespace {

constexpr std::uint8_t erase_code = 0x08;
constexpr std::uint8_t scan_code = 0x0B;
constexpr std::size_t erase_counts_at = 5;
constexpr std::size_t erase_blocks_at = 9;
constexpr std::size_t erase_chip_stride = 120;
constexpr unsigned erase_blocks_per_chip = 60;
constexpr std::size_t erase_busy_wait_at = 489;
constexpr std::size_t scan_starts_at = 2;
constexpr std::size_t scan_counts_at = 10;
constexpr std::size_t scan_list_at = 2;
constexpr std::size_t scan_last_at = 510;
constexpr unsigned scan_list_room = 254;
constexpr std::uint8_t mark_config_code = 0x0A;
constexpr std::size_t mark_short_list_at = 3;
constexpr unsigned mark_short_list_room = 4;
constexpr std::size_t mark_long_list_at = 12;
constexpr unsigned mark_long_list_room = 249;

std::uint16_t be16(const std::array<std::uint8_t, 512>& s, std::size_t at) {
  return static_cast<std::uint16_t>(s[at] << 8 | s[at + 1]);
}

void put_be16(std::array<std::uint8_t, 512>& s, std::size_t at, std::uint32_t value) {
  s[at] = static_cast<std::uint8_t>(value >> 8);
  s[at + 1] = static_cast<std::uint8_t>(value);
}

std::string chip_text(unsigned position) { return "chip " + std::to_string(position); }

}  // namespace

std::uint32_t KavixCard::erase_locked(const Sector& sector) {
  if (!parameter_since_download_) return refuse("erase without a parameter sector since the download");
  if (sector[1] == 0) return refuse("erase with 0 planes per command");
  const unsigned busy_wait = be16(sector, erase_busy_wait_at);
  if (busy_wait != 20 && busy_wait != 40) return refuse("erase with busy-wait setting " + std::to_string(busy_wait));
  unsigned total = 0;
  for (unsigned i = 0; i < kavix_chip_positions; ++i) {
    const unsigned count = sector[erase_counts_at + i];
    total += count;
    if (count == 0) continue;
    if (!flash_[i]) return refuse("erase of " + std::to_string(count) + " blocks on " + chip_text(i) + ", where no chip sits");
    if (count > erase_blocks_per_chip) return refuse("erase of " + std::to_string(count) + " blocks on " + chip_text(i));
    for (unsigned k = 0; k < count; ++k) {
      const unsigned block = be16(sector, erase_blocks_at + erase_chip_stride * i + 2 * k);
      if (!KavixBlockNumbers(flash_[i]->part()).is_block(block))
        return refuse("erase of block " + std::to_string(block) + " past the end of " + chip_text(i) +
                      " or between its dies");
    }
  }
  if (total == 0) return refuse("erase command without blocks");
  Sector answer{};
  answer[0] = erase_code;
  for (unsigned i = 0; i < kavix_chip_positions; ++i) {
    const unsigned count = sector[erase_counts_at + i];
    answer[erase_counts_at + i] = static_cast<std::uint8_t>(count);
    for (unsigned k = 0; k < count; ++k) {
      const std::size_t at = erase_blocks_at + erase_chip_stride * i + 2 * k;
      put_be16(answer, at, erase_result_locked(i, be16(sector, at)));
    }
  }
  note_ += std::string(" ") + std::to_string(total) + " blocks";
  answer_locked(answer);
  return 0;
}

std::uint16_t KavixCard::erase_result_locked(unsigned position, std::uint32_t block) {
  ++erases_[position];
  NandFlash& flash = *flash_[position];
  const std::uint32_t flash_block = *KavixBlockNumbers(flash.part()).to_flash(block);  // checked by the caller
  if (flash.is_factory_bad(flash_block)) return 1;
  if (spec_.erase_failures[position].count(block) || !flash.erase_block(flash_block)) {
    // A block that fails to erase is worn out: the controller marks it bad
    // so that later scans report it.
    flash.mark_bad(flash_block);
    return 1;
  }
  return 0;
}

std::uint32_t KavixCard::mark_config_locked(const Sector& sector) {
  if (!parameter_since_download_) return refuse("mark configuration without a parameter sector since the download");
  if (sector[mark_short_list_at] > mark_short_list_room)
    return refuse("mark configuration with a first list of " + std::to_string(sector[mark_short_list_at]) + " entries");
  if (sector[mark_long_list_at] > mark_long_list_room)
    return refuse("mark configuration with a second list of " + std::to_string(sector[mark_long_list_at]) + " entries");
  mark_count_ = be16(sector, 1);
  Sector answer{};
  answer[0] = mark_config_code;
  answer_locked(answer);
  return 0;
}

std::uint32_t KavixCard::scan_locked(const Sector& sector) {
  if (!parameter_since_download_) return refuse("scan without a parameter sector since the download");
  const unsigned mask = sector[1];
  if (mask >> kavix_chip_positions) return refuse("scan with chip mask " + std::to_string(mask));
  std::vector<Sector> answer(kavix_chip_positions);
  for (unsigned i = 0; i < kavix_chip_positions; ++i) {
    if (!(mask >> i & 1)) continue;
    if (!flash_[i]) return refuse("scan of " + chip_text(i) + ", where no chip sits");
    const std::uint32_t start = be16(sector, scan_starts_at + 2 * i);
    const std::uint32_t count = be16(sector, scan_counts_at + 2 * i);
    if (count == 0) return refuse("scan of 0 blocks on " + chip_text(i));
    const KavixBlockNumbers numbers(flash_[i]->part());
    if (!numbers.is_block(start) || !numbers.is_block(start + count - 1) ||
        *numbers.to_flash(start + count - 1) - *numbers.to_flash(start) != count - 1)
      return refuse("scan of blocks " + std::to_string(start) + "+" + std::to_string(count) + " past the end of " +
                    chip_text(i) + " or across a gap between its dies");
    answer[i] = scan_answer_locked(i, start, count);
  }
  answer_locked(std::move(answer));
  return 0;
}

KavixCard::Sector KavixCard::scan_answer_locked(unsigned position, std::uint32_t start, std::uint32_t count) const {
  const KavixBlockNumbers numbers(flash_[position]->part());
  Sector answer{};
  answer[0] = scan_code;
  unsigned found = 0;
  std::uint32_t last = start + count - 1;
  for (std::uint32_t block = start; block < start + count; ++block) {
    if (!flash_[position]->is_bad(*numbers.to_flash(block))) continue;
    if (found == scan_list_room) {
      last = block - 1;
      break;
    }
    put_be16(answer, scan_list_at + 2 * found++, block);
  }
  if (spec_.scan_stall) last = std::min(last, count - 1);
  answer[1] = static_cast<std::uint8_t>(found);
  put_be16(answer, scan_last_at, last);
  return answer;
}

}  // namespace qvsim
