/*
 * Keeps, per chip and plane, deques of free group numbers and hands them out or removes them as
 * roles claim blocks, turning a group and plane into a device block through the shape's
 * PlaneAddressing. build fills the main lists once. The plain calls (create_system_block,
 * take_block) touch only one plane's main list. The ordered calls move the same group's copies on
 * sibling planes into partner lists, which later ordered draws serve first. balance_planes trims a
 * chip's main lists to the shortest by the same move, and failures go to layout_error calls rather
 * than return values.
 */
#include "cardsdk/cardsys/multi_plane_pools.h"

#include <algorithm>
#include <random>

#include "cardsdk/cardsys/layout_errors.h"

namespace plessa {
namespace {

// Removes only the first match; false when the group is not in the list, which callers turn into a
// layout error.
bool remove_group(MultiPlanePools::Groups& groups, std::uint16_t group) {
  auto found = std::find(groups.begin(), groups.end(), group);
  if (found == groups.end()) return false;
  groups.erase(found);
  return true;
}

// The first longest non-empty list over chips and planes in order.
template <typename Lists>
std::optional<std::pair<unsigned, std::uint32_t>> longest_list(const Lists& lists) {
  std::optional<std::pair<unsigned, std::uint32_t>> best;
  // Starting at zero means empty lists never win and the result stays empty when every list is;
  // the strict > below keeps the first of equally long lists.
  std::size_t best_length = 0;
  for (const auto& [chip, planes] : lists) {
    for (std::uint32_t plane = 0; plane < planes.size(); ++plane) {
      if (planes[plane].size() > best_length) {
        best_length = planes[plane].size();
        best = std::pair{chip, plane};
      }
    }
  }
  return best;
}

}  // namespace

MultiPlanePools MultiPlanePools::build(const FlashBlockGeometry& geometry, const MultiPlaneShape& shape,
                                       std::span<const unsigned> chips, std::optional<std::uint32_t> shuffle_seed) {
  MultiPlanePools pools;
  pools.shape_ = shape;
  // Integer division drops blocks past the last whole group of P, e.g. 1025 blocks over 2 planes
  // give 512 groups.
  const std::uint32_t groups = geometry.blocks_per_device() / shape.planes;
  Groups usable;
  pools.usable_.assign(groups, false);
  for (std::uint32_t group = 0; group < groups; ++group) {
    bool whole = true;
    for (std::uint32_t plane = 0; plane < shape.planes && whole; ++plane) {
      const std::uint32_t block = shape.addressing.block_of(group, plane);
      // A group is kept only when the block of every plane fits the 16-bit block type and exists
      // on the part.
      whole = block <= 0xFFFF && geometry.is_block(block);
    }
    if (!whole) continue;
    usable.push_back(static_cast<std::uint16_t>(group));
    pools.usable_[group] = true;
  }
  // One generator serves all chips, so with a seed each later chip gets a different but
  // reproducible order; without a seed it is never used.
  std::mt19937 generator(shuffle_seed.value_or(0));
  for (unsigned chip : chips) {
    Groups order = usable;
    if (shuffle_seed) std::shuffle(order.begin(), order.end(), generator);
    // Each plane starts with a copy of the same order, so the heads of all planes name the same
    // group until roles are drawn.
    pools.main_[chip] = PlaneLists(shape.planes, order);
    pools.partner_[chip] = PlaneLists(shape.planes);
  }
  return pools;
}

CChipAndBlock MultiPlanePools::device_block(unsigned chip, std::uint32_t plane, std::uint16_t group) const {
  return {static_cast<std::uint8_t>(chip), static_cast<std::uint16_t>(shape_.addressing.block_of(group, plane))};
}

MultiPlanePools::Groups& MultiPlanePools::main_list(unsigned chip, std::uint32_t plane) {
  auto lists = main_.find(chip);
  if (lists == main_.end() || plane >= lists->second.size()) layout_error::no_device_block();
  return lists->second[plane];
}

CChipAndBlock MultiPlanePools::create_system_block() {
  const auto longest = longest_list(main_);
  if (!longest) layout_error::no_system_block();
  Groups& groups = main_[longest->first][longest->second];
  const std::uint16_t group = groups.front();
  groups.pop_front();
  return device_block(longest->first, longest->second, group);
}

CChipAndBlock MultiPlanePools::create_ordered_system_block() {
  // Partner groups come first, so a group whose other-plane copies were set aside reaches those
  // planes before any fresh group starts.
  if (const auto partner = longest_list(partner_)) {
    Groups& groups = partner_[partner->first][partner->second];
    const std::uint16_t group = groups.front();
    groups.pop_front();
    return device_block(partner->first, partner->second, group);
  }
  const auto longest = longest_list(main_);
  if (!longest) layout_error::no_system_block();
  const unsigned chip = longest->first;
  PlaneLists& planes = main_[chip];
  // Example with P = 2 and both planes holding [5, 7]: group 5 of plane 1 moves to its partner
  // list and group 5 of plane 0 is returned, so the next call returns group 5 on plane 1.
  for (std::uint32_t plane = 1; plane < planes.size(); ++plane) {
    if (planes[plane].empty()) continue;
    partner_[chip][plane].push_back(planes[plane].front());
    planes[plane].pop_front();
  }
  // Happens only when the longest list sat on a plane above 0; the loop then moved at least one
  // head, so the recursive call is served from a partner list and recurses no further.
  if (planes[0].empty()) return create_ordered_system_block();
  const std::uint16_t group = planes[0].front();
  planes[0].pop_front();
  return device_block(chip, 0, group);
}

std::uint16_t MultiPlanePools::take_user_data_block(unsigned chip, std::uint32_t plane) {
  auto lists = main_.find(chip);
  if (lists == main_.end() || plane >= lists->second.size() || lists->second[plane].empty())
    layout_error::no_user_data_block();
  const std::uint16_t group = lists->second[plane].front();
  lists->second[plane].pop_front();
  // Only the block number is returned; the chip is the caller's own argument.
  return device_block(chip, plane, group).block;
}

void MultiPlanePools::take_block(unsigned chip, std::uint16_t block) {
  // Plain removal: the same group stays free on the other planes' main lists.
  const std::uint32_t plane = shape_.addressing.plane_of(block);
  const auto group = static_cast<std::uint16_t>(shape_.addressing.group_of(block));
  if (!remove_group(main_list(chip, plane), group)) layout_error::no_device_block();
}

void MultiPlanePools::take_ordered_block(unsigned chip, std::uint16_t block) {
  const std::uint32_t plane = shape_.addressing.plane_of(block);
  const auto group = static_cast<std::uint16_t>(shape_.addressing.group_of(block));
  auto partners = partner_.find(chip);
  if (partners == partner_.end() || plane >= partners->second.size()) layout_error::no_device_block();
  // A group set aside earlier by an ordered draw is taken from the partner list alone.
  if (remove_group(partners->second[plane], group)) return;
  // Rounds down to the first plane of the program-plane set, e.g. W = 2 and plane 3 give planes 2
  // and 3.
  const std::uint32_t first = plane / shape_.program_planes * shape_.program_planes;
  for (std::uint32_t member = first; member < first + shape_.program_planes; ++member) {
    // Every member must still hold the group; a miss on any one is reported as a missing device
    // block.
    if (!remove_group(main_list(chip, member), group)) layout_error::no_device_block();
    if (member != plane) partners->second[member].push_back(group);
  }
}

void MultiPlanePools::balance_planes() {
  for (auto& [chip, planes] : main_) {
    std::size_t shortest = planes.empty() ? 0 : planes.front().size();
    for (const Groups& groups : planes) shortest = std::min(shortest, groups.size());
    for (std::uint32_t plane = 0; plane < planes.size(); ++plane) {
      // Example: lengths 10 and 8 move the first two groups of plane 0 to its partner list,
      // leaving both at 8.
      while (planes[plane].size() > shortest) {
        partner_[chip][plane].push_back(planes[plane].front());
        planes[plane].pop_front();
      }
    }
  }
}

std::uint32_t MultiPlanePools::zone_capacity(unsigned chip, std::uint32_t held_back) const {
  auto lists = main_.find(chip);
  if (lists == main_.end() || lists->second.empty()) return 0;
  // Example: lengths 10 and 8 with 2 held back give min(8, 6) x 2 = 12; a list no longer than the
  // hold-back counts as 0.
  std::size_t smallest = SIZE_MAX;
  for (const Groups& groups : lists->second)
    smallest = std::min(smallest, groups.size() > held_back ? groups.size() - held_back : std::size_t{0});
  return static_cast<std::uint32_t>(smallest * lists->second.size());
}

bool MultiPlanePools::has_group_of(std::uint16_t block) const {
  const std::uint32_t group = shape_.addressing.group_of(block);
  // True only when the block decodes to an existing plane and to a group that build kept as whole
  // on all planes.
  return shape_.addressing.plane_of(block) < shape_.planes && group < usable_.size() && usable_[group];
}

std::size_t MultiPlanePools::main_length(unsigned chip, std::uint32_t plane) const {
  auto lists = main_.find(chip);
  // Unknown chips and planes read as empty.
  return lists == main_.end() || plane >= lists->second.size() ? 0 : lists->second[plane].size();
}

}  // namespace plessa
