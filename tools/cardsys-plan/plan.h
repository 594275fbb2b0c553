#pragma once
// One offline plan: the card system a card with this flash, these bad
// blocks and these settings would get, printed as one JSON object.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/cardsys-plan/flash_json.h"

namespace cardsys_plan {

struct PlanRequest {
  std::wstring config_root;  // the directory holding CardSystem/
  FlashPlanInput flash;
  std::vector<std::pair<unsigned, std::uint32_t>> bad_blocks;
};

// Throws plessa::CError for what the card system refuses and
// std::invalid_argument for a bad block that names no block.
std::string plan_json(const PlanRequest& request);

}  // namespace cardsys_plan
