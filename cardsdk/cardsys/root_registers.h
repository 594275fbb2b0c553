#pragma once
// The registers the Sub System Root record carries: SD CSD, SD SCR, MMC
// CSD, MMC CID, the write-once and password constants and the SD status,
// all for the capacity the card claims.

#include <array>
#include <cstdint>

#include "cardsdk/cardsys/crc7.h"
#include "cardsdk/cardsys/register_inputs.h"
#include "cardsdk/cardsys/scr.h"
#include "cardsdk/cardsys/sd_status.h"
#include "cardsdk/cardsys/speed_table.h"
#include "cardsdk/settings/ini_file.h"

namespace plessa {

struct RootRegisters {
  std::uint64_t capacity = 0;  // bytes the card claims (card_capacity.h)
  bool high_capacity = false;
  bool forced_sd11 = false;
  std::uint8_t version = 2;
  RegisterImage sd_csd{};
  ScrImage sd_scr{};
  RegisterImage mmc_csd{};
  RegisterImage mmc_cid{};
  std::uint8_t writable_once_flag = 15;
  std::uint8_t password_count = 255;
  std::array<std::uint8_t, 16> password{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  CSdStatus sd_status;
};

// Builds them in the firmware's order (SD CSD, SCR, MMC CSD, MMC CID, SD
// status). The SCR choice may lower the speed table's class code.
RootRegisters build_root_registers(CIniFile& settings, const RegisterCapacity& capacity, SpeedTable& speed);

}  // namespace plessa
