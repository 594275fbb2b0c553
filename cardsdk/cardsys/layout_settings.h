#pragma once
// The card settings the single-plane layout reads: debug and MMC flags, the
// chips left out, the pool shuffle and its seed, the code bank options and
// whether content protection is on.

#include <cstdint>
#include <functional>

#include "cardsdk/cardsys/single_plane_op_block.h"
#include "cardsdk/settings/ini_file.h"

namespace plessa {

// Fills the settings part of `inputs`. The seed is `tick_count()` when
// [System] "Time Seed Enable" is nonzero, else [System] "Random Seed", which
// is then required even when the pools are not shuffled.
void read_layout_settings(CIniFile& settings, const std::function<std::uint32_t()>& tick_count,
                          SinglePlaneInputs& inputs);

// [System] "Ini System Block" (default 0).
int read_ini_system_block(const CIniFile& settings);

}  // namespace plessa
