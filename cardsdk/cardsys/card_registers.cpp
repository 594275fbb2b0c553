/*
 * Builds every card register from the settings, the flash figures and the decided capacity, each
 * after the values it takes.
 */
#include "cardsdk/cardsys/card_registers.h"

#include "cardsdk/cardsys/card_type.h"
#include "cardsdk/cardsys/cid.h"
#include "cardsdk/cardsys/power_on_init.h"
#include "cardsdk/cardsys/register_settings.h"

namespace plessa {

CardRegisters build_card_registers(CIniFile& settings, const CardRegisterInputs& inputs) {
  CardRegisters registers;
  registers.debug = read_flag(settings, L"System", L"Debug");
  registers.mmc = is_mmc_card(settings);
  registers.speed = read_speed_table(settings, inputs.flash.id_text, inputs.flash.chip_count);
  // The root registers take the speed table, so that table is read first.
  registers.root = build_root_registers(settings, inputs.capacity, registers.speed);
  registers.switch_status = build_switch_status(settings);
  registers.ext_csd = build_ext_csd(settings, inputs.capacity.user_bytes);
  registers.sd_cid = build_cid(settings, false, inputs.capacity.user_mib());
  // The system status image is built from the SD CID and the protection entry, so the CID comes
  // before it.
  registers.system_status = build_system_status_image(registers.sd_cid, inputs.protection);
  // Power-on init takes the high-capacity decision made while building the root registers.
  registers.power_on_init =
      build_power_on_init(settings, registers.debug, registers.root.high_capacity, inputs.flash);
  return registers;
}

}  // namespace plessa
