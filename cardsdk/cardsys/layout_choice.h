#pragma once
// Which block layout a card system uses: one fixed by a settings file, the
// single-plane one, or one of the two multi-plane ones.

#include <cstdint>

namespace plessa {

enum class LayoutKind { ini_fixed, single_plane, ordered_multi_plane, multi_plane };

struct LayoutChoiceInputs {
  int ini_system_block = 0;       // [System] "Ini System Block"
  std::uint32_t plane_count = 1;  // flash traits word 6
  std::uint32_t traits_word8 = 0;
  std::uint32_t traits_word24 = 0;
};

LayoutKind choose_layout(const LayoutChoiceInputs& inputs) noexcept;

}  // namespace plessa
