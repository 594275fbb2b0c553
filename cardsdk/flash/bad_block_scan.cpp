/*
 * Runs the controller's bad block scan in rounds over up to four chip positions and clears each
 * reported bad block in that chip's map. Each round builds one command sector from the per-chip
 * ranges, writes it and reads one answer sector per position. apply_answer marks the listed blocks
 * and returns where the chip stopped, and remaining_from turns that into the next range, skipping
 * a die gap. A chip leaves the mask when nothing is left, and the scan ends once the mask is
 * empty.
 */
#include "cardsdk/flash/bad_block_scan.h"

#include <algorithm>
#include <array>

#include "cardsdk/base/error.h"
#include "cardsdk/base/error_codes.h"
#include "cardsdk/io/maker_protocol.h"

namespace plessa {
namespace {

constexpr std::uint8_t kScanCode = 0x0B;
constexpr unsigned kChipPositions = 4;
constexpr std::uint32_t kRoundBlocks = 256;
constexpr unsigned kAnswerListRoom = 254;
constexpr std::size_t kSector = 512;
constexpr std::size_t kStartsAt = 2;
constexpr std::size_t kCountsAt = 10;
constexpr std::size_t kListAt = 2;
// The count byte and 254 two-byte numbers end exactly here: 2 + 2 x 254 = 510, so the last scanned
// block takes bytes 510 and 511.
constexpr std::size_t kLastAt = 510;

using Sector = std::array<std::uint8_t, kSector>;

[[noreturn]] void fail_scan() { throw CError(error_code::bad_block_scan, L"[Error] : Scan bad block."); }

std::uint32_t be16(const std::uint8_t* p) { return static_cast<std::uint32_t>(p[0] << 8 | p[1]); }

void put_be16(Sector& s, std::size_t at, std::uint32_t value) {
  s[at] = static_cast<std::uint8_t>(value >> 8);
  s[at + 1] = static_cast<std::uint8_t>(value);
}

// What a chip asks for in the next round.
struct ChipRange {
  std::uint32_t start = 0;
  std::uint32_t count = 0;
};

// Moves a start that fell into its die's gap to the next die and returns the
// blocks left from it (0 when the chip is done).
std::uint32_t remaining_from(const FlashBlockGeometry& g, std::uint32_t& next) {
  if (!g.has_die_gap()) return next < g.blocks_per_device() ? g.blocks_per_device() - next : 0;
  const std::uint32_t die = next / g.die_stride();
  // The offset inside the die's stride lies past its blocks, so next is in a die gap or past the
  // last die's blocks.
  if (next - die * g.die_stride() >= g.blocks_per_die()) {
    if (die + 1 >= g.dies_per_device()) return 0;
    next = (die + 1) * g.die_stride();
    return kRoundBlocks;
  }
  return die * g.die_stride() + g.blocks_per_die() - next;
}

// Byte 0 is the code, byte 1 the mask, bytes 2..9 the starts and bytes 10..17 the counts of
// positions 0..3; positions outside the mask stay zero.
Sector scan_command(unsigned mask, const std::array<ChipRange, kChipPositions>& ranges) {
  Sector command{};
  command[0] = kScanCode;
  command[1] = static_cast<std::uint8_t>(mask);
  for (unsigned i = 0; i < kChipPositions; ++i) {
    if (!(mask >> i & 1)) continue;
    put_be16(command, kStartsAt + 2 * i, ranges[i].start);
    put_be16(command, kCountsAt + 2 * i, ranges[i].count);
  }
  return command;
}

// Applies chip `chip`'s answer and returns where its next round starts.
std::uint32_t apply_answer(CBlockMapArray& chip, const std::uint8_t* answer) {
  const unsigned listed = answer[1];
  if (listed > kAnswerListRoom) fail_scan();
  for (unsigned k = 0; k < listed; ++k) {
    const std::uint32_t block = be16(answer + kListAt + 2 * k);
    if (!chip.is_block(block)) fail_scan();
    chip.mark_bad(block);
  }
  return be16(answer + kLastAt) + 1;
}

}  // namespace

void scan_bad_blocks(CProducerCmd& channel, CFlashBlockMap& map, unsigned mask) {
  // Only the four position bits count, and an empty mask returns without sending any command.
  mask &= (1u << kChipPositions) - 1;
  std::array<ChipRange, kChipPositions> ranges{};
  std::uint32_t rounds = 0;
  for (unsigned i = 0; i < kChipPositions; ++i) {
    if (!(mask >> i & 1)) continue;
    const FlashBlockGeometry& g = map.chip(i).geometry();
    ranges[i].count = std::min(kRoundBlocks, g.blocks_per_device());
    // Caps the rounds at one per 254 numbers of the largest address space; e.g. 4096 numbers give
    // (4096 + 253) / 254 = 17 rounds.
    rounds = std::max(rounds, (g.address_space() + kAnswerListRoom - 1) / kAnswerListRoom);
  }
  std::array<std::uint8_t, kSector * kChipPositions> answers{};
  for (std::uint32_t round = 0; mask != 0; ++round) {
    if (round == rounds) fail_scan();
    const Sector command = scan_command(mask, ranges);
    channel.WriteCommandSector(kCommandLba, command.data(), kCommandTimeoutMs);
    channel.ReadSectors(kCommandLba, kChipPositions, answers.data(), kCommandTimeoutMs);
    for (unsigned i = 0; i < kChipPositions; ++i) {
      if (!(mask >> i & 1)) continue;
      CBlockMapArray& chip = map.chip(i);
      std::uint32_t next = apply_answer(chip, answers.data() + kSector * i);
      // The answer must move past the round's start, else the same range would be asked for again.
      if (ranges[i].start >= next) fail_scan();
      const std::uint32_t remaining = remaining_from(chip.geometry(), next);
      if (remaining == 0) {
        mask &= ~(1u << i);
        continue;
      }
      ranges[i] = {next, std::min(kRoundBlocks, remaining)};
    }
  }
}

}  // namespace plessa
