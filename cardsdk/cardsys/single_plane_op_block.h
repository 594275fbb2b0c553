#pragma once
// The single-plane block layout: every role's blocks taken from per-chip
// free pools, system records spread over the chip with most free blocks,
// user data handed to the zones' chips in turn.

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "cardsdk/cardsys/code_bank_plan.h"
#include "cardsdk/cardsys/layout_budget.h"
#include "cardsdk/cardsys/single_plane_pools.h"
#include "cardsdk/cardsys/system_block.h"
#include "cardsdk/flash/flash_block_map.h"

namespace plessa {

struct SinglePlaneInputs {
  const CFlashBlockMap* block_map = nullptr;  // one map per present chip
  std::vector<unsigned> present_chips;        // ascending
  unsigned reference_chip = 0;
  // The blocks holding the bad block tables, per chip (when it has them).
  std::map<unsigned, std::uint16_t> first_table_blocks;
  std::map<unsigned, std::uint16_t> second_table_blocks;
  std::uint32_t block_kib = 0;  // b: page size in KiB x pages per block

  bool debug = false;                // [System] "Debug"
  bool mmc = false;                  // [System] "MMC Card En"
  std::vector<int> inactive_chips;   // [LUT Zone] "Inactive Chip"
  bool random_system_block = false;  // [System] "Random System Block"
  std::uint32_t seed = 0;            // the tick count or [System] "Random Seed"
  CodeBankShapeInputs bank_shape;    // its debug flag is taken from `debug`

  bool content_protection = false;              // [CPRM] "Enable"
  std::vector<std::uint32_t> key_piece_bytes;   // sizes of the media key block pieces

  LayoutBudgetSource budget;  // steps 8 and 9: the budget and the zones
};

// The content-protection area in blocks for pieces of those sizes (only
// pieces 0-7 count), `block_kib` KiB per block.
std::uint32_t content_protection_block_count(const std::vector<std::uint32_t>& piece_bytes, std::uint32_t block_kib);

// LUT Root blocks used by D data blocks: two per 128 LUT entries, two entries per LUT.
std::uint32_t lut_root_block_count(std::uint32_t data_blocks);

class CSinglePlaneOpBlock : public CSystemBlock {
 public:
  explicit CSinglePlaneOpBlock(const SinglePlaneInputs& inputs);

  CChipAndBlock CreateSystemBlock() override { return pools_.create_system_block(); }
  void TakeDeviceBlock(unsigned chip, std::uint16_t block) override { pools_.take_block(chip, block); }

  const SinglePlanePools& pools() const noexcept { return pools_; }
  std::uint32_t content_protection_count() const noexcept { return content_protection_count_; }
  std::uint32_t code_bank_blocks() const noexcept { return code_bank_blocks_; }

 private:
  void select_chips(const SinglePlaneInputs& inputs);
  void pick_system_entry(const SinglePlaneInputs& inputs);
  void plan_banks(const SinglePlaneInputs& inputs);
  void build_pools(const SinglePlaneInputs& inputs);
  void take_fixed_blocks(const SinglePlaneInputs& inputs);
  void run_budget(const SinglePlaneInputs& inputs);
  void assign_user_data();
  void assign_write_caches();
  void create_system_records();
  void hand_out_spares();

  std::vector<unsigned> chips_;  // present and not made inactive
  unsigned reference_chip_ = 0;
  SinglePlanePools pools_;
  std::uint32_t content_protection_count_ = 0;
  std::uint32_t code_bank_blocks_ = 0;
};

}  // namespace plessa
