#pragma once
// How a multi-plane part numbers its blocks: a group is a plane-independent
// block index, and the device block of plane p in group g follows the
// part's plane bits (low plane bits below the group, high ones above it).

#include <array>
#include <cstdint>

namespace plessa {

class PlaneAddressing {
 public:
  PlaneAddressing() = default;
  // From the block address space (a power of two), the program planes W,
  // the copy-back planes P and the interleave address type.
  PlaneAddressing(std::uint32_t address_space, std::uint32_t program_planes, std::uint32_t copy_back_planes,
                  std::uint32_t interleave_type);
  // From traits words 0-28 (words 2, 5, 6 and 7).
  static PlaneAddressing from_traits(const std::array<std::uint32_t, 29>& traits);

  std::uint32_t block_of(std::uint32_t group, std::uint32_t plane) const noexcept;
  std::uint32_t plane_of(std::uint32_t block) const noexcept;
  std::uint32_t group_of(std::uint32_t block) const noexcept;

  std::uint32_t group_bits() const noexcept { return group_bits_; }
  std::uint32_t low_plane_bits() const noexcept { return low_bits_; }

 private:
  std::uint32_t group_bits_ = 16;
  std::uint32_t low_bits_ = 0;
};

}  // namespace plessa
