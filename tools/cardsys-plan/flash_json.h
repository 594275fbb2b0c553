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
#include "cardsdk/cardsys/identified_flash.h"
#include "cardsdk/flash/stored_tables.h"

namespace cardsys_plan {

struct FlashPlanInput {
  plessa::CardFlashDescription flash;
  // Chip -> the blocks of its first and second bad block table (given, -1
  // for a table the chip has no block for; else its first two good blocks).
  std::map<unsigned, plessa::TableBlocks> table_blocks;
  bool page_map = false;
  bool extended_query = false;
  // What the records carry besides the plan: the chips' raw IDs and
  // geometry codes, the ECC parity bytes.
  plessa::IdentifiedFlash identified;
  // The pages of a block that take part and the good segments of a page,
  // on every chip (empty: all of them).
  std::vector<std::uint32_t> pages;
  std::vector<std::uint32_t> segments;
  std::wstring controller_model;  // names the Bank Code firmware folder
};

// Refuses (std::invalid_argument) anything out of range, naming the field.
FlashPlanInput parse_flash_json(std::string_view text);

// "C:B,C:B,...": chip position and block number (decimal or 0x hex).
std::vector<std::pair<unsigned, std::uint32_t>> parse_bad_blocks(std::string_view text);

extern const char* const kFlashJsonHelp;

}  // namespace cardsys_plan
