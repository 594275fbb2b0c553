/*
 * Copies a live CFlash's per-position presence, raw ID bytes and geometry code, plus its ECC
 * parity byte count, into plain IdentifiedFlash values.
 */
#include "cardsdk/cardsys/identified_flash.h"

namespace plessa {

IdentifiedFlash identified_flash_of(const CFlash& flash) {
  IdentifiedFlash out;
  for (std::size_t chip = 0; chip < out.chips.size(); ++chip)
    out.chips[chip] = {flash.chip_present(chip), flash.raw_ids()[chip], flash.geometry_code(chip)};
  out.ecc_parity_bytes = static_cast<std::uint32_t>(flash.ecc_parity_bytes());
  return out;
}

}  // namespace plessa
