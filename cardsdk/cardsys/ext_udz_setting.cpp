/*
 * Derives the single-plane zone setting: zone type 4 with 16 KiB blocks gives 4 × 2 × 16 = 128
 * sectors and a unit count of 4.
 */
#include "cardsdk/cardsys/ext_udz_setting.h"

namespace plessa {

CExtUDZSetting CExtUDZSetting::single_plane(std::uint32_t zone0_type, std::uint32_t block_kib) {
  return {static_cast<std::uint16_t>(zone0_type * 2 * block_kib), 0, 0, zone0_type};
}

}  // namespace plessa
