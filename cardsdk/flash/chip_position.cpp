/*
 * Guards chip-position arguments: any position of 4 or more throws CError.
 */
#include "cardsdk/flash/chip_position.h"

#include "cardsdk/base/error.h"

namespace plessa {

void check_chip_position(unsigned chip) {
  if (chip >= kChipPositions) throw CError(L"Invalid chip position.");
}

}  // namespace plessa
