/*
 * Applies the settings scrambler to whole texts. Each function builds a fresh SettingsScrambler
 * from the seed, so the stream restarts on every call.
 */
#include "cardsdk/settings/scramble.h"

#include <vector>

namespace plessa {

void scramble_units(std::span<char16_t> units, std::uint32_t seed) {
  SettingsScrambler scrambler(seed);
  for (char16_t& unit : units) unit = scrambler.apply(unit);
}

void scramble_utf16le(std::span<std::uint8_t> bytes, std::uint32_t seed) {
  SettingsScrambler scrambler(seed);
  const std::size_t whole_units = bytes.size() / 2;
  std::uint8_t* unit = bytes.data();
  for (std::size_t i = 0; i < whole_units; ++i, unit += 2) {
    // The whole unit is passed, so only 0x000D and 0x000A skip a draw, not any unit whose low byte
    // merely matches.
    const auto value = static_cast<char16_t>(unit[0] | unit[1] << 8);
    // Only the low four bits change, and they sit in the first byte.
    unit[0] = static_cast<std::uint8_t>(scrambler.apply(value) & 0xFF);
  }
}

std::optional<std::size_t> first_unit_lost_in_scrambling(std::span<const char16_t> units, std::uint32_t seed) {
  // Each scramble_units call restarts the stream, so the second pass undoes the first wherever no
  // unit turned into or out of CR or LF.
  std::vector<char16_t> round_trip(units.begin(), units.end());
  scramble_units(round_trip, seed);
  scramble_units(round_trip, seed);
  for (std::size_t i = 0; i < units.size(); ++i) {
    if (round_trip[i] != units[i]) return i;
  }
  return std::nullopt;
}

}  // namespace plessa
