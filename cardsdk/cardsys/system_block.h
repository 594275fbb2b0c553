#pragma once
// Which good flash blocks play which role for the controller firmware: the
// system records, code banks, logical-to-physical tables, write caches and
// their spares, the content-protection area and the user data. Layouts
// differ in how they pick the blocks; the roles they fill are these.

#include <array>
#include <cstdint>
#include <vector>

#include "cardsdk/cardsys/chip_and_block.h"
#include "cardsdk/cardsys/ext_udz_setting.h"
#include "cardsdk/cardsys/layout_budget.h"
#include "cardsdk/cardsys/lut_zone.h"

namespace plessa {

class CSystemBlock {
 public:
  using BlockRow = std::array<CChipAndBlock, 8>;
  using SpareMap = std::array<std::array<std::uint16_t, 8>, 8>;  // [chip][column]
  using SeqDataArray = std::vector<std::vector<std::uint16_t>>;  // [chip][plane]

  virtual ~CSystemBlock() = default;
  // A block out of the free pools for a system record.
  virtual CChipAndBlock CreateSystemBlock() = 0;
  // Removes a block fixed in advance from the free pools.
  virtual void TakeDeviceBlock(unsigned chip, std::uint16_t block) = 0;

  std::uint64_t user_capacity_bytes() const noexcept {
    return std::uint64_t{budget_.data_blocks} * block_kib_ * 1024;
  }
  bool debug() const noexcept { return debug_; }
  bool mmc() const noexcept { return mmc_; }
  const CChipAndBlock& system_entry() const noexcept { return system_entry_; }
  const CChipAndBlock& image() const noexcept { return image_; }
  const std::array<CChipAndBlock, 2>& sub_system_root() const noexcept { return sub_system_root_; }
  const std::array<CChipAndBlock, 2>& secure_system() const noexcept { return secure_system_; }
  const std::array<CChipAndBlock, 2>& wp_info() const noexcept { return wp_info_; }
  const BlockRow& lut_root() const noexcept { return lut_root_; }
  const std::vector<CChipAndBlock>& lut_blocks() const noexcept { return lut_blocks_; }
  std::uint32_t lut_count() const noexcept { return static_cast<std::uint32_t>(lut_blocks_.size() / 2); }
  const std::array<BlockRow, 8>& random_write_tables() const noexcept { return random_write_tables_; }
  const std::vector<std::vector<CChipAndBlock>>& random_write_data() const noexcept { return random_write_data_; }
  const std::vector<SpareMap>& spare_maps() const noexcept { return spare_maps_; }
  const std::array<CChipAndBlock, 20>& seq_write_tables() const noexcept { return seq_write_tables_; }
  const std::array<SeqDataArray, 3>& seq_write_data() const noexcept { return seq_write_data_; }
  const std::array<std::array<CChipAndBlock, 4>, 2>& bank_code() const noexcept { return bank_code_; }
  unsigned bank_count() const noexcept { return bank_count_; }
  bool bank_packed() const noexcept { return bank_packed_; }
  const std::vector<CChipAndBlock>& content_protection() const noexcept { return content_protection_; }
  const LayoutBudget& budget() const noexcept { return budget_; }
  // The zones of the user area, numbered, the file-system zone first.
  std::vector<CLUTZone> lut_zones() const { return lut_zones_of(budget_.zones); }
  const std::vector<std::uint16_t>& logical_to_physical() const noexcept { return logical_to_physical_; }
  const std::array<CExtUDZSetting, 2>& ext_udz() const noexcept { return ext_udz_; }
  const std::vector<unsigned>& active_chips() const noexcept { return active_chips_; }

 protected:
  CSystemBlock() = default;

  bool debug_ = false;
  bool mmc_ = false;
  std::uint32_t block_kib_ = 0;
  CChipAndBlock system_entry_;
  CChipAndBlock image_;
  std::array<CChipAndBlock, 2> sub_system_root_{};
  std::array<CChipAndBlock, 2> secure_system_{};
  std::array<CChipAndBlock, 2> wp_info_{};
  BlockRow lut_root_{};
  std::vector<CChipAndBlock> lut_blocks_;
  std::array<BlockRow, 8> random_write_tables_{};
  std::vector<std::vector<CChipAndBlock>> random_write_data_;
  std::vector<SpareMap> spare_maps_;
  std::array<CChipAndBlock, 20> seq_write_tables_{};
  std::array<SeqDataArray, 3> seq_write_data_{};
  std::array<std::array<CChipAndBlock, 4>, 2> bank_code_{};
  unsigned bank_count_ = 1;
  bool bank_packed_ = true;
  std::vector<CChipAndBlock> content_protection_;
  LayoutBudget budget_;
  std::vector<std::uint16_t> logical_to_physical_;
  std::array<CExtUDZSetting, 2> ext_udz_{};
  std::vector<unsigned> active_chips_;
};

}  // namespace plessa
