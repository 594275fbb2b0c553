/*
 * Test layout that sets the protected members of CSystemBlock directly, so each record has a known
 * chip and block for the writer tests to expect in their trace lines, such as 1-0101 for the Sub
 * System Root. CreateSystemBlock throws and TakeDeviceBlock does nothing, so a test that asks for
 * a new block fails. The *_for_test accessors return references, letting a test change the budget,
 * LUT or protection blocks after construction.
 */
#pragma once
// A block layout with every role set by hand, so that the records can be
// checked against bytes worked out on paper.

#include <cstdint>
#include <vector>

#include "cardsdk/base/error.h"
#include "cardsdk/cardsys/system_block.h"

namespace plessa::testing {

class HandLayout : public CSystemBlock {
 public:
  HandLayout() {
    block_kib_ = 256;  // 4 KiB pages, 64 pages per block
    system_entry_ = {0, 0x0002};
    image_ = system_entry_;
    sub_system_root_ = {CChipAndBlock{1, 0x0101}, CChipAndBlock{0, 0x0102}};
    // Unused slots hold none(); the random-write, sequential and bank code tables below are
    // cleared the same way before their used entries are set.
    lut_root_.fill(CChipAndBlock::none());
    lut_root_[0] = {1, 0x0201};
    lut_root_[1] = {0, 0x0202};
    lut_blocks_ = {{1, 0x0301}, {0, 0x0302}};
    for (auto& row : random_write_tables_) row.fill(CChipAndBlock::none());
    random_write_tables_[0][0] = {1, 0x0401};
    random_write_tables_[0][1] = {0, 0x0402};
    random_write_tables_[1][0] = {1, 0x0403};
    random_write_tables_[1][1] = {0, 0x0404};
    random_write_data_ = {{{0, 0x0020}, {1, 0x0021}}, {{0, 0x0030}, {1, 0x0031}}};
    SpareMap empty;
    for (auto& row : empty) row.fill(0xFFFF);
    spare_maps_ = {empty, empty};
    spare_maps_[1][1][0] = 0x0040;
    seq_write_tables_.fill(CChipAndBlock::none());
    seq_write_tables_[0] = {1, 0x0501};
    seq_write_tables_[1] = {0, 0x0502};
    // The first two sequential data arrays are 16 by 16 and the third 8 by 8, all 0xFFFF except
    // rows 0 and 1, tagged 0x0600 + a and 0x0610 + a.
    for (std::size_t a = 0; a < 3; ++a) {
      seq_write_data_[a] = SeqDataArray(a < 2 ? 16 : 8, std::vector<std::uint16_t>(a < 2 ? 16 : 8, 0xFFFF));
      seq_write_data_[a][0][0] = static_cast<std::uint16_t>(0x0600 + a);
      seq_write_data_[a][1][0] = static_cast<std::uint16_t>(0x0610 + a);
    }
    for (auto& copy : bank_code_) copy.fill(CChipAndBlock::none());
    bank_code_[0][0] = {0, 0x0003};
    bank_code_[1][0] = {0, 0x0004};
    budget_.data_blocks = 300;
    budget_.random_tables = 2;
    budget_.random_tank = 2;
    budget_.seq_tank = 2;
    budget_.protected_blocks = 2;
    budget_.file_system_blocks = 10;
    // The zones hold 10 + 290 = 300 blocks, matching data_blocks and the 300 LUT entries 0x0700 to
    // 0x082B filled next.
    budget_.zones = {{1, {0}, 10}, {2, {0, 1}, 290}};
    for (std::uint32_t i = 0; i < 300; ++i) logical_to_physical_.push_back(static_cast<std::uint16_t>(0x0700 + i));
    ext_udz_ = {CExtUDZSetting::single_plane(1, 256), CExtUDZSetting::single_plane(1, 256)};
    active_chips_ = {0, 1};
  }

  CChipAndBlock CreateSystemBlock() override { throw CError(L"not in this layout"); }
  void TakeDeviceBlock(unsigned, std::uint16_t) override {}

  std::uint32_t block_kib() const { return block_kib_; }
  LayoutBudget& budget_for_test() { return budget_; }
  std::vector<std::uint16_t>& lut_for_test() { return logical_to_physical_; }
  std::vector<CChipAndBlock>& lut_blocks_for_test() { return lut_blocks_; }
  std::vector<CChipAndBlock>& content_protection_for_test() { return content_protection_; }
  std::array<CChipAndBlock, 2>& secure_system_for_test() { return secure_system_; }
};

}  // namespace plessa::testing
