/*
 * Builds a single-plane block layout entirely inside the constructor. It keeps the present chips
 * that are not inactive, places the System Entry and code banks, then builds per-chip free pools
 * and removes the fixed and bad blocks from them. A budget callback, given the remaining free
 * counts, sets how many blocks each role gets and which zones hold user data; check_budget rejects
 * figures the fixed-size records cannot hold. The later steps take user data, write caches, system
 * records and spares from those same pools, front first, so the constructor's call order decides
 * which role gets the earlier blocks of each list.
 */
#include "cardsdk/cardsys/single_plane_op_block.h"

#include <algorithm>
#include <set>

#include "cardsdk/base/error.h"
#include "cardsdk/cardsys/layout_errors.h"

namespace plessa {
namespace {

// One LUT covers 512 data blocks, rounded up, so 513 data blocks need 2 LUTs.
constexpr std::uint32_t kLutEntriesPerBlock = 512;
// LUT Root entries per page; each LUT takes two entries (see lut_root_block_count).
constexpr std::uint32_t kLutRootEntriesPerPage = 128;
// Bounds the random tables, random tanks and LUT Root blocks to the eight-slot rows of
// CSystemBlock.
constexpr std::size_t kMaxTables = 8;
// Matches the 20 slots of seq_write_tables_.
constexpr std::size_t kMaxSeqTank = 20;
constexpr std::size_t kMaxKeyPieces = 8;
constexpr std::size_t kSeqDataRows = 8;
// Columns per chip row in each of the three sequential write arrays; only column 0 is filled here.
constexpr std::array<std::size_t, 3> kSeqDataWidths{16, 16, 8};

// Integer division rounded up, so ceil_div(1025, 1024) is 2; unit must be nonzero.
std::uint32_t ceil_div(std::uint32_t value, std::uint32_t unit) { return (value + unit - 1) / unit; }

std::uint32_t luts_for(std::uint32_t data_blocks) { return ceil_div(data_blocks, kLutEntriesPerBlock); }

// Narrows the chip number to the byte CChipAndBlock holds.
CChipAndBlock address(unsigned chip, std::uint16_t block) { return {static_cast<std::uint8_t>(chip), block}; }

// The budget comes from a separate computation: its figures must fit the
// records they end up in.
void check_budget(const LayoutBudget& budget, const std::vector<unsigned>& chips) {
  // Larger counts would index past the fixed arrays that create_system_records fills.
  if (budget.random_tables > kMaxTables || budget.random_tank > kMaxTables || budget.seq_tank > kMaxSeqTank)
    layout_error::out_of_valid_blocks();
  if (budget.data_blocks == 0) layout_error::out_of_valid_blocks();
  // Also bounds the eight-slot lut_root_ row: 100000 data blocks need 196 LUTs, 392 entries, 4
  // pages and so 8 root blocks, the most allowed.
  if (lut_root_block_count(budget.data_blocks) > kMaxTables) layout_error::out_of_valid_blocks();
  if (budget.zones.empty()) layout_error::no_lut_zone();
  std::uint64_t zoned = 0;
  for (const LayoutZone& zone : budget.zones) {
    // A zone is type 1 or 2 and names exactly that many chips, which assign_user_data alternates
    // over.
    if ((zone.type != 1 && zone.type != 2) || zone.chips.size() != zone.type) layout_error::no_lut_zone();
    for (unsigned chip : zone.chips) {
      // Zone chips must be active, because only active chips have pools.
      if (std::find(chips.begin(), chips.end(), chip) == chips.end()) layout_error::no_lut_zone();
    }
    zoned += zone.blocks;
  }
  // The zones must add up to exactly data_blocks, so logical_to_physical_ ends up data_blocks
  // long.
  if (zoned != budget.data_blocks) layout_error::no_lut_zone();
}

}  // namespace

// Sums the first eight pieces in KiB, each rounded up, converts the sum to blocks, and adds 511 /
// block_kib (0 for blocks over 511 KiB), one block and 64 KiB in blocks. Pieces {3000, 100} with
// 256 KiB blocks give 4 KiB, then 1 + 1 + 1 + 1 = 4 blocks.
std::uint32_t content_protection_block_count(const std::vector<std::uint32_t>& piece_bytes, std::uint32_t block_kib) {
  std::uint32_t kib = 0;
  for (std::size_t piece = 0; piece < std::min(piece_bytes.size(), kMaxKeyPieces); ++piece)
    kib += ceil_div(piece_bytes[piece], 1024);
  return ceil_div(kib, block_kib) + 511 / block_kib + 1 + ceil_div(64, block_kib);
}

std::uint32_t lut_root_block_count(std::uint32_t data_blocks) {
  // For 1000 data blocks: 2 LUTs, 4 entries, 1 page, so 2 root blocks.
  return ((luts_for(data_blocks) * 2 + kLutRootEntriesPerPage - 1) / kLutRootEntriesPerPage) * 2;
}

CSinglePlaneOpBlock::CSinglePlaneOpBlock(const SinglePlaneInputs& inputs) {
  // block_kib divides in content_protection_block_count and block_map is read by every step, so
  // both are checked first.
  if (inputs.block_map == nullptr || inputs.block_kib == 0) throw CError(L"Invalid flash description.");
  debug_ = inputs.debug;
  mmc_ = inputs.mmc;
  block_kib_ = inputs.block_kib;
  // Each step needs the state of the ones before: chips_ for all of them, system_entry_ and
  // bank_code_ before the pools are trimmed, trimmed pool counts before the budget, and the budget
  // before any role is filled.
  select_chips(inputs);
  pick_system_entry(inputs);
  plan_banks(inputs);
  build_pools(inputs);
  take_fixed_blocks(inputs);
  run_budget(inputs);
  assign_user_data();
  assign_write_caches();
  // System records are taken after the user data and caches, and spares last, from whatever each
  // list still holds.
  create_system_records();
  hand_out_spares();
}

void CSinglePlaneOpBlock::select_chips(const SinglePlaneInputs& inputs) {
  // Keeps present chips in their given order, minus those listed as inactive.
  for (unsigned chip : inputs.present_chips) {
    const bool inactive = std::find(inputs.inactive_chips.begin(), inputs.inactive_chips.end(),
                                    static_cast<int>(chip)) != inputs.inactive_chips.end();
    if (!inactive) chips_.push_back(chip);
  }
  if (chips_.empty()) layout_error::no_active_chip();
  for (unsigned chip : chips_) {
    if (!inputs.block_map->contains(chip)) throw CError(L"Invalid chip position.");
  }
  const bool reference_active = std::find(chips_.begin(), chips_.end(), inputs.reference_chip) != chips_.end();
  // When the requested reference chip is not kept, the first kept chip takes its place.
  reference_chip_ = reference_active ? inputs.reference_chip : chips_.front();
}

void CSinglePlaneOpBlock::pick_system_entry(const SinglePlaneInputs& inputs) {
  // The System Entry sits on the first active chip at the block second_table_blocks gives for it;
  // no entry there ends the layout.
  auto table = inputs.second_table_blocks.find(chips_.front());
  if (table == inputs.second_table_blocks.end()) layout_error::no_system_entry_block();
  system_entry_ = address(chips_.front(), table->second);
}

void CSinglePlaneOpBlock::plan_banks(const SinglePlaneInputs& inputs) {
  CodeBankShapeInputs shape_inputs = inputs.bank_shape;
  shape_inputs.debug = inputs.debug;
  // The plan sees the System Entry and first-table blocks so it can place the banks around them;
  // take_fixed_blocks later removes the bank blocks from the pools.
  CodeBankPlanInputs plan_inputs{inputs.block_map, chips_, reference_chip_, system_entry_,
                                 inputs.first_table_blocks, choose_code_bank_shape(shape_inputs)};
  const CodeBankPlan plan = plan_code_banks(plan_inputs);
  bank_code_ = plan.banks;
  bank_count_ = plan.shape.bank_count;
  bank_packed_ = plan.shape.packed;
  code_bank_blocks_ = plan.block_count();
}

void CSinglePlaneOpBlock::build_pools(const SinglePlaneInputs& inputs) {
  // Every chip's pool is built from the first active chip's geometry.
  const FlashBlockGeometry& geometry = inputs.block_map->chip(chips_.front()).geometry();
  // Shuffles only with random_system_block, so the seed makes the order repeatable.
  pools_ = SinglePlanePools::build(geometry, chips_,
                                   inputs.random_system_block ? std::optional(inputs.seed) : std::nullopt);
}

void CSinglePlaneOpBlock::take_fixed_blocks(const SinglePlaneInputs& inputs) {
  // Removes every block that already has a role before any role draws from the pools. take_block
  // fails on a block no longer listed, so any block named twice here ends the layout.
  for (unsigned chip : chips_) {
    auto table = inputs.first_table_blocks.find(chip);
    if (table != inputs.first_table_blocks.end()) pools_.take_block(chip, table->second);
  }
  // Only numbers that name blocks are ever bad: the die gap is not in the pools.
  for (unsigned chip : chips_) {
    for (std::uint16_t block : inputs.block_map->chip(chip).bad_blocks()) pools_.take_block(chip, block);
  }
  pools_.take_block(system_entry_.chip, system_entry_.block);
  for (unsigned bank = 0; bank < bank_count_; ++bank) pools_.take_block(bank_code_[0][bank].chip, bank_code_[0][bank].block);
  // When both bank copies start at the same address, the second copy is taken to be the same
  // blocks, which are already removed.
  if (bank_code_[1][0] == bank_code_[0][0]) return;
  for (unsigned bank = 0; bank < bank_count_; ++bank) pools_.take_block(bank_code_[1][bank].chip, bank_code_[1][bank].block);
}

void CSinglePlaneOpBlock::run_budget(const SinglePlaneInputs& inputs) {
  // Content protection is never reserved on MMC cards.
  const bool protection = inputs.content_protection && !mmc_;
  content_protection_count_ = protection ? content_protection_block_count(inputs.key_piece_bytes, block_kib_) : 0;
  LayoutBudgetContext context;
  // good_blocks sums the maps' counts, while pool_lengths is what remains after the fixed blocks.
  for (unsigned chip : chips_) context.good_blocks += inputs.block_map->chip(chip).good_block_count();
  context.code_bank_blocks = code_bank_blocks_;
  context.content_protection_blocks = content_protection_count_;
  context.block_kib = block_kib_;
  context.chips = chips_;
  for (unsigned chip : chips_) context.pool_lengths[chip] = static_cast<std::uint32_t>(pools_.free_count(chip));
  if (!inputs.budget) throw CError(L"No capacity budget.");
  budget_ = inputs.budget(context);
  check_budget(budget_, chips_);
  std::set<unsigned> named;
  // active_chips_ is the sorted, deduplicated set of chips the zones name, possibly fewer than
  // chips_.
  for (const LayoutZone& zone : budget_.zones) named.insert(zone.chips.begin(), zone.chips.end());
  active_chips_.assign(named.begin(), named.end());
  // Both ext UDZ settings come from the first zone's type.
  const auto ext = CExtUDZSetting::single_plane(budget_.zones.front().type, block_kib_);
  ext_udz_ = {ext, ext};
}

void CSinglePlaneOpBlock::assign_user_data() {
  logical_to_physical_.clear();
  logical_to_physical_.reserve(budget_.data_blocks);
  // Fills logical_to_physical_ zone after zone; in a zone with chips {0, 1}, logical 0 goes to
  // chip 0, 1 to chip 1 and 2 to chip 0 again. Only block numbers are stored; the chip follows
  // from the zone and the index.
  for (const LayoutZone& zone : budget_.zones) {
    for (std::uint32_t logical = 0; logical < zone.blocks; ++logical)
      logical_to_physical_.push_back(pools_.take_user_data_block(zone.chips[logical % zone.type]));
  }
}

void CSinglePlaneOpBlock::assign_write_caches() {
  for (std::size_t array = 0; array < seq_write_data_.size(); ++array) {
    // Each array gets 8 chip rows of 16, 16 or 8 columns, all kNoBlock, then each active chip's
    // column 0 gets one user data block.
    seq_write_data_[array].assign(kSeqDataRows, std::vector<std::uint16_t>(kSeqDataWidths[array], CChipAndBlock::kNoBlock));
    for (unsigned chip : active_chips_) seq_write_data_[array].at(chip)[0] = pools_.take_user_data_block(chip);
  }
  SpareMap empty;
  for (auto& row : empty) row.fill(CChipAndBlock::kNoBlock);
  // One spare map per random table, all kNoBlock until hand_out_spares.
  spare_maps_.assign(budget_.random_tables, empty);
  random_write_data_.assign(budget_.random_tables, {});
  // Each random table gets one data block per active chip, in active chip order.
  for (auto& table : random_write_data_) {
    for (unsigned chip : active_chips_) table.push_back(address(chip, pools_.take_user_data_block(chip)));
  }
}

void CSinglePlaneOpBlock::create_system_records() {
  // Each system block comes from the chip with the most free blocks, so copies spread over chips
  // as the lists shrink.
  for (auto& block : sub_system_root_) block = CreateSystemBlock();
  secure_system_.fill(CChipAndBlock::none());
  // Secure system blocks exist only when run_budget reserved content-protection blocks, which it
  // already limits to non-MMC cards.
  if (!mmc_ && content_protection_count_ != 0) {
    for (auto& block : secure_system_) block = CreateSystemBlock();
  }
  wp_info_.fill(CChipAndBlock::none());
  // Write-protect info blocks exist only on MMC cards.
  if (mmc_) {
    for (auto& block : wp_info_) block = CreateSystemBlock();
  }
  lut_root_.fill(CChipAndBlock::none());
  const std::uint32_t lut_roots = lut_root_block_count(budget_.data_blocks);
  // check_budget has kept lut_roots at eight or fewer.
  for (std::uint32_t entry = 0; entry < lut_roots; ++entry) lut_root_[entry] = CreateSystemBlock();
  for (auto& row : random_write_tables_) row.fill(CChipAndBlock::none());
  for (std::uint32_t table = 0; table < budget_.random_tables; ++table) {
    for (std::uint32_t tank = 0; tank < budget_.random_tank; ++tank) random_write_tables_[table][tank] = CreateSystemBlock();
  }
  seq_write_tables_.fill(CChipAndBlock::none());
  for (std::uint32_t tank = 0; tank < budget_.seq_tank; ++tank) seq_write_tables_[tank] = CreateSystemBlock();
  // The image uses the System Entry's block and takes nothing from the pools.
  image_ = system_entry_;
  lut_blocks_.clear();
  // Two blocks per LUT, so lut_count() returns luts_for(data_blocks).
  for (std::uint32_t block = 0; block < 2 * luts_for(budget_.data_blocks); ++block) lut_blocks_.push_back(CreateSystemBlock());
  content_protection_.clear();
  for (std::uint32_t block = 0; block < content_protection_count_; ++block) content_protection_.push_back(CreateSystemBlock());
}

void CSinglePlaneOpBlock::hand_out_spares() {
  // Gives at most reserve + excess_spares spares, one per active chip per table, table after
  // table. A chip with an empty pool still counts against that total but keeps kNoBlock.
  std::uint32_t remaining = budget_.reserve + budget_.excess_spares;
  for (std::size_t table = 0; table < spare_maps_.size() && remaining != 0; ++table) {
    for (unsigned chip : active_chips_) {
      if (remaining == 0) break;
      --remaining;
      if (pools_.free_count(chip) == 0) continue;
      spare_maps_[table].at(chip)[0] = pools_.take_user_data_block(chip);
    }
  }
}

}  // namespace plessa
