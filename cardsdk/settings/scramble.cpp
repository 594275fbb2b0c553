#include "cardsdk/settings/scramble.h"

#include <random>

namespace plessa {

namespace {

constexpr bool is_line_break(std::uint32_t unit) { return unit == 0x000D || unit == 0x000A; }

// The low four bits of floor(x / 2^32 * 256), i.e. of the top byte of x.
constexpr std::uint32_t mask_of(std::uint32_t x) { return (x >> 24) & 0x0F; }

}  // namespace

void scramble_units(std::span<char16_t> units, std::uint32_t seed) {
  std::mt19937 stream(seed);
  for (char16_t& unit : units) {
    if (is_line_break(unit)) continue;
    unit = static_cast<char16_t>(unit ^ mask_of(static_cast<std::uint32_t>(stream())));
  }
}

void scramble_utf16le(std::span<std::uint8_t> bytes, std::uint32_t seed) {
  std::mt19937 stream(seed);
  const std::size_t whole_units = bytes.size() / 2;
  std::uint8_t* unit = bytes.data();
  for (std::size_t i = 0; i < whole_units; ++i, unit += 2) {
    // The low four bits of a little-endian unit sit in its first byte.
    if (unit[1] == 0 && is_line_break(unit[0])) continue;
    unit[0] = static_cast<std::uint8_t>(unit[0] ^ mask_of(static_cast<std::uint32_t>(stream())));
  }
}

}  // namespace plessa
