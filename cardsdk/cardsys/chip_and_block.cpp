/*
 * Converts a chip-and-block address to and from its three-byte flash form and to text. from_bytes
 * reads only the first three bytes of a longer span and ignores the rest.
 */
#include "cardsdk/cardsys/chip_and_block.h"

#include <cstdio>

#include "cardsdk/base/error.h"

namespace plessa {

std::array<std::uint8_t, 3> CChipAndBlock::bytes() const noexcept {
  return {chip, static_cast<std::uint8_t>(block >> 8), static_cast<std::uint8_t>(block & 0xFF)};
}

CChipAndBlock CChipAndBlock::from_bytes(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 3) throw CError(L"Invalid chip-block address.");
  return {bytes[0], static_cast<std::uint16_t>((bytes[1] << 8) | bytes[2])};
}

std::string CChipAndBlock::text() const {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%x-%04x", static_cast<unsigned>(chip), static_cast<unsigned>(block));
  return buffer;
}

}  // namespace plessa
