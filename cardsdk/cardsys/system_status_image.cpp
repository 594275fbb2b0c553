#include "cardsdk/cardsys/system_status_image.h"

#include <algorithm>

namespace plessa {

namespace {

// The table is a fixed affine permutation of the byte values: an odd
// multiplier makes x -> 167 x + 59 (mod 256) visit every value once.
constexpr std::array<std::uint8_t, 256> make_permutation() {
  std::array<std::uint8_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) table[i] = static_cast<std::uint8_t>((167u * i + 59u) & 0xFFu);
  return table;
}

constexpr std::array<std::uint8_t, 256> kPermutation = make_permutation();
constexpr std::size_t kProtectionEntry = 320;
constexpr std::size_t kIdentity = 400;
constexpr std::size_t kCidBytes[8] = {0, 1, 2, 8, 9, 10, 11, 12};

}  // namespace

const std::array<std::uint8_t, 256>& system_status_permutation() { return kPermutation; }

SystemStatusImage build_system_status_image(const RegisterImage& sd_cid, const ContentProtectionEntry& protection) {
  SystemStatusImage image{};
  std::copy(kPermutation.begin(), kPermutation.end(), image.begin());
  std::copy(protection.begin(), protection.end(), image.begin() + kProtectionEntry);
  for (std::size_t i = 0; i < 8; ++i) image[kIdentity + i] = sd_cid[kCidBytes[i]];
  return image;
}

}  // namespace plessa
