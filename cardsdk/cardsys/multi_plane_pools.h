#pragma once
// The free blocks of a multi-plane layout: per chip and plane, the ordered
// group numbers not yet given a role (main lists), and per chip and plane the
// groups left free on one plane after the same group went to a role on
// another (partner lists; only the ordered layout fills them).

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "cardsdk/cardsys/chip_and_block.h"
#include "cardsdk/cardsys/plane_addressing.h"
#include "cardsdk/flash/block_geometry.h"

namespace plessa {

struct MultiPlaneShape {
  std::uint32_t planes = 2;          // P
  std::uint32_t program_planes = 2;  // W: planes programmed together
  PlaneAddressing addressing;
};

class MultiPlanePools {
 public:
  using Groups = std::deque<std::uint16_t>;
  using PlaneLists = std::vector<Groups>;  // [plane]

  MultiPlanePools() = default;
  // Every plane of every chip gets the groups 0 ... blocks / P - 1, but a
  // group that has no block on some plane (it falls into the die gap or past
  // the device) is left out. With a seed one MT19937 generator shuffles
  // each chip's list once and every plane of the chip gets that order.
  static MultiPlanePools build(const FlashBlockGeometry& geometry, const MultiPlaneShape& shape,
                               std::span<const unsigned> chips, std::optional<std::uint32_t> shuffle_seed);

  // The first group of the longest main list (chips, then planes in order,
  // the first on a tie); 0x2000005 when all are empty.
  CChipAndBlock create_system_block();
  // Ordered: the longest partner list first; else the chip with the longest
  // main list moves the heads of its planes 1 ... P-1 to their partner lists
  // and gives the head of its plane 0.
  CChipAndBlock create_ordered_system_block();
  // The first group of that main list as a device block; 0x2000006 without one.
  std::uint16_t take_user_data_block(unsigned chip, std::uint32_t plane);
  // Removes the block's group from its own plane's main list; 0x2000007 when absent.
  void take_block(unsigned chip, std::uint16_t block);
  // Ordered: from the partner list when it is there; else from every main
  // list of the block's program-plane set, the other planes' copies going to
  // their partner lists.
  void take_ordered_block(unsigned chip, std::uint16_t block);
  // Per chip: the surplus heads of the longer main lists move to the partner
  // lists so every main list is as short as the shortest.
  void balance_planes();

  // P x the smallest over the chip's planes of max(0, length - held back).
  std::uint32_t zone_capacity(unsigned chip, std::uint32_t held_back) const;
  std::size_t main_length(unsigned chip, std::uint32_t plane) const;
  // Whether the block's group was put in the pools at all (not so for
  // groups that reach into a die gap).
  bool has_group_of(std::uint16_t block) const;
  const std::map<unsigned, PlaneLists>& main_lists() const noexcept { return main_; }
  const std::map<unsigned, PlaneLists>& partner_lists() const noexcept { return partner_; }
  const MultiPlaneShape& shape() const noexcept { return shape_; }

 private:
  Groups& main_list(unsigned chip, std::uint32_t plane);
  CChipAndBlock device_block(unsigned chip, std::uint32_t plane, std::uint16_t group) const;

  MultiPlaneShape shape_;
  std::vector<bool> usable_;  // [group]
  std::map<unsigned, PlaneLists> main_;
  std::map<unsigned, PlaneLists> partner_;
};

}  // namespace plessa
