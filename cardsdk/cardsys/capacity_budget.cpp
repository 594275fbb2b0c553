#include "cardsdk/cardsys/capacity_budget.h"

#include <algorithm>
#include <memory>
#include <numeric>

#include "cardsdk/base/error.h"
#include "cardsdk/base/error_codes.h"
#include "cardsdk/cardsys/budget_figures.h"
#include "cardsdk/cardsys/budget_settings.h"
#include "cardsdk/cardsys/capacity_count.h"
#include "cardsdk/cardsys/card_capacity.h"
#include "cardsdk/cardsys/layout_errors.h"
#include "cardsdk/cardsys/lut_zone_maker.h"

namespace plessa {
namespace {

constexpr int kBinCapacityType = 1;
constexpr int kUserBlocksType = 3;
constexpr int kFillFallbackType = 4;
constexpr std::int64_t kMaxLutRootBlocks = 8;
// Per chip the write caches keep back T Random Write Table data blocks and
// three Seq Write Table data blocks, besides the reserve.
constexpr std::int64_t kSeqDataBlocksPerChip = 3;
// The blocks a Random Write Table has without spares.
constexpr std::int64_t kBaseRandomTank = 2;

// The fill rule keeps the tables' count free above this many good blocks
// (above the second figure on the layout of fixed positions).
constexpr std::int64_t kTableAllowanceAbove = 1024;
constexpr std::int64_t kFixedTableAllowanceAbove = 512;
// Multi-plane reserve: one block per plane on small devices, else three;
// the layout of fixed positions keeps none on devices up to 1024 blocks.
constexpr std::uint32_t kSmallDeviceBlocks = 1500;
constexpr std::uint32_t kFixedSmallDeviceBlocks = 1024;
constexpr std::uint32_t kManyPagesPerBlock = 255;

std::int64_t ceil_div(std::int64_t value, std::int64_t unit) { return (value + unit - 1) / unit; }

std::unique_ptr<CLUTZoneMaker> zone_maker_for(const LayoutBudgetContext& context) {
  if (context.rule == BudgetRule::single_plane) return std::make_unique<CLUTZoneMaker4SP>(context.pool_lengths);
  return std::make_unique<CLUTZoneMaker4MP>(context.plane_lengths);
}

class BudgetPlanner {
 public:
  BudgetPlanner(CIniFile& settings, const BudgetFlash& flash, const LayoutBudgetContext& context)
      : settings_(settings),
        flash_(flash),
        read_(read_budget_settings(settings)),
        rule_(context.rule),
        maker_(zone_maker_for(context)),
        chips_(static_cast<std::int64_t>(context.chips.size())),
        planes_(flash.planes),
        block_kib_(context.block_kib),
        good_(context.good_blocks) {
    reserve_ = reserve_blocks(good_, flash.mode_flag);
    counts_ = {context.code_bank_blocks, context.content_protection_blocks, planes_, chips_, reserve_};
    if (rule_ == BudgetRule::fixed_positions) {
      fixed_random_tank_ = context.fixed_random_tank;
      fixed_seq_tank_ = context.fixed_seq_tank;
      if (fixed_random_tank_) counts_.random_table_blocks = *fixed_random_tank_;
      if (fixed_seq_tank_) counts_.seq_table_blocks = *fixed_seq_tank_;
    }
  }

  CapacityBudget plan() {
    if (chips_ == 0 || block_kib_ == 0) layout_error::out_of_valid_blocks();
    // The layout of fixed positions always counts its user blocks.
    if (read_.capacity_type == kBinCapacityType && rule_ != BudgetRule::fixed_positions) {
      fill_rule();
    } else {
      count_then_choose_tables();
    }
    check_fit();
    CapacityBudget budget;
    split_spares(budget.layout);
    budget.layout.data_blocks = static_cast<std::uint32_t>(data_);
    budget.layout.random_tables = static_cast<std::uint32_t>(tables_);
    budget.layout.reserve = static_cast<std::uint32_t>(reserve_);
    budget.layout.protected_blocks = static_cast<std::uint32_t>(protected_);
    cut_zones(budget.layout);
    budget.good_blocks = good_;
    budget.system_blocks = system_blocks(data_, tables_);
    budget.lut_root_blocks = lut_root_count(data_);
    budget.lut_count = lut_count(data_);
    budget.code_bank_blocks = counts_.code_bank_blocks;
    budget.content_protection_blocks = counts_.content_protection_blocks;
    return budget;
  }

 private:
  bool sd() const { return !read_.mmc; }
  std::int64_t system_blocks(std::int64_t data, std::int64_t tables) const {
    SystemBlockCounts counts = counts_;
    counts.reserve = reserve_;
    return system_block_count(counts, data, tables);
  }
  std::int64_t protected_for(std::int64_t data) const {
    return protected_block_count(data, block_kib_, planes_, flash_.single_bus);
  }
  std::int64_t zone_capacity(std::int64_t tables) {
    maker_->set_withheld(tables + kSeqDataBlocksPerChip + reserve_);
    return static_cast<std::int64_t>(maker_->capacity());
  }
  ZoneCutFlags cut_flags() const {
    return zone_cut_flags(flash_.single_bus, flash_.mode_flag, read_.single_dev_bus_used, read_.ext_interleave,
                          static_cast<std::size_t>(chips_));
  }
  // Whether the automatic cut finds zones for D with T tables held back.
  bool zones_fit(std::int64_t tables) {
    zone_capacity(tables);
    try {
      (void)maker_->cut(static_cast<std::uint32_t>(data_), cut_flags());
    } catch (const CError& error) {
      if (error.code() != error_code::no_lut_zone) throw;
      return false;
    }
    return true;
  }
  // Counts cut to whole units of the planes of one chip or of a chip pair.
  std::int64_t pair_unit() const { return planes_ * (chips_ == 1 ? 1 : 2); }

  void count_then_choose_tables() {
    tables_ = read_.max_tables;
    if (!read_.auto_zones) {
      data_ = std::accumulate(read_.manual_zone_blocks.begin(), read_.manual_zone_blocks.end(), std::int64_t{0});
      if (sd()) protected_ = protected_for(data_);
    } else {
      data_ = capacity_count();
      if (sd() && read_.content_protection) {
        protected_ = protected_for(data_);
        data_ += protected_;
      }
    }
    if (rule_ == BudgetRule::fixed_positions) {
      keep_fixed_tables();
      return;
    }
    if (rule_ == BudgetRule::multi_plane)
      lower_tables_until_zones_fit();
    else
      choose_tables();
    if (tables_ >= read_.min_tables) return;
    if (read_.capacity_type != kFillFallbackType) layout_error::out_of_valid_blocks();
    fill_rule(kTableAllowanceAbove);
  }

  std::int64_t tables_before_choice() const { return flash_.mode_flag ? mode_flag_tables(good_) : 0; }

  // Multi-plane: a card with room for D keeps a small reserve on every
  // plane; the table count goes down until D and its system blocks fit the
  // good blocks and the zones can be cut with the tables held back.
  void lower_tables_until_zones_fit() {
    if (zone_capacity(tables_before_choice()) < data_) {
      tables_ = 0;
      return;
    }
    reserve_ = flash_.blocks_per_device <= kSmallDeviceBlocks ? 1 : 3;
    for (tables_ = read_.max_tables; tables_ >= read_.min_tables; --tables_) {
      // Large blocks: one spare per table on every plane.
      if (flash_.pages_per_block > kManyPagesPerBlock) reserve_ = tables_;
      if (data_ + system_blocks(data_, tables_) <= good_ && zones_fit(tables_)) return;
    }
  }

  // Fixed positions: the listed tables are the tables; when D does not fit
  // with them the card has none, and only the fill rule can still size it.
  void keep_fixed_tables() {
    bool fits = zone_capacity(tables_before_choice()) >= data_;
    if (fits) {
      reserve_ = flash_.blocks_per_device <= kFixedSmallDeviceBlocks ? 0 : 3;
      fits = data_ + system_blocks(data_, tables_) <= good_ && zones_fit(tables_);
    }
    if (fits) return;
    tables_ = 0;
    if (read_.capacity_type != kFillFallbackType) layout_error::out_of_valid_blocks();
    fill_rule(kFixedTableAllowanceAbove);
  }

  void choose_tables() {
    if (zone_capacity(tables_before_choice()) < data_) {
      tables_ = 0;
      return;
    }
    for (tables_ = read_.max_tables; tables_ >= read_.min_tables; --tables_) {
      if (data_ + system_blocks(data_, tables_) <= good_) return;
    }
  }

  std::int64_t capacity_count() const {
    if (read_.capacity_type == kUserBlocksType) {
      const std::int64_t blocks = read_user_blocks(settings_);
      return blocks / pair_unit() * pair_unit();
    }
    const CapacityFlash flash{flash_.id_text, flash_.page_kib, flash_.pages_per_block, flash_.blocks_per_device,
                              static_cast<std::uint32_t>(chips_)};
    if (auto fixed = fixed_part_capacity(flash)) return *fixed;
    return listed_capacity(settings_, flash, read_.mmc);
  }

  // `allowance_above`: above this many good blocks the tables' own count is
  // kept free as well.
  void fill_rule(std::int64_t allowance_above = kTableAllowanceAbove) {
    if (flash_.mode_flag) {
      tables_ = mode_flag_tables(good_);
    } else {
      tables_ = good_ <= 1024 ? read_.min_tables : read_.max_tables;
    }
    data_ = zone_capacity(tables_);
    if (sd() && read_.content_protection && protected_for(data_) >= data_) layout_error::out_of_valid_blocks();
    const std::int64_t table_allowance = good_ > allowance_above ? tables_ : 0;
    for (int pass = 0; pass < 2; ++pass) {
      const std::int64_t excess = data_ + system_blocks(data_, tables_) + table_allowance - good_;
      if (excess > 0) data_ -= excess;
    }
    if (data_ <= 0) layout_error::out_of_valid_blocks();
    const std::int64_t unit = planes_ * chips_;
    data_ = data_ / unit * unit;
    protected_ = sd() ? protected_for(data_) : 0;
    if (read_.capacity_type == kBinCapacityType) size_to_bin();
  }

  // The user area is the bin capacity above the protected blocks.
  void size_to_bin() {
    const std::int64_t unit = pair_unit();
    const std::int64_t block_bytes = std::int64_t{block_kib_} * 1024;
    const std::int64_t usable = (data_ - protected_) / unit * unit;
    if (usable <= 0) layout_error::out_of_valid_blocks();
    const auto bin = static_cast<std::int64_t>(bin_capacity(settings_, static_cast<std::uint64_t>(usable * block_bytes)));
    data_ = ceil_div(ceil_div(bin, block_bytes), unit) * unit + protected_;
  }

  // Whatever rule chose them, D and T must leave the system its blocks.
  void check_fit() const {
    if (data_ <= 0 || tables_ < 0 || data_ + system_blocks(data_, tables_) > good_) layout_error::out_of_valid_blocks();
    if (lut_root_count(data_) > kMaxLutRootBlocks) layout_error::out_of_valid_blocks();
  }

  void split_spares(LayoutBudget& layout) const {
    const std::int64_t spare = good_ - data_ - system_blocks(data_, tables_);
    // Without Random Write Tables there is nothing to share out: the tank
    // keeps its fixed size and the Seq Write Table takes the spares.
    std::int64_t random_tank = kBaseRandomTank;
    std::int64_t random_share = 0;
    if (fixed_random_tank_) {
      random_tank = *fixed_random_tank_;  // listed tables take no spares
    } else if (tables_ != 0) {
      random_share = std::min<std::int64_t>(spare * 85 / 100 / tables_, read_.max_random_tank - kBaseRandomTank);
      random_tank += random_share;
    }
    std::int64_t seq_tank = spare - random_share * tables_ + 2;
    std::int64_t excess = 0;
    if (fixed_seq_tank_) {
      // A listed Seq Write Table keeps its blocks; all the rest stays spare.
      excess = seq_tank;
      seq_tank = *fixed_seq_tank_;
    } else if (seq_tank > read_.max_seq_tank) {
      excess = seq_tank - read_.max_seq_tank;
      seq_tank = read_.max_seq_tank;
    }
    layout.random_tank = static_cast<std::uint32_t>(random_tank);
    layout.seq_tank = static_cast<std::uint32_t>(seq_tank);
    layout.excess_spares = static_cast<std::uint32_t>(excess);
  }

  void cut_zones(LayoutBudget& layout) {
    zone_capacity(tables_);
    const std::vector<LayoutZone> zones = maker_->cut(static_cast<std::uint32_t>(data_), cut_flags());
    const std::uint32_t file_system = file_system_block_count(static_cast<std::uint32_t>(data_), block_kib_,
                                                              static_cast<std::uint32_t>(planes_), zones.front().type);
    layout.zones = with_file_system_zone(zones, file_system);
    layout.file_system_blocks = file_system;
  }

  CIniFile& settings_;
  const BudgetFlash& flash_;
  BudgetSettings read_;
  BudgetRule rule_;
  std::unique_ptr<CLUTZoneMaker> maker_;
  std::optional<std::int64_t> fixed_random_tank_;
  std::optional<std::int64_t> fixed_seq_tank_;
  std::int64_t chips_;
  std::int64_t planes_;
  std::uint32_t block_kib_;
  std::int64_t good_;
  std::int64_t reserve_ = 0;
  SystemBlockCounts counts_;
  std::int64_t data_ = 0;
  std::int64_t tables_ = 0;
  std::int64_t protected_ = 0;
};

}  // namespace

CapacityBudget plan_capacity_budget(CIniFile& settings, const BudgetFlash& flash, const LayoutBudgetContext& context) {
  return BudgetPlanner(settings, flash, context).plan();
}

LayoutBudgetSource capacity_budget_source(CIniFile& settings, BudgetFlash flash, CapacityBudget* figures) {
  return [&settings, flash = std::move(flash), figures](const LayoutBudgetContext& context) {
    CapacityBudget budget = plan_capacity_budget(settings, flash, context);
    if (figures != nullptr) *figures = budget;
    return budget.layout;
  };
}

}  // namespace plessa
