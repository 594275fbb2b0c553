/*
 * Plain integer formulas for the capacity budget. They give the LUT and LUT Root counts from the
 * user blocks and the total of system blocks. They also give reserve and table defaults stepped by
 * good block count, and the protected area from a size table.
 */
#include "cardsdk/cardsys/budget_figures.h"

#include <array>
#include <utility>

namespace plessa {
namespace {

// Rounds up and gives 0 for zero or negative values; e.g. ceil_div(513, 512) = 2.
std::int64_t ceil_div(std::int64_t value, std::int64_t unit) { return value <= 0 ? 0 : (value + unit - 1) / unit; }

// Protected area in sectors by the user capacity in MiB (up to the bound).
constexpr std::array<std::pair<std::int64_t, std::int64_t>, 12> kProtectedSectors{{
    {8, 160}, {16, 320}, {32, 640}, {64, 1280}, {128, 2560}, {256, 5120},
    {512, 10240}, {1024, 20480}, {2048, 40960}, {4096, 65536}, {8192, 98304}, {16384, 131072}}};
constexpr std::int64_t kLargestProtectedSectors = 262144;

std::int64_t protected_sectors(std::int64_t mib) {
  // The first bound not below the capacity wins; e.g. 3000 MiB takes 65536 sectors, and anything
  // above 16384 MiB takes 262144.
  for (const auto& [bound, sectors] : kProtectedSectors) {
    if (mib <= bound) return sectors;
  }
  return kLargestProtectedSectors;
}

}  // namespace

std::int64_t lut_count(std::int64_t data_blocks) { return ceil_div(data_blocks, 512); }

// E.g. 1000 data blocks: 2 LUTs, 4 entries, (4+127)/128 = 1, times 2 gives 2 roots.
std::int64_t lut_root_count(std::int64_t data_blocks) { return ((lut_count(data_blocks) * 2 + 127) / 128) * 2; }

std::int64_t system_block_count(const SystemBlockCounts& counts, std::int64_t data_blocks, std::int64_t tables) {
  const std::int64_t p = counts.planes;
  const std::int64_t k = counts.chips;
  const std::int64_t secure_system = counts.content_protection_blocks != 0 ? 2 : 0;
  const std::int64_t system_entry = 1;
  const std::int64_t sub_system_root = 2;
  // Two Secure System blocks appear only when content protection blocks exist. Each table adds its
  // blocks plus one per plane and chip, and the Seq table adds three per plane and chip. Each chip
  // keeps one block plus a reserve per plane.
  return system_entry + counts.code_bank_blocks + sub_system_root + secure_system + lut_root_count(data_blocks) +
         counts.content_protection_blocks + 2 * lut_count(data_blocks) + tables * (counts.random_table_blocks + p * k) + (counts.seq_table_blocks + 3 * p * k) +
         k * (1 + p * counts.reserve);
}

std::int64_t reserve_blocks(std::int64_t good_blocks, bool mode_flag) {
  if (!mode_flag) return good_blocks <= 1500 ? 0 : 3;
  if (good_blocks >= 4097) return 8;
  if (good_blocks > 2048) return 3;
  if (good_blocks > 1024) return 2;
  return 0;
}

std::int64_t mode_flag_tables(std::int64_t good_blocks) {
  if (good_blocks >= 4097) return 8;
  if (good_blocks > 2048) return 7;
  if (good_blocks > 1024) return 6;
  if (good_blocks > 1000) return 4;
  return 3;
}

std::int64_t protected_block_count(std::int64_t data_blocks, std::uint32_t block_kib, std::int64_t planes,
                                   bool single_bus) {
  // E.g. 2000 blocks of 512 KiB are 1000 MiB, hence 20480 sectors. That is 20 blocks of 1024
  // sectors, and with 2 planes on a dual bus the unit is 4, giving 5 units of 4 = 20 blocks.
  const std::int64_t mib = data_blocks * block_kib / 1024;
  const std::int64_t area = protected_sectors(mib);
  const std::int64_t unit = single_bus ? planes : 2 * planes;
  // A protected area smaller than one unit still takes a whole unit.
  if (area < unit) return unit;
  return ceil_div(ceil_div(area, 2 * std::int64_t{block_kib}), unit) * unit;
}

}  // namespace plessa
