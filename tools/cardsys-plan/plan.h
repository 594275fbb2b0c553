#pragma once
// One offline plan: the card system a card with this flash, these bad
// blocks and these settings would get, printed as one JSON object.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cardsdk/cardsys/card_system.h"
#include "cardsdk/cardsys/card_system_inputs.h"
#include "tools/cardsys-plan/flash_json.h"

namespace cardsys_plan {

struct PlanRequest {
  std::wstring config_root;  // the directory holding CardSystem/
  FlashPlanInput flash;
  std::vector<std::pair<unsigned, std::uint32_t>> bad_blocks;
};

// The planned card with what it was planned from: the settings as an
// opened card gets them, the block map and the card system. Throws
// plessa::CError for what the card system refuses and std::invalid_argument
// for a bad block that names no block.
class PlannedCard {
 public:
  explicit PlannedCard(PlanRequest request);
  PlannedCard(const PlannedCard&) = delete;
  PlannedCard& operator=(const PlannedCard&) = delete;

  const PlanRequest& request() const noexcept { return request_; }
  const plessa::CCardSystem& card() const noexcept { return *card_; }
  // The card as the record builder takes it (no device behind it).
  const plessa::CardSystemSource& source() const noexcept { return source_; }

 private:
  PlanRequest request_;
  plessa::CIniFile settings_;
  plessa::CFlashBlockMap map_;
  plessa::CardSystemSource source_;
  std::unique_ptr<plessa::CCardSystem> card_;
};

std::string plan_json(const PlannedCard& planned);

}  // namespace cardsys_plan
