/*
 * Fills the flash's timing settings from the part's entry in the scrambled flash timing file.
 * LoadTiming first checks that a section named by the flash ID text exists. It then reads the
 * timing list, from the caller-named key when RW Cycle is 1 and otherwise from the key named after
 * the part's first name. It hands that list to SetTimingList, which picks the fields by index and
 * sets both clock speeds.
 */
#include <algorithm>

#include "cardsdk/base/error.h"
#include "cardsdk/flash/flash.h"
#include "cardsdk/flash/setting_range_error.h"
#include "cardsdk/settings/ini_file.h"
#include "cardsdk/settings/scramble.h"

namespace plessa {

namespace {

// RW Cycle 2..9 pick a fixed speed for both clocks; above 9 the fastest.
unsigned speed_of_rw_cycle(int rw_cycle) {
  // The table is indexed by rw_cycle - 2, so RW Cycle 2 gives 25 and RW Cycle 9 gives 66.
  static constexpr unsigned kSpeeds[] = {25, 30, 35, 40, 45, 50, 60, 66};
  if (rw_cycle > 9) return 88;
  return kSpeeds[rw_cycle - 2];
}

constexpr int kMoreChipsThanABus = 2;
constexpr unsigned kManyChipsSpeedBonus = 5;

}  // namespace

void CFlash::LoadTiming(const std::wstring& flash_directory, int rw_cycle, const std::wstring& rw_cycle_key,
                        int form_factor) {
  const std::wstring file = flash_directory + kTimingFile;
  if (form_factor < 0) {
    throw_setting_out_of_range(L"card settings", L"System", L"Form Factor", L"Form Factor", form_factor);
  }
  const CIniFile timing(file, kSettingsSeed);
  if (timing.sections().find(flash_id_key_) == timing.sections().end()) {
    throw CError(L"[Error] : Cann't find [" + flash_id_key_ + L"] flash timing.");
  }
  std::vector<unsigned> list;
  if (rw_cycle == 1) {
    try {
      list = timing.read_ints(flash_id_key_, rw_cycle_key, kTimingListSize);
    } catch (const CError&) {
      // With RW Cycle 1 a failed read is reported as a wrong part number under its own error code,
      // not as the settings error thrown by read_ints.
      throw CError(error_code::flash_timing_unreadable, L"[Error] : Incorrect flash part number.");
    }
  } else {
    list = timing.read_ints(flash_id_key_, first_part_name(), kTimingListSize);
  }
  SetTimingList(list, rw_cycle, form_factor);
}

void CFlash::SetTimingList(const std::vector<unsigned>& list, int rw_cycle, int form_factor) {
  if (list.size() < kTimingListSize) {
    throw CError(error_code::ini_list_too_short, L"[Error] : Flash timing list holds " + std::to_wstring(list.size()) +
                                                     L" numbers, not 15.");
  }
  if (form_factor < 0) {
    throw_setting_out_of_range(L"card settings", L"System", L"Form Factor", L"Form Factor", form_factor);
  }
  // Form factor is clamped to 0 or 1. Form factor 0 takes list items 0 and 2 for the two bus
  // timings, and any higher form factor takes items 1 and 3.
  const std::size_t f = static_cast<std::size_t>(std::min(form_factor, 1));
  const auto item = [&](std::size_t index) { return static_cast<int>(list[index]); };
  timing_.option_a = list[4] != 0;
  timing_.option_b = list[5] != 0;
  timing_.capability_a = list[7] != 0;
  timing_.capability_b = list[8] != 0;
  timing_.bus_timing = item(f);
  timing_.bus_timing_2 = item(f + 2);
  timing_.value_8 = item(6);
  timing_.min_delay = item(9);
  timing_.max_delay = item(11);
  timing_.value_11 = item(10);
  timing_.value_17 = item(14);
  // When RW Cycle is 2 or more it overrides list items 12 and 13, and both speeds get the same
  // fixed value.
  if (rw_cycle >= 2) {
    timing_.speed_1 = timing_.speed_2 = static_cast<int>(speed_of_rw_cycle(rw_cycle));
  } else {
    // Devices with more than two chips get 5 added to both speeds. For example, items 12 and 13 of
    // 40 and 45 become 45 and 50 on a three-chip device.
    const unsigned bonus = chip_count() > kMoreChipsThanABus ? kManyChipsSpeedBonus : 0;
    timing_.speed_1 = static_cast<int>(list[12] + bonus);
    timing_.speed_2 = static_cast<int>(list[13] + bonus);
  }
}

}  // namespace plessa
