/*
 * Decides how many code banks the firmware takes and which blocks hold them.
 * choose_code_bank_shape picks four banks for debug or a set maximum, two for a page map or the
 * listed flash in group page A, and otherwise one packed bank. plan_code_banks then deals copy 0's
 * banks across the present chips and puts each copy 1 bank on the same chip. Every block comes
 * from one BankSearch whose per-chip cursors only move forward, so no block is handed out twice.
 */
#include "cardsdk/cardsys/code_bank_plan.h"

#include <algorithm>

#include "cardsdk/cardsys/layout_errors.h"

namespace plessa {
namespace {

constexpr std::uint32_t kFirstCodeBankCandidate = 2;
constexpr const char* kGroupPageAFlashId = "ec d7 98 ca 54 ff";

class BankSearch {
 public:
  explicit BankSearch(const CodeBankPlanInputs& inputs) : inputs_(inputs) {
    for (unsigned chip : inputs.chips) cursors_[chip] = kFirstCodeBankCandidate;
  }

  // Scans from the chip's cursor and leaves the cursor one past the block it returns. When the
  // chip runs out, the search moves to the lowest chip that still has room, and it throws once no
  // chip has any.
  CChipAndBlock next_on(unsigned chip) {
    while (true) {
      std::uint32_t& cursor = cursors_.at(chip);
      const std::uint32_t space = inputs_.block_map->chip(chip).geometry().address_space();
      for (; cursor < space; ++cursor) {
        if (usable(chip, cursor)) return {static_cast<std::uint8_t>(chip), static_cast<std::uint16_t>(cursor++)};
      }
      chip = lowest_chip_with_room();
    }
  }

 private:
  bool usable(unsigned chip, std::uint32_t block) const {
    const CBlockMapArray& map = inputs_.block_map->chip(chip);
    // A block is skipped if it is bad, lies in a die gap, is the system entry, or is this chip's
    // first table block.
    if (!map.is_good(block) || map.in_die_gap(block)) return false;
    if (inputs_.system_entry == CChipAndBlock{static_cast<std::uint8_t>(chip), static_cast<std::uint16_t>(block)})
      return false;
    auto table = inputs_.first_table_blocks.find(chip);
    return table == inputs_.first_table_blocks.end() || table->second != block;
  }

  unsigned lowest_chip_with_room() const {
    for (const auto& [chip, cursor] : cursors_) {
      if (cursor < inputs_.block_map->chip(chip).geometry().address_space()) return chip;
    }
    layout_error::no_code_bank_block();
  }

  const CodeBankPlanInputs& inputs_;
  std::map<unsigned, std::uint32_t> cursors_;
};

}  // namespace

CodeBankShape choose_code_bank_shape(const CodeBankShapeInputs& inputs) {
  if (inputs.debug || inputs.max_code_bank_block != 0) return {4, false};
  const bool group_page_a =
      !inputs.extended_query && inputs.fw_in_group_page_a != 0 && inputs.flash_id == kGroupPageAFlashId;
  if (inputs.page_map || group_page_a) return {2, false};
  return {1, true};
}

unsigned CodeBankPlan::block_count() const noexcept {
  // Two banks give 2 blocks when copy 1 starts on copy 0's first block, and 4 otherwise.
  return copy1_shared() ? shape.bank_count : 2 * shape.bank_count;
}

CodeBankPlan plan_code_banks(const CodeBankPlanInputs& inputs) {
  if (inputs.chips.empty()) layout_error::no_code_bank_block();
  CodeBankPlan plan;
  plan.shape = inputs.shape;
  BankSearch search(inputs);
  std::size_t next_chip = 0;
  for (unsigned copy = 0; copy < 2; ++copy) {
    for (unsigned bank = 0; bank < inputs.shape.bank_count; ++bank) {
      unsigned chip = inputs.reference_chip;
      // With chips {0, 1} and two banks, copy 0 puts bank 0 on chip 0 and bank 1 on chip 1, and
      // copy 1 follows the same chips. With one chip, every bank goes to the reference chip.
      if (inputs.chips.size() > 1) {
        chip = copy == 0 ? inputs.chips[next_chip++ % inputs.chips.size()] : plan.banks[0][bank].chip;
      }
      plan.banks[copy][bank] = search.next_on(chip);
    }
  }
  return plan;
}

}  // namespace plessa
