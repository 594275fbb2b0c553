/*
 * Erases a block set through the controller in batched erase commands: one 512-byte command sector
 * per batch, then one answer sector read at the same address. Blocks are taken by list index
 * across all chips at once, so a command holds the same index range of every chip's list. The
 * write time of each command sets the next batch size. A command that throws is either rethrown or
 * replayed block by block; failed blocks are those with a nonzero answer entry or whose single
 * erase throws.
 */
#include "cardsdk/flash/erase_engine.h"

#include <algorithm>
#include <array>
#include <vector>

#include "cardsdk/base/error.h"
#include "cardsdk/base/error_codes.h"
#include "cardsdk/io/maker_protocol.h"
#include "platform/clock.h"

namespace plessa {
namespace {

constexpr std::uint8_t kEraseCode = 0x08;
constexpr int kUniAccessProgram = 4;
constexpr const wchar_t* kSingleBlockProgram = L"V38DevEr.bin";
constexpr unsigned kChipPositions = 4;
constexpr std::size_t kCountsAt = 5;
constexpr std::size_t kBlocksAt = 9;
// Chip i's block numbers and their results share one place: 60 two-byte
// entries from 9 + 120 i.
constexpr std::size_t kChipStride = 120;
constexpr std::size_t kBlocksPerChip = 60;
constexpr std::size_t kBusyWaitAt = 489;
constexpr double kSecondsPerCommand = 0.8;

using Sector = std::array<std::uint8_t, 512>;
// The blocks of one command, per chip position.
using CommandBlocks = std::array<std::vector<std::uint16_t>, kChipPositions>;

std::size_t block_count(const CommandBlocks& blocks) {
  std::size_t n = 0;
  for (const auto& chip : blocks) n += chip.size();
  return n;
}

void load_program(CProducerCmd& channel, const wchar_t* name) {
  const bool downloaded = name ? channel.LoadVendorFirmware(kUniAccessProgram, name)
                               : channel.LoadVendorFirmware(kUniAccessProgram);
  // A fresh program needs the flash description again.
  if (downloaded) channel.WriteParameterSector();
}

// Bytes 0 to 4 hold code, planes and the fallback, wait and half flags, then the per-chip counts,
// the big-endian block numbers per chip, and the busy-wait value at byte 490; each chip's area
// fits 60 blocks.
Sector erase_command(const EraseJob& job, int planes, const CommandBlocks& blocks) {
  Sector s{};
  s[0] = kEraseCode;
  s[1] = static_cast<std::uint8_t>(planes);
  s[2] = job.single_block_fallback ? 1 : 0;
  s[3] = job.wait_for_result ? 1 : 0;
  s[4] = job.half ? 1 : 0;
  for (unsigned i = 0; i < kChipPositions; ++i) {
    s[kCountsAt + i] = static_cast<std::uint8_t>(blocks[i].size());
    for (std::size_t k = 0; k < blocks[i].size(); ++k) {
      s[kBlocksAt + kChipStride * i + 2 * k] = static_cast<std::uint8_t>(blocks[i][k] >> 8);
      s[kBlocksAt + kChipStride * i + 2 * k + 1] = static_cast<std::uint8_t>(blocks[i][k]);
    }
  }
  // Makers 0x2C and 0x89 get a busy-wait value of 40, every other maker 20.
  const bool long_wait = job.reference_maker == 0x2C || job.reference_maker == 0x89;
  s[kBusyWaitAt + 1] = long_wait ? 40 : 20;
  return s;
}

void collect_failures(const Sector& answer, const CommandBlocks& blocks, CFlashBlock& failed) {
  for (unsigned i = 0; i < kChipPositions; ++i)
    for (std::size_t k = 0; k < blocks[i].size(); ++k) {
      const std::size_t at = kBlocksAt + kChipStride * i + 2 * k;
      // The answer reuses the command's block places; a nonzero entry there marks that block
      // failed.
      if (answer[at] != 0 || answer[at + 1] != 0) failed.add(i, blocks[i][k]);
    }
}

void erase_one_by_one(const EraseJob& job, const CommandBlocks& blocks, CFlashBlock& failed,
                      BreakFlag break_flag) {
  CProducerCmd& channel = *job.channel;
  load_program(channel, kSingleBlockProgram);
  // A command of one block already failed as a single erase, so it is marked failed without a
  // retry.
  if (block_count(blocks) == 1) {
    for (unsigned i = 0; i < kChipPositions; ++i)
      for (const std::uint16_t block : blocks[i]) failed.add(i, block);
    return;
  }
  for (unsigned i = 0; i < kChipPositions; ++i)
    for (const std::uint16_t block : blocks[i]) {
      CommandBlocks single;
      single[i].push_back(block);
      try {
        const Sector command = erase_command(job, 1, single);
        channel.WriteCommandSector(kCommandLba, command.data(), kCommandTimeoutMs);
        // Without waiting for results, only a thrown error marks a block failed.
        if (job.wait_for_result) {
          Sector answer{};
          channel.ReadSectors(kCommandLba, 1, answer.data(), kCommandTimeoutMs);
          collect_failures(answer, single, failed);
        }
      } catch (const CError&) {
        // The single-block program is loaded again before the next block, and only this block is
        // marked failed.
        load_program(channel, kSingleBlockProgram);
        failed.add(i, block);
      }
      break_flag.check();
    }
}

}  // namespace

int erase_batch_after(const EraseJob& job, int n, double seconds) {
  // E.g. n 8 whose write took 0.4 s gives 8 × 0.8 / 0.4 = 16; 1.6 s would give 4. The result is
  // then clamped to between max(planes, 1) and max(largest, 1).
  const int wanted = seconds > 0 ? static_cast<int>(n * kSecondsPerCommand / seconds) : job.largest_batch;
  return std::clamp(wanted, std::max(job.planes_per_command, 1), std::max(job.largest_batch, 1));
}

void erase_blocks(const EraseJob& job, const CFlashBlock& blocks, CFlashBlock& failed, CProgress& progress,
                  BreakFlag break_flag) {
  failed.clear();
  if (blocks.empty()) return;
  if (!job.channel) throw CError(L"[Error] : No command channel for the erase.");
  CProducerCmd& channel = *job.channel;
  // The longest chip list bounds the index loop; shorter lists simply stop adding blocks.
  std::size_t list_length = 0;
  for (const auto& [chip, list] : blocks.chips()) {
    if (chip >= kChipPositions) throw CError(L"Invalid chip position.");
    list_length = std::max(list_length, list.size());
  }
  const std::size_t total = blocks.block_count();
  std::size_t done = 0, next_index = 0;
  // The first batch is four units of the planes per command: 2 planes start at 8 blocks per chip.
  int n = std::max(job.planes_per_command, 1) * 4;
  load_program(channel, nullptr);
  while (next_index < list_length) {
    progress.report(static_cast<int>(done * 100 / total));
    CommandBlocks command_blocks;
    // Capped at 60 because each chip's area in the sector holds 60 entries.
    const std::size_t steps = std::min<std::size_t>({static_cast<std::size_t>(n), kBlocksPerChip, list_length - next_index});
    for (std::size_t step = 0; step < steps; ++step, ++next_index)
      for (const auto& [chip, list] : blocks.chips())
        if (next_index < list.size()) command_blocks[chip].push_back(list[next_index]);
    try {
      const Sector command = erase_command(job, job.planes_per_command, command_blocks);
      const std::uint64_t start = platform::monotonic_microseconds();
      channel.WriteCommandSector(kCommandLba, command.data(), kCommandTimeoutMs);
      n = erase_batch_after(job, n, static_cast<double>(platform::monotonic_microseconds() - start) / 1e6);
      Sector answer{};
      channel.ReadSectors(kCommandLba, 1, answer.data(), kCommandTimeoutMs);
      collect_failures(answer, command_blocks, failed);
    } catch (const CError&) {
      if (!job.single_block_fallback) throw;
      // After a failure the next command takes one block per chip; its timing then lets the batch
      // grow again.
      n = 1;
      erase_one_by_one(job, command_blocks, failed, break_flag);
    }
    done += block_count(command_blocks);
    break_flag.check();
  }
  progress.report(100);
}

}  // namespace plessa
