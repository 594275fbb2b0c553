#pragma once
// The free blocks of a single-plane layout: per chip, the ordered block
// numbers not yet given a role. Every block of the card system comes out of
// these lists, so no block serves twice.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <deque>

#include "cardsdk/cardsys/chip_and_block.h"
#include "cardsdk/flash/block_geometry.h"

namespace plessa {

class SinglePlanePools {
 public:
  using Blocks = std::deque<std::uint16_t>;

  SinglePlanePools() = default;
  // One list per chip, each holding every block of the device (die after
  // die across a die gap; gap numbers are no blocks). With a seed each list
  // is shuffled by one MT19937 generator seeded once, chip after chip.
  static SinglePlanePools build(const FlashBlockGeometry& geometry, std::span<const unsigned> chips,
                                std::optional<std::uint32_t> shuffle_seed);

  // The first entry of the longest list (the lower chip on a tie);
  // 0x2000005 when every list is empty.
  CChipAndBlock create_system_block();
  // The first entry of the chip's list; 0x2000006 without one.
  std::uint16_t take_user_data_block(unsigned chip);
  // Removes that block; 0x2000007 when the chip's list does not hold it.
  void take_block(unsigned chip, std::uint16_t block);

  bool has_chip(unsigned chip) const noexcept { return lists_.count(chip) != 0; }
  std::size_t free_count(unsigned chip) const noexcept;
  std::size_t free_count() const noexcept;
  const std::map<unsigned, Blocks>& lists() const noexcept { return lists_; }

 private:
  std::map<unsigned, Blocks> lists_;
};

}  // namespace plessa
