#pragma once
// The scrambling of settings files. Several files ship with their characters'
// low four bits mixed with a Mersenne Twister stream so they are not read or
// edited casually. Scrambling and unscrambling are the same operation.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <span>

namespace plessa {

// The one seed every scrambled settings file uses.
inline constexpr std::uint32_t kSettingsSeed = 0x3C5A1D07;

// The stream of one file, applied unit by unit in file order.
class SettingsScrambler {
 public:
  explicit SettingsScrambler(std::uint32_t seed) : stream_(seed) {}
  // The unit scrambled (or unscrambled). Carriage return and line feed stay
  // as they are and draw no number.
  char16_t apply(char16_t unit) {
    if (unit == 0x000D || unit == 0x000A) return unit;
    // The low four bits of r = floor(x / 2^32 * 256), the top byte of x.
    const auto x = static_cast<std::uint32_t>(stream_());
    return static_cast<char16_t>(unit ^ ((x >> 24) & 0x0F));
  }

 private:
  std::mt19937 stream_;
};

// Scrambles or unscrambles UTF-16 code units in place: every unit except
// carriage return and line feed (which draw no number) has its low four bits
// XORed with the low four bits of r = floor(x / 2^32 * 256), x being the next
// output of MT19937 seeded with `seed`.
void scramble_units(std::span<char16_t> units, std::uint32_t seed);

// The same on UTF-16LE bytes as they lie on disk (an odd last byte is left
// alone), so whole files can be converted without decoding them.
void scramble_utf16le(std::span<std::uint8_t> bytes, std::uint32_t seed);

// Carriage return and line feed are skipped by position in the text being
// processed, so a character that scrambles into one of them (a TAB can) is
// skipped when unscrambling and everything after it decodes as garbage. The
// index of the first unit of `units` that does not survive being processed
// twice, or nothing when the whole text comes back.
std::optional<std::size_t> first_unit_lost_in_scrambling(std::span<const char16_t> units, std::uint32_t seed);

}  // namespace plessa
