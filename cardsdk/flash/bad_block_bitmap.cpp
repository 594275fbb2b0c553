/*
 * Sends the bitmap form of the bad block scan and marks the reported blocks bad in the flash block
 * map. The command is written to the command sector first; then four answer sectors are read from
 * the same address, and only the chips set in the mask are applied.
 */
#include "cardsdk/flash/bad_block_bitmap.h"

#include <array>

#include "cardsdk/base/error.h"

namespace plessa {
namespace {

constexpr unsigned kChipPositions = 4;
constexpr std::size_t kSector = 512;

}  // namespace

CommandSector bad_block_bitmap_command(unsigned mask) {
  CommandSector command{};
  for (unsigned i = 0; i < kChipPositions; ++i) command[i] = (mask >> i & 1) ? 1 : 0;
  return command;
}

void apply_bad_block_bitmap(CBlockMapArray& chip, std::span<const std::uint8_t> answer) {
  if (answer.size() < kBitmapScanBlocks / 8) throw CError(L"Bad block bitmap: short answer.");
  for (std::uint32_t block = 0; block < kBitmapScanBlocks; ++block) {
    // For block 10 this reads byte 1 and shifts by 7 - 2 = 5, because the most significant bit
    // comes first.
    const bool bad = answer[block / 8] >> (7 - block % 8) & 1;
    if (bad && chip.is_block(block)) chip.mark_bad(block);
  }
}

void scan_bad_block_bitmaps(CProducerCmd& channel, CFlashBlockMap& map, unsigned mask) {
  const CommandSector command = bad_block_bitmap_command(mask);
  channel.WriteCommandSector(kCommandLba, command.data(), kCommandTimeoutMs);
  std::array<std::uint8_t, kSector * kChipPositions> answers{};
  channel.ReadSectors(kCommandLba, kChipPositions, answers.data(), kCommandTimeoutMs);
  // All four sectors are always read, but the answer for a chip outside the mask is ignored.
  for (unsigned i = 0; i < kChipPositions; ++i)
    if (mask >> i & 1) apply_bad_block_bitmap(map.chip(i), std::span(answers).subspan(kSector * i, kSector));
}

}  // namespace plessa
