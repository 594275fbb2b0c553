#pragma once
// The counting rules of the capacity budget: the blocks the card system
// keeps for itself, the reserve, the protected area and the table-count
// default of flash with the mode flag set. Plain functions of the counts.

#include <cstdint>

namespace plessa {

// What the system blocks are counted from.
struct SystemBlockCounts {
  std::int64_t code_bank_blocks = 0;           // H
  std::int64_t content_protection_blocks = 0;  // M (Secure System blocks follow it)
  std::int64_t planes = 1;                     // P
  std::int64_t chips = 1;                      // K
  std::int64_t reserve = 0;                    // R
  // Blocks counted per Random Write Table and for the Seq Write Table: two
  // each, unless a settings file fixes their lists (then the list lengths).
  std::int64_t random_table_blocks = 2;
  std::int64_t seq_table_blocks = 2;
};

// LUT blocks for D user blocks: 512 entries each.
std::int64_t lut_count(std::int64_t data_blocks);
// LUT Root blocks: two per 128 LUT entries, two entries per LUT.
std::int64_t lut_root_count(std::int64_t data_blocks);
// S: every block the card system keeps for D user blocks and T Random Write Tables.
std::int64_t system_block_count(const SystemBlockCounts& counts, std::int64_t data_blocks, std::int64_t tables);
// R, by the good block count g.
std::int64_t reserve_blocks(std::int64_t good_blocks, bool mode_flag);
// The table count a flash with the mode flag set starts from.
std::int64_t mode_flag_tables(std::int64_t good_blocks);
// The protected area, in blocks, of `data_blocks` user blocks of
// `block_kib` KiB, in whole units of P (single device bus) or 2P.
std::int64_t protected_block_count(std::int64_t data_blocks, std::uint32_t block_kib, std::int64_t planes,
                                   bool single_bus);

}  // namespace plessa
