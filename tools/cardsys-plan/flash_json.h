#pragma once
// The flash description FLASH.json of cardsys-plan, and the bad blocks of
// its --bad option: what a card would report once identified and scanned.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cardsdk/cardsys/card_flash_description.h"

namespace cardsys_plan {

struct FlashPlanInput {
  plessa::CardFlashDescription flash;
  // Chip -> the blocks of its first and second bad block table (given, or
  // else its first two good blocks).
  std::map<unsigned, std::pair<std::uint16_t, std::uint16_t>> table_blocks;
  bool page_map = false;
  bool extended_query = false;
};

// Refuses (std::invalid_argument) anything out of range, naming the field.
FlashPlanInput parse_flash_json(std::string_view text);

// "C:B,C:B,...": chip position and block number (decimal or 0x hex).
std::vector<std::pair<unsigned, std::uint32_t>> parse_bad_blocks(std::string_view text);

extern const char* const kFlashJsonHelp;

}  // namespace cardsys_plan
