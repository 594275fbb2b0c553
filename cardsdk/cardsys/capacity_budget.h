#pragma once
// The capacity budget of a layout: how many good blocks serve users (D),
// how many Random Write Tables the card gets (T) and how many blocks each
// write cache receives, and the zones the user area is cut into. Decided
// before any block is handed out, from the counts the layout knows.

#include <cstdint>
#include <string>

#include "cardsdk/cardsys/layout_budget.h"
#include "cardsdk/settings/ini_file.h"

namespace plessa {

// What the budget needs of the flash description.
struct BudgetFlash {
  std::wstring id_text;  // "ec d7 98 ca 54 ff"
  std::uint32_t page_kib = 0;
  std::uint32_t pages_per_block = 0;
  std::uint32_t blocks_per_device = 0;
  std::uint32_t planes = 1;  // P
  bool single_bus = true;    // chips only on even or only on odd positions
  bool mode_flag = false;
};

struct CapacityBudget {
  LayoutBudget layout;
  std::int64_t good_blocks = 0;      // g
  std::int64_t system_blocks = 0;    // S
  std::int64_t lut_root_blocks = 0;  // L
  std::int64_t lut_count = 0;        // LUTs of 512 entries
  std::int64_t code_bank_blocks = 0;           // H
  std::int64_t content_protection_blocks = 0;  // M
};

// 0x2000003 when the blocks do not fit (too few good blocks, a raw flash
// smaller than its capacity unit, no bin size, more than 8 LUT Root blocks);
// 0x2000009 when the zones cannot be cut. Missing keys throw the settings
// error.
CapacityBudget plan_capacity_budget(CIniFile& settings, const BudgetFlash& flash, const LayoutBudgetContext& context);

// The budget as a layout asks for it. `figures`, when given, receives the
// whole budget of the last call.
LayoutBudgetSource capacity_budget_source(CIniFile& settings, BudgetFlash flash, CapacityBudget* figures = nullptr);

}  // namespace plessa
