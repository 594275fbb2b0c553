/*
 * Turns a part's traits into a FlashBlockGeometry and lists which of the kChipPositions chip
 * positions report a chip.
 */
#include "cardsdk/flash/traits_geometry.h"

namespace plessa {

FlashBlockGeometry block_geometry_of(const CFlashTraits& traits) {
  return FlashBlockGeometry(traits.blocks_per_device(), traits.dies(), traits.pages_per_block(),
                            traits.segments_per_page());
}

std::vector<unsigned> present_chips(const CFlash& flash) {
  std::vector<unsigned> chips;
  for (unsigned chip = 0; chip < kChipPositions; ++chip)
    if (flash.chip_present(chip)) chips.push_back(chip);
  return chips;
}

}  // namespace plessa
