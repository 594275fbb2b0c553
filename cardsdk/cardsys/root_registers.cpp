/*
 * Builds the Sub System Root registers from the capacity the card claims. card_capacity settles
 * that byte count from the settings and the user bytes. The count then drives the high-capacity
 * and forced SD 1.1 flags and every register builder.
 */
#include "cardsdk/cardsys/root_registers.h"

#include "cardsdk/cardsys/card_capacity.h"
#include "cardsdk/cardsys/card_type.h"
#include "cardsdk/cardsys/cid.h"
#include "cardsdk/cardsys/csd.h"

namespace plessa {

RootRegisters build_root_registers(CIniFile& settings, const RegisterCapacity& capacity, SpeedTable& speed) {
  RootRegisters registers;
  registers.capacity = card_capacity(settings, capacity.user_bytes);
  registers.high_capacity = is_high_capacity(settings, registers.capacity);
  registers.forced_sd11 = is_forced_sd11(settings, registers.capacity);

  // The SD CSD is kept as an object rather than just its image, because build_sd_status decodes
  // standard-capacity units from it.
  const auto sd_csd =
      build_csd(settings, false, registers.high_capacity, registers.capacity, capacity.logical_block_kib);
  registers.sd_csd = sd_csd->image();
  // The SCR is built before the SD status because it may lower the speed table's class code. The
  // status then sees the table as the SCR choice left it.
  registers.sd_scr = build_scr(settings, registers.capacity, speed);
  registers.mmc_csd =
      build_csd(settings, true, registers.high_capacity, registers.capacity, capacity.logical_block_kib)->image();
  // The MMC CID takes the capacity in MiB rather than in bytes.
  registers.mmc_cid = build_cid(settings, true, registers.capacity >> 20);

  SdStatusInputs status;
  status.capacity = registers.capacity;
  status.forced_sd11 = registers.forced_sd11;
  status.protected_blocks = capacity.protected_blocks;
  status.logical_block_bytes = capacity.logical_block_bytes();
  registers.sd_status = build_sd_status(settings, status, speed, *sd_csd);
  return registers;
}

}  // namespace plessa
