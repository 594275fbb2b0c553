/*
 * Reads the [System], [LUT Zone] and [CPRM] keys that shape the single-plane layout into
 * SinglePlaneInputs, and gives choose_layout the Ini System Block value.
 */
#include "cardsdk/cardsys/layout_settings.h"

#include "cardsdk/settings/ini_extra_reads.h"

namespace plessa {
namespace {

const std::wstring kSystem = L"System";

// Any nonzero integer counts as set, and a missing key reads as 0, so the flag is off.
bool flag(const CIniFile& settings, const std::wstring& section, const std::wstring& key) {
  return settings.read_int(section, key, 0) != 0;
}

std::vector<int> read_inactive_chips(CIniFile& settings) {
  const std::wstring section = L"LUT Zone";
  const std::wstring key = L"Inactive Chip";
  // An absent or empty key means no chip is left out; only text that is present goes to
  // read_ints_at_least.
  if (settings.read_string(section, key, L"").empty()) return {};
  std::vector<int> chips;
  for (unsigned chip : read_ints_at_least(settings, section, key, 1)) chips.push_back(static_cast<int>(chip));
  return chips;
}

}  // namespace

void read_layout_settings(CIniFile& settings, const std::function<std::uint32_t()>& tick_count,
                          SinglePlaneInputs& inputs) {
  inputs.debug = flag(settings, kSystem, L"Debug");
  inputs.mmc = flag(settings, kSystem, L"MMC Card En");
  inputs.inactive_chips = read_inactive_chips(settings);
  inputs.random_system_block = flag(settings, kSystem, L"Random System Block");
  // tick_count is called only when the time seed is on; unlike the other reads here, the Random
  // Seed read passes no default.
  inputs.seed = flag(settings, kSystem, L"Time Seed Enable")
                    ? tick_count()
                    : static_cast<std::uint32_t>(settings.read_int(kSystem, L"Random Seed"));
  // The code bank shape takes the same debug flag, so the two cannot disagree.
  inputs.bank_shape.debug = inputs.debug;
  inputs.bank_shape.max_code_bank_block = settings.read_int(kSystem, L"Max Code Bank Block", 0);
  inputs.bank_shape.fw_in_group_page_a = settings.read_int(kSystem, L"FW in Group Page A", 0);
  inputs.content_protection = flag(settings, L"CPRM", L"Enable");
}

int read_ini_system_block(const CIniFile& settings) { return settings.read_int(kSystem, L"Ini System Block", 0); }

}  // namespace plessa
