/*
 * Keeps per-chip deques of free block numbers and hands them out from the front: system blocks
 * from whichever chip has the most left, user data blocks from a named chip, and fixed blocks
 * removed wherever they sit. Running out, or naming a block or chip not held, raises a layout
 * error instead of returning a value.
 */
#include "cardsdk/cardsys/single_plane_pools.h"

#include <algorithm>
#include <random>

#include "cardsdk/cardsys/layout_errors.h"

namespace plessa {

SinglePlanePools SinglePlanePools::build(const FlashBlockGeometry& geometry, std::span<const unsigned> chips,
                                         std::optional<std::uint32_t> shuffle_seed) {
  SinglePlanePools pools;
  // One generator serves all chips, so each chip's order depends on the chips shuffled before it.
  std::mt19937 generator(shuffle_seed.value_or(0));
  for (unsigned chip : chips) {
    // Every chip gets the same geometry's block list.
    const auto device_blocks = geometry.device_blocks();
    Blocks blocks(device_blocks.begin(), device_blocks.end());
    if (shuffle_seed) std::shuffle(blocks.begin(), blocks.end(), generator);
    pools.lists_[chip] = std::move(blocks);
  }
  return pools;
}

CChipAndBlock SinglePlanePools::create_system_block() {
  Blocks* longest = nullptr;
  unsigned longest_chip = 0;
  for (auto& [chip, blocks] : lists_) {
    // Strict > keeps the lowest-numbered chip of equal length, since the map iterates in ascending
    // chip order.
    if (!blocks.empty() && (longest == nullptr || blocks.size() > longest->size())) {
      longest = &blocks;
      longest_chip = chip;
    }
  }
  if (longest == nullptr) layout_error::no_system_block();
  const std::uint16_t block = longest->front();
  longest->pop_front();
  return {static_cast<std::uint8_t>(longest_chip), block};
}

std::uint16_t SinglePlanePools::take_user_data_block(unsigned chip) {
  auto list = lists_.find(chip);
  if (list == lists_.end() || list->second.empty()) layout_error::no_user_data_block();
  const std::uint16_t block = list->second.front();
  list->second.pop_front();
  return block;
}

void SinglePlanePools::take_block(unsigned chip, std::uint16_t block) {
  auto list = lists_.find(chip);
  if (list == lists_.end()) layout_error::no_device_block();
  // Linear search; erasing keeps the order of the remaining blocks.
  auto found = std::find(list->second.begin(), list->second.end(), block);
  if (found == list->second.end()) layout_error::no_device_block();
  list->second.erase(found);
}

std::size_t SinglePlanePools::free_count(unsigned chip) const noexcept {
  auto list = lists_.find(chip);
  return list == lists_.end() ? 0 : list->second.size();
}

std::size_t SinglePlanePools::free_count() const noexcept {
  std::size_t count = 0;
  for (const auto& [chip, blocks] : lists_) count += blocks.size();
  return count;
}

}  // namespace plessa
