/*
 * Builds page patterns whose page and block bits all start set.
 */
#include "cardsdk/flash/block_map.h"

namespace plessa {

CBlockMap::CBlockMap(std::uint32_t pages_per_block, std::uint32_t block_bits)
    : pages_(pages_per_block, true), blocks_(block_bits, true) {}

}  // namespace plessa
