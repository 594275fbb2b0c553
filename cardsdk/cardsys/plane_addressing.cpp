/*
 * Splits a block number into a group field of group_bits_ bits and plane bits, the lowest
 * low_bits_ plane bits sitting beneath the group and the rest above it, and converts in both
 * directions.
 */
#include "cardsdk/cardsys/plane_addressing.h"

namespace plessa {
namespace {

// Floor of log2; 0 for both 0 and 1.
std::uint32_t lg(std::uint32_t value) {
  std::uint32_t bits = 0;
  while (value > 1) {
    value >>= 1;
    ++bits;
  }
  return bits;
}

std::uint32_t power_of_two_not_below(std::uint32_t value) {
  std::uint32_t space = 1;
  while (space < value) space <<= 1;
  return space;
}

}  // namespace

PlaneAddressing::PlaneAddressing(std::uint32_t address_space, std::uint32_t program_planes,
                                 std::uint32_t copy_back_planes, std::uint32_t interleave_type) {
  const std::uint32_t space_bits = lg(address_space);
  const std::uint32_t copy_back_bits = lg(copy_back_planes);
  // Group bits are the address bits left after the plane bits, never below 0; e.g. space 2048 and
  // P = 2 give 11 - 1 = 10.
  group_bits_ = space_bits > copy_back_bits ? space_bits - copy_back_bits : 0;
  // Type 0 puts lg(W) plane bits below the group, type 1 none, type 2 half of lg(P), any other
  // type all of them.
  switch (interleave_type) {
    case 0: low_bits_ = lg(program_planes); break;
    case 1: low_bits_ = 0; break;
    case 2: low_bits_ = copy_back_bits / 2; break;
    default: low_bits_ = copy_back_bits; break;
  }
}

PlaneAddressing PlaneAddressing::from_traits(const std::array<std::uint32_t, 29>& traits) {
  return PlaneAddressing(power_of_two_not_below(traits[2]), traits[5], traits[6], traits[7]);
}

std::uint32_t PlaneAddressing::block_of(std::uint32_t group, std::uint32_t plane) const noexcept {
  const std::uint32_t low_mask = (1u << low_bits_) - 1;
  // With no low bits the plane sits wholly above the group: group 5, plane 1 with 10 group bits
  // give 1029.
  if (low_bits_ == 0) return group + (plane << group_bits_);
  // Example with low_bits_ 1 and group_bits_ 10: group 5, plane 3 give 10 + 1 + 2048 = 2059, which
  // plane_of and group_of turn back into 3 and 5.
  return (group << low_bits_) + (plane & low_mask) + ((plane & ~low_mask) << (group_bits_ + low_bits_ - 1));
}

std::uint32_t PlaneAddressing::plane_of(std::uint32_t block) const noexcept {
  const std::uint32_t low_mask = (1u << low_bits_) - 1;
  return ((block >> (low_bits_ + group_bits_)) << low_bits_) + (block & low_mask);
}

std::uint32_t PlaneAddressing::group_of(std::uint32_t block) const noexcept {
  const std::uint32_t group_mask = (1u << group_bits_) - 1;
  return (block >> low_bits_) & group_mask;
}

}  // namespace plessa
