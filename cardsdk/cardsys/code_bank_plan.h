#pragma once
// Where the controller firmware's code banks live: two copies of up to four
// banks, each bank one good block found by a per-chip cursor that starts at
// block 2 and skips the blocks the bad block tables already use.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cardsdk/cardsys/chip_and_block.h"
#include "cardsdk/flash/flash_block_map.h"

namespace plessa {

struct CodeBankShape {
  unsigned bank_count = 1;
  bool packed = true;  // both firmware halves in one block
  friend bool operator==(const CodeBankShape&, const CodeBankShape&) = default;
};

struct CodeBankShapeInputs {
  bool debug = false;                   // [System] "Debug"
  int max_code_bank_block = 0;          // [System] "Max Code Bank Block"
  bool page_map = false;                // the block map's page-map flag
  bool extended_query = false;          // the controller's hardware id answers the extended query
  int fw_in_group_page_a = 0;           // [System] "FW in Group Page A"
  std::string flash_id;                 // e.g. "ec d7 98 ca 54 ff"
};

CodeBankShape choose_code_bank_shape(const CodeBankShapeInputs& inputs);

struct CodeBankPlanInputs {
  const CFlashBlockMap* block_map = nullptr;
  std::vector<unsigned> chips;  // present chips, ascending
  unsigned reference_chip = 0;
  CChipAndBlock system_entry;
  std::map<unsigned, std::uint16_t> first_table_blocks;  // chips that have one
  CodeBankShape shape;
};

struct CodeBankPlan {
  CodeBankShape shape;
  std::array<std::array<CChipAndBlock, 4>, 2> banks{};  // [copy][bank], none past the bank count
  // The blocks the budget counts: copy 0's banks, plus copy 1's unless
  // copy 1 starts on copy 0's block.
  unsigned block_count() const noexcept;
  bool copy1_shared() const noexcept { return banks[1][0] == banks[0][0]; }
};

// 0x2000002 when no chip has a block left to search.
CodeBankPlan plan_code_banks(const CodeBankPlanInputs& inputs);

}  // namespace plessa
