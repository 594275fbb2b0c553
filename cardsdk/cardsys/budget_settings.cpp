/*
 * Reads the budget settings from the [System], [CPRM], [Capacity] and [LUT Zone] sections. Counts
 * must not be negative, and the random tank must be at least 2. Manual zones are read only when
 * "Auto" is 0; each zone's first field is its block count and its second its type.
 */
#include "cardsdk/cardsys/budget_settings.h"

#include "cardsdk/base/error.h"

namespace plessa {
namespace {

const std::wstring kSystem = L"System";
const std::wstring kLutZone = L"LUT Zone";

[[noreturn]] void bad_value(const std::wstring& section, const std::wstring& key) {
  throw CError(L"[Error] : Invalid value of \"" + key + L"\" in [" + section + L"].");
}

// A missing key's error from read_int passes through; only negative values are rejected here.
int read_count(const CIniFile& settings, const std::wstring& section, const std::wstring& key) {
  const int value = settings.read_int(section, key);
  if (value < 0) bad_value(section, key);
  return value;
}

std::vector<std::uint32_t> read_manual_zones(const CIniFile& settings) {
  // A zone count of 0 gives an empty block list.
  const int count = read_count(settings, kLutZone, L"Zone Count");
  std::vector<std::uint32_t> blocks;
  for (int zone = 0; zone < count; ++zone) {
    const std::wstring key = L"Zone " + std::to_wstring(zone);
    // Each "Zone n" is read as a list of four integers.
    const auto fields = settings.read_ints(kLutZone, key, 4);
    if (fields[1] != 1 && fields[1] != 2) bad_value(kLutZone, key);
    blocks.push_back(fields[0]);
  }
  return blocks;
}

}  // namespace

BudgetSettings read_budget_settings(const CIniFile& settings) {
  BudgetSettings read;
  // Any nonzero value switches an option on.
  read.mmc = settings.read_int(kSystem, L"MMC Card En") != 0;
  read.content_protection = settings.read_int(L"CPRM", L"Enable") != 0;
  read.min_tables = read_count(settings, kSystem, L"Min Rand Wr Tab Count");
  read.max_tables = read_count(settings, kSystem, L"Max Rand Wr Tab Count");
  read.max_random_tank = read_count(settings, kSystem, L"Max Rand Wr Tab Blk Cnt");
  // A Random Write Table always has its two blocks.
  if (read.max_random_tank < 2) bad_value(kSystem, L"Max Rand Wr Tab Blk Cnt");
  read.max_seq_tank = read_count(settings, kSystem, L"Max Seq Wr Tab Blk Cnt");
  // The capacity type is taken as read, with no range check.
  read.capacity_type = settings.read_int(L"Capacity", L"Type");
  read.auto_zones = settings.read_int(kLutZone, L"Auto") != 0;
  if (!read.auto_zones) read.manual_zone_blocks = read_manual_zones(settings);
  read.single_dev_bus_used = settings.read_int(kLutZone, L"SingleDevBusUsed") != 0;
  read.ext_interleave = settings.read_int(kLutZone, L"Ext Interleave Op") != 0;
  return read;
}

std::uint32_t read_user_blocks(const CIniFile& settings) {
  // The count is checked to be non-negative before it becomes unsigned.
  return static_cast<std::uint32_t>(read_count(settings, L"Capacity", L"User Blocks"));
}

}  // namespace plessa
