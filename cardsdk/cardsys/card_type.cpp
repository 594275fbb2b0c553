/*
 * Decides the card type from the [Card Type] and [System] settings and the capacity.
 */
#include "cardsdk/cardsys/card_type.h"

#include "cardsdk/cardsys/register_inputs.h"
#include "cardsdk/cardsys/register_settings.h"

namespace plessa {

namespace {

const std::wstring kCardType = L"Card Type";

bool forces_sd11_for_4gb(CIniFile& settings) { return read_flag(settings, kCardType, L"Force SD1.1 for 4GB"); }

}  // namespace

bool is_high_capacity(CIniFile& settings, std::uint64_t capacity) {
  // With Specify set, the High Capacity Card flag decides on its own, whatever the capacity.
  if (read_flag(settings, kCardType, L"Specify")) return read_flag(settings, kCardType, L"High Capacity Card");
  const std::uint64_t two_gib_units = capacity / kTwoGiB;
  // Without the force flag, one whole kTwoGiB unit makes a high capacity card; with it, two or
  // more are needed.
  return forces_sd11_for_4gb(settings) ? two_gib_units > 1 : two_gib_units >= 1;
}

bool is_forced_sd11(CIniFile& settings, std::uint64_t capacity) {
  // Forced SD 1.1 covers only capacities from kTwoGiB up to below kFourGiB.
  return forces_sd11_for_4gb(settings) && capacity >= kTwoGiB && capacity < kFourGiB;
}

bool is_mmc_card(CIniFile& settings) { return read_flag(settings, L"System", L"MMC Card En"); }

}  // namespace plessa
