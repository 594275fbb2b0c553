#pragma once
// Every register and image the card system needs from the settings, built
// in the order the card system is constructed: debug flag, speed table, the
// Sub System Root registers, switch function status, Ext CSD, system status
// image, power-on-init block and the SD CID of the System Entry. The block
// layout supplies the capacity; the flash description supplies the rest.

#include <cstdint>
#include <vector>

#include "cardsdk/cardsys/crc7.h"
#include "cardsdk/cardsys/ext_csd.h"
#include "cardsdk/cardsys/register_inputs.h"
#include "cardsdk/cardsys/root_registers.h"
#include "cardsdk/cardsys/speed_table.h"
#include "cardsdk/cardsys/switch_status.h"
#include "cardsdk/cardsys/system_status_image.h"
#include "cardsdk/settings/ini_file.h"

namespace plessa {

struct CardRegisterInputs {
  RegisterFlashFigures flash;
  RegisterCapacity capacity;
  // Bytes 320-326 of the system status image; zero when content protection
  // is not prepared (MMC cards, or protection off).
  ContentProtectionEntry protection{};
};

struct CardRegisters {
  bool debug = false;
  bool mmc = false;
  SpeedTable speed;
  RootRegisters root;
  SwitchStatusImage switch_status{};
  ExtCsdImage ext_csd{};
  SystemStatusImage system_status{};
  std::vector<std::uint8_t> power_on_init;
  RegisterImage sd_cid{};  // of the user capacity in MiB
};

CardRegisters build_card_registers(CIniFile& settings, const CardRegisterInputs& inputs);

}  // namespace plessa
