#pragma once
// The card settings the capacity budget reads: the table counts and tank
// limits, the zone options and the capacity rule.

#include <cstdint>
#include <vector>

#include "cardsdk/settings/ini_file.h"

namespace plessa {

struct BudgetSettings {
  bool mmc = false;                 // [System] "MMC Card En"
  bool content_protection = false;  // [CPRM] "Enable"
  int min_tables = 0;               // [System] "Min Rand Wr Tab Count"
  int max_tables = 0;               // [System] "Max Rand Wr Tab Count"
  int max_random_tank = 0;          // [System] "Max Rand Wr Tab Blk Cnt"
  int max_seq_tank = 0;             // [System] "Max Seq Wr Tab Blk Cnt"
  int capacity_type = 0;            // [Capacity] "Type"
  bool auto_zones = true;           // [LUT Zone] "Auto"
  // [LUT Zone] "Zone 0" ... block counts (only read with "Auto" = 0).
  std::vector<std::uint32_t> manual_zone_blocks;
  bool single_dev_bus_used = false;  // [LUT Zone] "SingleDevBusUsed"
  bool ext_interleave = false;       // [LUT Zone] "Ext Interleave Op"
};

// A missing key is the settings error naming it; a table count or tank
// limit below 0, or a manual zone of another type than 1 or 2, is a
// CError naming the key.
BudgetSettings read_budget_settings(const CIniFile& settings);

// [Capacity] "User Blocks" (capacity type 3).
std::uint32_t read_user_blocks(const CIniFile& settings);

}  // namespace plessa
