#pragma once
// The figures of the capacity budget that a block layout consumes. The
// budget itself is computed elsewhere from the same counts; the layout hands
// it what it knows so far (good blocks, code bank and content-protection
// blocks, chips) and takes back these figures.

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace plessa {

// One logical zone: `type` chips take turns (1 or 2), `blocks` logical blocks.
struct LayoutZone {
  unsigned type = 1;
  std::vector<unsigned> chips;
  std::uint32_t blocks = 0;
};

struct LayoutBudget {
  std::uint32_t data_blocks = 0;        // D
  std::uint32_t random_tables = 0;      // T (at most 8)
  std::uint32_t random_tank = 0;        // RndWrT_Tank (at most 8)
  std::uint32_t seq_tank = 0;           // SeqWrT_Tank (at most 20)
  std::uint32_t reserve = 0;            // R
  std::uint32_t excess_spares = 0;      // E
  std::uint32_t protected_blocks = 0;   // ProtBlkCount
  std::uint32_t file_system_blocks = 0; // FileSysBlkCount
  std::vector<LayoutZone> zones;        // their blocks add up to D
};

struct LayoutBudgetContext {
  std::uint32_t good_blocks = 0;  // g
  std::uint32_t code_bank_blocks = 0;
  std::uint32_t content_protection_blocks = 0;
  std::uint32_t block_kib = 0;  // b
  std::vector<unsigned> chips;  // present, ascending
  // Free blocks per chip once the fixed blocks are out of the pools.
  std::map<unsigned, std::uint32_t> pool_lengths;
};

using LayoutBudgetSource = std::function<LayoutBudget(const LayoutBudgetContext&)>;

}  // namespace plessa
