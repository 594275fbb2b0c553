/*
 * Builds LUT Root and LUT record sectors from blank ones, filling fixed-width slots page by page
 * and marking slots past the end of the list as unused.
 */
#include "cardsdk/cardsys/lut_records.h"

namespace plessa {

std::size_t lut_root_page_count(std::size_t entries) noexcept {
  // Rounds up: 129 entries need two pages, and 0 entries need none.
  return (entries + kLutRootEntries - 1) / kLutRootEntries;
}

RecordSector build_lut_root_page(const std::vector<CChipAndBlock>& lut_blocks, std::size_t page) {
  RecordSector out = blank_record_sector();
  for (std::size_t i = 0; i < kLutRootEntries; ++i) {
    const std::size_t entry = page * kLutRootEntries + i;
    put_address(out, 3 * i, entry < lut_blocks.size() ? lut_blocks[entry] : CChipAndBlock::none());
  }
  return out;
}

RecordSector build_lut_page(const std::vector<std::uint16_t>& logical_to_physical, std::size_t page) {
  RecordSector out = blank_record_sector();
  for (std::size_t i = 0; i < kLutEntries; ++i) {
    const std::size_t logical = page * kLutEntries + i;
    const std::uint16_t value =
        logical < logical_to_physical.size() ? static_cast<std::uint16_t>(logical_to_physical[logical] | kLutUsedBit)
                                             : std::uint16_t{0xFFFF};
    put_be(out, 2 * i, 2, value);
  }
  return out;
}

}  // namespace plessa
