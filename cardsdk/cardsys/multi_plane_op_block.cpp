/*
 * Plans a multi-plane card's block layout inside the constructor: chips, system entry, code banks,
 * per-plane pools, fixed blocks and roles, the capacity budget, user data, write caches, system
 * records and spares, each step drawing blocks from pools_. The ordered variant goes through the
 * ordered pool calls and balances the planes before the system records are drawn, while
 * fixed_positions changes only the budget rule. Limit and shape failures throw CError directly,
 * and layout failures go through layout_error.
 */
#include "cardsdk/cardsys/multi_plane_op_block.h"

#include <algorithm>
#include <set>
#include <string>

#include "cardsdk/base/error.h"
#include "cardsdk/cardsys/code_bank_plan.h"
#include "cardsdk/cardsys/layout_errors.h"

namespace plessa {
namespace {

constexpr std::uint32_t kMaxPlanes = 8;
constexpr std::uint32_t kMaxTables = 8;
constexpr std::uint32_t kMaxSeqTank = 20;
constexpr std::uint32_t kLutEntriesPerBlock = 512;
// Each of the three Seq Write data arrays has 8 rows, indexed by chip, of 16, 16 and 8 entries,
// indexed by plane.
constexpr std::size_t kSeqDataRows = 8;
constexpr std::array<std::size_t, 3> kSeqDataWidths{16, 16, 8};
// select_chips rejects chip positions at or above this.
constexpr unsigned kTableChips = 8;

CChipAndBlock address(unsigned chip, std::uint16_t block) { return {static_cast<std::uint8_t>(chip), block}; }

// Rounds up, so 513 data blocks need 2 LUTs; create_system_records draws twice that many blocks.
std::uint32_t luts_for(std::uint32_t data_blocks) {
  return (data_blocks + kLutEntriesPerBlock - 1) / kLutEntriesPerBlock;
}

[[noreturn]] void limit_error(const wchar_t* key, std::uint32_t value, std::uint32_t limit) {
  throw CError(std::wstring(L"[Error] : ") + key + L" " + std::to_wstring(value) + L" exceeds " +
               std::to_wstring(limit) + L".");
}

// The budget is computed elsewhere: its figures must fit the records they
// end up in, and every zone must name chips of this layout.
void check_budget(const LayoutBudget& budget, const std::vector<unsigned>& chips) {
  if (budget.random_tables > kMaxTables) limit_error(L"Max Rand Wr Tab Count", budget.random_tables, kMaxTables);
  if (budget.random_tank > kMaxTables) limit_error(L"Max Rand Wr Tab Blk Cnt", budget.random_tank, kMaxTables);
  if (budget.seq_tank > kMaxSeqTank) limit_error(L"Max Seq Wr Tab Blk Cnt", budget.seq_tank, kMaxSeqTank);
  if (budget.data_blocks == 0) layout_error::out_of_valid_blocks();
  if (lut_root_block_count(budget.data_blocks) > kMaxTables) layout_error::out_of_valid_blocks();
  if (budget.zones.empty()) layout_error::no_lut_zone();
  std::uint64_t zoned = 0;
  for (const LayoutZone& zone : budget.zones) {
    // A type 1 zone names one chip and a type 2 zone names two; any other type fails.
    if ((zone.type != 1 && zone.type != 2) || zone.chips.size() != zone.type) layout_error::no_lut_zone();
    for (unsigned chip : zone.chips) {
      if (std::find(chips.begin(), chips.end(), chip) == chips.end()) layout_error::no_lut_zone();
    }
    zoned += zone.blocks;
  }
  // For example, zones of 300 and 200 blocks fit only D = 500.
  if (zoned != budget.data_blocks) layout_error::no_lut_zone();
}

}  // namespace

void check_multi_plane_shape(const MultiPlaneShape& shape) {
  if (shape.planes == 0 || shape.planes > kMaxPlanes) limit_error(L"Copy Back Planes", shape.planes, kMaxPlanes);
  // Program planes must divide the planes: 4 planes accept 1, 2 or 4 program planes, but not 3.
  if (shape.program_planes == 0 || shape.program_planes > shape.planes || shape.planes % shape.program_planes != 0)
    throw CError(L"[Error] : Program Planes " + std::to_wstring(shape.program_planes) + L" do not divide " +
                 std::to_wstring(shape.planes) + L" planes.");
}

CMultiPlaneOpBlock::CMultiPlaneOpBlock(const MultiPlaneInputs& inputs, bool ordered, bool fixed_positions)
    : ordered_(ordered), fixed_positions_(fixed_positions) {
  if (inputs.block_map == nullptr || inputs.block_kib == 0) throw CError(L"Invalid flash description.");
  check_multi_plane_shape(inputs.shape);
  debug_ = inputs.debug;
  mmc_ = inputs.mmc;
  block_kib_ = inputs.block_kib;
  select_chips(inputs);
  pick_system_entry(inputs);
  plan_banks(inputs);
  // The pools of every chip take the first active chip's geometry.
  const FlashBlockGeometry& geometry = inputs.block_map->chip(chips_.front()).geometry();
  pools_ = MultiPlanePools::build(geometry, inputs.shape, chips_,
                                  inputs.random_system_block ? std::optional(inputs.seed) : std::nullopt);
  // Order matters: fixed blocks and roles leave the pools before the budget reads their lengths,
  // and user data is taken before the write caches, system records and spares.
  take_fixed_blocks(inputs);
  place_fixed_roles(inputs.fixed);
  run_budget(inputs);
  set_ext_udz(inputs);
  assign_user_data(inputs);
  assign_write_caches();
  if (ordered_) pools_.balance_planes();
  create_system_records();
  hand_out_spares();
}

// Ordered layouts draw and take blocks through the ordered pool calls.
CChipAndBlock CMultiPlaneOpBlock::CreateSystemBlock() {
  return ordered_ ? pools_.create_ordered_system_block() : pools_.create_system_block();
}

void CMultiPlaneOpBlock::TakeDeviceBlock(unsigned chip, std::uint16_t block) {
  if (ordered_)
    pools_.take_ordered_block(chip, block);
  else
    pools_.take_block(chip, block);
}

void CMultiPlaneOpBlock::select_chips(const MultiPlaneInputs& inputs) {
  for (unsigned chip : inputs.present_chips) {
    const bool inactive = std::find(inputs.inactive_chips.begin(), inputs.inactive_chips.end(),
                                    static_cast<int>(chip)) != inputs.inactive_chips.end();
    if (!inactive) chips_.push_back(chip);
  }
  if (chips_.empty()) layout_error::no_active_chip();
  for (unsigned chip : chips_) {
    if (chip >= kTableChips || !inputs.block_map->contains(chip)) throw CError(L"Invalid chip position.");
  }
  // The active chips are the present ones minus the listed inactive ones, in the given order; the
  // reference chip falls back to the first active chip when it is left out.
  const bool reference_active = std::find(chips_.begin(), chips_.end(), inputs.reference_chip) != chips_.end();
  reference_chip_ = reference_active ? inputs.reference_chip : chips_.front();
}

void CMultiPlaneOpBlock::pick_system_entry(const MultiPlaneInputs& inputs) {
  auto table = inputs.second_table_blocks.find(chips_.front());
  // The system entry sits on the first active chip, at that chip's second table block.
  if (table == inputs.second_table_blocks.end()) layout_error::no_system_entry_block();
  system_entry_ = address(chips_.front(), table->second);
}

void CMultiPlaneOpBlock::plan_banks(const MultiPlaneInputs& inputs) {
  CodeBankShapeInputs shape_inputs = inputs.bank_shape;
  shape_inputs.debug = inputs.debug;
  CodeBankPlanInputs plan_inputs{inputs.block_map, chips_, reference_chip_, system_entry_,
                                 inputs.first_table_blocks, choose_code_bank_shape(shape_inputs)};
  const CodeBankPlan plan = plan_code_banks(plan_inputs);
  bank_code_ = plan.banks;
  bank_count_ = plan.shape.bank_count;
  bank_packed_ = plan.shape.packed;
  code_bank_blocks_ = plan.block_count();
}

void CMultiPlaneOpBlock::take_fixed_blocks(const MultiPlaneInputs& inputs) {
  for (unsigned chip : chips_) {
    auto table = inputs.first_table_blocks.find(chip);
    // First table blocks are taken on each active chip that has one; chips without one are
    // skipped.
    if (table != inputs.first_table_blocks.end()) TakeDeviceBlock(chip, table->second);
  }
  for (unsigned chip : chips_) {
    for (std::uint16_t block : inputs.block_map->chip(chip).bad_blocks()) {
      // A group that reaches into a die gap was never in the pools.
      if (pools_.has_group_of(block)) TakeDeviceBlock(chip, block);
    }
  }
  TakeDeviceBlock(system_entry_.chip, system_entry_.block);
  for (unsigned bank = 0; bank < bank_count_; ++bank) TakeDeviceBlock(bank_code_[0][bank].chip, bank_code_[0][bank].block);
  // When the second bank copy starts at the same block as the first, the copies share the blocks
  // already taken above.
  if (bank_code_[1][0] == bank_code_[0][0]) return;
  for (unsigned bank = 0; bank < bank_count_; ++bank) TakeDeviceBlock(bank_code_[1][bank].chip, bank_code_[1][bank].block);
}

void CMultiPlaneOpBlock::take_role_block(const CChipAndBlock& block) {
  // A listed role block on a chip that is not active is a device-block error.
  if (std::find(chips_.begin(), chips_.end(), block.chip) == chips_.end()) layout_error::no_device_block();
  TakeDeviceBlock(block.chip, block.block);
}

void CMultiPlaneOpBlock::place_fixed_roles(const FixedSystemRoles& fixed) {
  fixed_ = fixed;
  if (fixed.sub_system_root) {
    sub_system_root_ = *fixed.sub_system_root;
    for (const auto& block : sub_system_root_) take_role_block(block);
  }
  if (fixed.secure_system) {
    secure_system_ = *fixed.secure_system;
    for (const auto& block : secure_system_) take_role_block(block);
  }
  // Slots start as none, so a listed table shorter than its row leaves the rest none; lists longer
  // than the arrays throw std::out_of_range from at().
  for (auto& row : random_write_tables_) row.fill(CChipAndBlock::none());
  if (fixed.random_write_tables) {
    for (std::size_t table = 0; table < fixed.random_write_tables->size(); ++table) {
      for (std::size_t tank = 0; tank < (*fixed.random_write_tables)[table].size(); ++tank) {
        random_write_tables_.at(table).at(tank) = (*fixed.random_write_tables)[table][tank];
        take_role_block(random_write_tables_[table][tank]);
      }
    }
  }
  seq_write_tables_.fill(CChipAndBlock::none());
  if (fixed.seq_write_tables) {
    for (std::size_t tank = 0; tank < fixed.seq_write_tables->size(); ++tank) {
      seq_write_tables_.at(tank) = (*fixed.seq_write_tables)[tank];
      take_role_block(seq_write_tables_[tank]);
    }
  }
}

void CMultiPlaneOpBlock::run_budget(const MultiPlaneInputs& inputs) {
  // Content protection stays off on MMC cards whatever the setting says.
  const bool protection = inputs.content_protection && !mmc_;
  content_protection_count_ = protection ? content_protection_block_count(inputs.key_piece_bytes, block_kib_) : 0;
  LayoutBudgetContext context;
  for (unsigned chip : chips_) context.good_blocks += inputs.block_map->chip(chip).good_block_count();
  context.code_bank_blocks = code_bank_blocks_;
  context.content_protection_blocks = content_protection_count_;
  context.block_kib = block_kib_;
  context.chips = chips_;
  // A chip holds as many user blocks as its shortest plane allows on every plane.
  for (unsigned chip : chips_) {
    context.pool_lengths[chip] = pools_.zone_capacity(chip, 0);
    for (std::uint32_t plane = 0; plane < planes(); ++plane)
      context.plane_lengths[chip].push_back(static_cast<std::uint32_t>(pools_.main_length(chip, plane)));
  }
  context.rule = fixed_positions_ ? BudgetRule::fixed_positions : BudgetRule::multi_plane;
  // Listed tables all have the length of the first (the reader checks it);
  // a list of no tables fixes nothing to count.
  const bool random_listed = fixed_.random_write_tables && !fixed_.random_write_tables->empty();
  if (random_listed)
    context.fixed_random_tank = static_cast<std::uint32_t>(fixed_.random_write_tables->front().size());
  if (fixed_.seq_write_tables) context.fixed_seq_tank = static_cast<std::uint32_t>(fixed_.seq_write_tables->size());
  if (!inputs.budget) throw CError(L"No capacity budget.");
  // The budget source is called once, after every fixed block is out, so the lengths it sees are
  // what the zones can still use.
  budget_ = inputs.budget(context);
  // Fixed write tables keep the counts their lists give.
  if (random_listed) {
    budget_.random_tables = static_cast<std::uint32_t>(fixed_.random_write_tables->size());
    budget_.random_tank = *context.fixed_random_tank;
  }
  if (fixed_.seq_write_tables) budget_.seq_tank = static_cast<std::uint32_t>(fixed_.seq_write_tables->size());
  check_budget(budget_, chips_);
  // active_chips_ are the chips that some zone names, ascending; write caches and spares are drawn
  // only from them.
  std::set<unsigned> named;
  for (const LayoutZone& zone : budget_.zones) named.insert(zone.chips.begin(), zone.chips.end());
  active_chips_.assign(named.begin(), named.end());
}

void CMultiPlaneOpBlock::set_ext_udz(const MultiPlaneInputs& inputs) {
  // The unit is program planes times zone 0's type: 2 program planes, type 2 and 1024 KiB blocks
  // give 4 blocks, or 4 x 2 x 1024 = 8192 sectors.
  const std::uint32_t unit_count = inputs.shape.program_planes * budget_.zones.front().type;
  const auto unit_sectors = static_cast<std::uint16_t>(unit_count * 2 * block_kib_);
  if (inputs.interleave_program) {
    ext_udz_[0] = {unit_sectors, 0, 1, unit_count};
    ext_udz_[1] = {static_cast<std::uint16_t>(2 * unit_sectors), 1, 0, 2 * unit_count};
    return;
  }
  // spread is 1 when one program covers fewer than all the planes.
  const std::uint8_t spread = inputs.shape.planes != inputs.shape.program_planes ? 1 : 0;
  ext_udz_[0] = ext_udz_[1] = {unit_sectors, 0, spread, unit_count};
}

void CMultiPlaneOpBlock::assign_user_data(const MultiPlaneInputs& inputs) {
  logical_to_physical_.clear();
  logical_to_physical_.reserve(budget_.data_blocks);
  const std::uint32_t planes = inputs.shape.planes;
  std::uint32_t set_size = inputs.shape.program_planes;
  for (const LayoutZone& zone : budget_.zones) {
    std::uint32_t remaining = zone.blocks;
    while (remaining != 0) {
      // Blocks go out in program sets: with 4 planes, 2 program planes and chips 0 and 1, the
      // order is chip 0 planes 0-1, chip 1 planes 0-1, chip 0 planes 2-3, then chip 1 planes 2-3.
      for (std::uint32_t set = 0; set < planes / set_size && remaining != 0; ++set) {
        for (unsigned chip : zone.chips) {
          for (std::uint32_t plane = set * set_size; plane < set * set_size + set_size && remaining != 0; ++plane) {
            logical_to_physical_.push_back(pools_.take_user_data_block(chip, plane));
            --remaining;
          }
        }
      }
    }
    // With the interleave trait, every zone after the first uses all planes as one set.
    if (inputs.interleave_trait) set_size = planes;
  }
}

void CMultiPlaneOpBlock::assign_write_caches() {
  const std::uint32_t planes = pools_.shape().planes;
  for (std::size_t array = 0; array < seq_write_data_.size(); ++array) {
    // Each array is reset to rows of kNoBlock, then filled at [chip][plane] for every active chip;
    // a chip or plane beyond the row sizes throws from at().
    seq_write_data_[array].assign(kSeqDataRows, std::vector<std::uint16_t>(kSeqDataWidths[array], CChipAndBlock::kNoBlock));
    for (unsigned chip : active_chips_) {
      for (std::uint32_t plane = 0; plane < planes; ++plane)
        seq_write_data_[array].at(chip).at(plane) = pools_.take_user_data_block(chip, plane);
    }
  }
  SpareMap empty;
  for (auto& row : empty) row.fill(CChipAndBlock::kNoBlock);
  // Every random table gets a blank spare map, which hand_out_spares fills later.
  spare_maps_.assign(budget_.random_tables, empty);
  random_write_data_.assign(budget_.random_tables, {});
  for (auto& table : random_write_data_) {
    for (unsigned chip : active_chips_) {
      for (std::uint32_t plane = 0; plane < planes; ++plane)
        table.push_back(address(chip, pools_.take_user_data_block(chip, plane)));
    }
  }
}

void CMultiPlaneOpBlock::create_system_records() {
  // Roles the settings list were placed by place_fixed_roles; only the others are drawn here.
  if (!fixed_.sub_system_root) {
    for (auto& block : sub_system_root_) block = CreateSystemBlock();
  }
  if (!fixed_.secure_system) {
    secure_system_.fill(CChipAndBlock::none());
    if (!mmc_ && content_protection_count_ != 0) {
      for (auto& block : secure_system_) block = CreateSystemBlock();
    }
  }
  wp_info_.fill(CChipAndBlock::none());
  // wp_info_ blocks are drawn only for MMC cards.
  if (mmc_) {
    for (auto& block : wp_info_) block = CreateSystemBlock();
  }
  lut_root_.fill(CChipAndBlock::none());
  const std::uint32_t lut_roots = lut_root_block_count(budget_.data_blocks);
  for (std::uint32_t entry = 0; entry < lut_roots; ++entry) lut_root_[entry] = CreateSystemBlock();
  if (!fixed_.random_write_tables) {
    for (auto& row : random_write_tables_) row.fill(CChipAndBlock::none());
    for (std::uint32_t table = 0; table < budget_.random_tables; ++table) {
      for (std::uint32_t tank = 0; tank < budget_.random_tank; ++tank)
        random_write_tables_[table][tank] = CreateSystemBlock();
    }
  }
  if (!fixed_.seq_write_tables) {
    seq_write_tables_.fill(CChipAndBlock::none());
    for (std::uint32_t tank = 0; tank < budget_.seq_tank; ++tank) seq_write_tables_[tank] = CreateSystemBlock();
  }
  // The image shares the system entry block.
  image_ = system_entry_;
  lut_blocks_.clear();
  // Two blocks per LUT: 1000 data blocks need 2 LUTs, so 4 blocks are drawn.
  for (std::uint32_t block = 0; block < 2 * luts_for(budget_.data_blocks); ++block) lut_blocks_.push_back(CreateSystemBlock());
  content_protection_.clear();
  for (std::uint32_t block = 0; block < content_protection_count_; ++block) content_protection_.push_back(CreateSystemBlock());
}

void CMultiPlaneOpBlock::hand_out_spares() {
  const std::uint32_t planes = pools_.shape().planes;
  // The spare total is planes x R for each selected chip, plus E: 2 planes, R 3, 2 chips and E 1
  // give 13.
  std::uint32_t remaining =
      planes * budget_.reserve * static_cast<std::uint32_t>(chips_.size()) + budget_.excess_spares;
  for (std::size_t table = 0; table < spare_maps_.size(); ++table) {
    for (unsigned chip : active_chips_) {
      // Spares go out one whole chip of planes at a time, table by table; once fewer than planes
      // are left the rest are not handed out, so 13 with 2 planes leaves 1.
      if (remaining < planes) return;
      for (std::uint32_t plane = 0; plane < planes; ++plane) {
        --remaining;
        spare_maps_[table].at(chip).at(plane) = pools_.take_user_data_block(chip, plane);
      }
    }
  }
}

}  // namespace plessa
