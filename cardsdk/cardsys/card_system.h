#pragma once
// The whole card system of one open operation, planned before anything is
// written: the block layout with its capacity budget and zones, then every
// register and image the controller firmware serves the host, in the order
// each depends on the one before.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cardsdk/cardsys/capacity_budget.h"
#include "cardsdk/cardsys/card_flash_description.h"
#include "cardsdk/cardsys/card_registers.h"
#include "cardsdk/cardsys/system_block.h"
#include "cardsdk/flash/flash_block_map.h"
#include "cardsdk/io/producer_cmd.h"
#include "cardsdk/settings/ini_file.h"

namespace plessa {

// What a card system is built from. The channel is what the records are
// later written through; planning alone never uses it, so it may be null.
struct CardSystemContext {
  const CardFlashDescription* flash = nullptr;
  const CFlashBlockMap* block_map = nullptr;  // one map per present chip
  // The blocks holding each chip's bad block tables.
  std::map<unsigned, std::uint16_t> first_table_blocks;
  std::map<unsigned, std::uint16_t> second_table_blocks;
  bool page_map = false;        // the block map's page-map flag
  bool extended_query = false;  // the controller's hardware id answers its extended query
  // Sizes of the media key block pieces, when content protection is on.
  std::vector<std::uint32_t> key_piece_bytes;
  CProducerCmd* channel = nullptr;
  CIniFile* settings = nullptr;  // the merged card settings
  std::wstring config_root;      // the card SDK's configuration directory
  std::function<std::uint32_t()> tick_count;  // seeds the pool shuffle when asked to
};

class CCardSystem {
 public:
  // Reads the debug flag, creates the block layout (which runs the budget
  // and the zones), then builds the registers from the capacity it decided.
  // Layouts other than the single-plane one are not available: CError
  // 0x2000003 naming the layout.
  explicit CCardSystem(const CardSystemContext& context);
  CCardSystem(const CCardSystem&) = delete;
  CCardSystem& operator=(const CCardSystem&) = delete;

  bool debug() const noexcept { return debug_; }
  const CSystemBlock& system_block() const noexcept { return *system_block_; }
  const CapacityBudget& budget() const noexcept { return budget_; }
  const CardRegisters& registers() const noexcept { return registers_; }
  const CardRegisterInputs& register_inputs() const noexcept { return register_inputs_; }
  CProducerCmd* channel() const noexcept { return channel_; }
  const std::wstring& config_root() const noexcept { return config_root_; }

 private:
  void create_system_block(const CardSystemContext& context);
  void build_registers(const CardSystemContext& context);

  bool debug_ = false;
  CProducerCmd* channel_ = nullptr;
  std::wstring config_root_;
  std::unique_ptr<CSystemBlock> system_block_;
  CapacityBudget budget_;
  CardRegisterInputs register_inputs_;
  CardRegisters registers_;
};

}  // namespace plessa
