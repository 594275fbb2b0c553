#pragma once
// Chip-enable positions of a card: 0-3.

#include <cstdint>

namespace plessa {

inline constexpr unsigned kChipPositions = 4;

// Throws CError -1 "Invalid chip position." for a position past 3.
void check_chip_position(unsigned chip);

}  // namespace plessa
