#pragma once
// The controller's power-on-init block (14 bytes, copied into the System
// Entry): [Power On Init] "Default" with the flash interface bits, the clock
// divisor, the timing bytes and the checks the firmware performs.

#include <cstdint>
#include <vector>

#include "cardsdk/cardsys/register_inputs.h"
#include "cardsdk/settings/ini_file.h"

namespace plessa {

// In debug mode the flash bits come from [Power On Init] keys; otherwise
// from the flash description (or [FPGA] when "Enable" is nonzero). A timing
// byte that does not fit 8 bits is CError -1.
std::vector<std::uint8_t> build_power_on_init(CIniFile& settings, bool debug, bool high_capacity,
                                              const RegisterFlashFigures& flash);

}  // namespace plessa
