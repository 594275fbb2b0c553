#pragma once
// The figures of the capacity budget that a block layout consumes. The
// budget itself is computed elsewhere from the same counts; the layout hands
// it what it knows so far (good blocks, code bank and content-protection
// blocks, chips) and takes back these figures.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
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

// The budget rule of a layout: the single-plane one, the multi-plane loop
// (T lowered until the zones can be cut) or the one of fixed positions (T
// never lowered, listed write tables counted at their lengths).
enum class BudgetRule { single_plane, multi_plane, fixed_positions };

struct LayoutBudgetContext {
  std::uint32_t good_blocks = 0;  // g
  std::uint32_t code_bank_blocks = 0;
  std::uint32_t content_protection_blocks = 0;
  std::uint32_t block_kib = 0;  // b
  std::vector<unsigned> chips;  // present, ascending
  // Free blocks per chip once the fixed blocks are out of the pools.
  std::map<unsigned, std::uint32_t> pool_lengths;
  BudgetRule rule = BudgetRule::single_plane;
  // Multi-plane layouts: the free groups of each plane of each chip
  // ([chip][plane]); the zones see a chip through its shortest plane.
  std::map<unsigned, std::vector<std::uint32_t>> plane_lengths;
  // Fixed positions: the listed Random Write Table blocks per table and Seq
  // Write Table blocks, when the settings file fixes those roles.
  std::optional<std::uint32_t> fixed_random_tank;
  std::optional<std::uint32_t> fixed_seq_tank;
};

using LayoutBudgetSource = std::function<LayoutBudget(const LayoutBudgetContext&)>;

}  // namespace plessa
