/*
 * Picks the layout by priority: a nonzero Ini System Block wins, then fewer than two planes, then
 * the two traits words choose ordered or plain multi-plane.
 */
#include "cardsdk/cardsys/layout_choice.h"

namespace plessa {

LayoutKind choose_layout(const LayoutChoiceInputs& inputs) noexcept {
  if (inputs.ini_system_block != 0) return LayoutKind::ini_fixed;
  if (inputs.plane_count < 2) return LayoutKind::single_plane;
  if (inputs.traits_word8 != 0 && inputs.traits_word24 == 1) return LayoutKind::ordered_multi_plane;
  return LayoutKind::multi_plane;
}

}  // namespace plessa
