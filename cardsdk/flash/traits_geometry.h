#pragma once
// The block geometry of a part's traits, and the chip positions that hold a
// chip, as the bad block maps need them.

#include <vector>

#include "cardsdk/flash/block_geometry.h"
#include "cardsdk/flash/flash.h"

namespace plessa {

FlashBlockGeometry block_geometry_of(const CFlashTraits& traits);
// Positions 0-3 with a chip, ascending.
std::vector<unsigned> present_chips(const CFlash& flash);

}  // namespace plessa
