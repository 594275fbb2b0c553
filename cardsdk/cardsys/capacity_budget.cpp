#include "cardsdk/cardsys/capacity_budget.h"

#include <algorithm>
#include <numeric>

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

std::int64_t ceil_div(std::int64_t value, std::int64_t unit) { return (value + unit - 1) / unit; }

class BudgetPlanner {
 public:
  BudgetPlanner(CIniFile& settings, const BudgetFlash& flash, const LayoutBudgetContext& context)
      : settings_(settings),
        flash_(flash),
        read_(read_budget_settings(settings)),
        maker_(context.pool_lengths),
        chips_(static_cast<std::int64_t>(context.chips.size())),
        planes_(flash.planes),
        block_kib_(context.block_kib),
        good_(context.good_blocks) {
    reserve_ = reserve_blocks(good_, flash.mode_flag);
    counts_ = {context.code_bank_blocks, context.content_protection_blocks, planes_, chips_, reserve_};
  }

  CapacityBudget plan() {
    if (chips_ == 0 || block_kib_ == 0) layout_error::out_of_valid_blocks();
    if (read_.capacity_type == kBinCapacityType) {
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
    return system_block_count(counts_, data, tables);
  }
  std::int64_t protected_for(std::int64_t data) const {
    return protected_block_count(data, block_kib_, planes_, flash_.single_bus);
  }
  std::int64_t zone_capacity(std::int64_t tables) {
    maker_.set_withheld(tables + kSeqDataBlocksPerChip + reserve_);
    return static_cast<std::int64_t>(maker_.capacity());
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
    choose_tables();
    if (tables_ >= read_.min_tables) return;
    if (read_.capacity_type != kFillFallbackType) layout_error::out_of_valid_blocks();
    fill_rule();
  }

  void choose_tables() {
    const std::int64_t tables_before_choice = flash_.mode_flag ? mode_flag_tables(good_) : 0;
    if (zone_capacity(tables_before_choice) < data_) {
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

  void fill_rule() {
    if (flash_.mode_flag) {
      tables_ = mode_flag_tables(good_);
    } else {
      tables_ = good_ <= 1024 ? read_.min_tables : read_.max_tables;
    }
    data_ = zone_capacity(tables_);
    if (sd() && read_.content_protection && protected_for(data_) >= data_) layout_error::out_of_valid_blocks();
    const std::int64_t table_allowance = good_ > 1024 ? tables_ : 0;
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
    if (tables_ != 0)
      random_tank += std::min<std::int64_t>(spare * 85 / 100 / tables_, read_.max_random_tank - kBaseRandomTank);
    std::int64_t seq_tank = spare - (random_tank - kBaseRandomTank) * tables_ + 2;
    std::int64_t excess = 0;
    if (seq_tank > read_.max_seq_tank) {
      excess = seq_tank - read_.max_seq_tank;
      seq_tank = read_.max_seq_tank;
    }
    layout.random_tank = static_cast<std::uint32_t>(random_tank);
    layout.seq_tank = static_cast<std::uint32_t>(seq_tank);
    layout.excess_spares = static_cast<std::uint32_t>(excess);
  }

  void cut_zones(LayoutBudget& layout) {
    zone_capacity(tables_);
    const ZoneCutFlags flags = zone_cut_flags(flash_.single_bus, flash_.mode_flag, read_.single_dev_bus_used,
                                              read_.ext_interleave, static_cast<std::size_t>(chips_));
    const std::vector<LayoutZone> zones = maker_.cut(static_cast<std::uint32_t>(data_), flags);
    const std::uint32_t file_system = file_system_block_count(static_cast<std::uint32_t>(data_), block_kib_,
                                                              static_cast<std::uint32_t>(planes_), zones.front().type);
    layout.zones = with_file_system_zone(zones, file_system);
    layout.file_system_blocks = file_system;
  }

  CIniFile& settings_;
  const BudgetFlash& flash_;
  BudgetSettings read_;
  CLUTZoneMaker4SP maker_;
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
