/*
 * Cuts the user data count into zones by repeatedly taking blocks from the chip positions with the
 * most free blocks or, with pairing, from the lowest two positions that have any, and sizes the
 * file-system zone that is split off zone 0. The base class holds the withheld count and runs the
 * cut, and the single-plane and multi-plane subclasses only report how many blocks a position
 * offers. cut runs cut_once and, if the result mixes zone types, runs it again with one-chip zones
 * only.
 */
#include "cardsdk/cardsys/lut_zone_maker.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <tuple>

#include "cardsdk/cardsys/layout_errors.h"

namespace plessa {
namespace {

struct Candidate {
  unsigned chip = 0;
  std::uint32_t free = 0;
};

using FreeCounts = std::array<std::uint32_t, kZoneChipPositions>;

// The larger of two positions' counts, the first on a tie.
Candidate larger_of(const FreeCounts& free, unsigned first, unsigned second) {
  return free[second] > free[first] ? Candidate{second, free[second]} : Candidate{first, free[first]};
}

// With pairing both candidates offer the smallest nonzero count; they are
// the two lowest positions with blocks left (the second absent when only
// one has any).
std::pair<Candidate, std::optional<Candidate>> pairing_candidates(const FreeCounts& free) {
  // 0 stands for none found yet, since zero counts are skipped.
  std::uint32_t smallest = 0;
  std::vector<unsigned> with_blocks;
  for (unsigned chip = 0; chip < kZoneChipPositions; ++chip) {
    if (free[chip] == 0) continue;
    with_blocks.push_back(chip);
    if (smallest == 0 || free[chip] < smallest) smallest = free[chip];
  }
  if (with_blocks.empty()) return {Candidate{0, 0}, std::nullopt};
  if (with_blocks.size() == 1) return {Candidate{with_blocks[0], smallest}, std::nullopt};
  return {Candidate{with_blocks[0], smallest}, Candidate{with_blocks[1], smallest}};
}

// Works in 64 bits, so a withheld count above the length gives 0 instead of wrapping: 10 less 13
// leaves 0.
std::uint32_t left_after(std::uint32_t length, std::int64_t withheld) {
  const std::int64_t left = std::int64_t{length} - withheld;
  return left > 0 ? static_cast<std::uint32_t>(left) : 0;
}

bool all_same_type(const std::vector<LayoutZone>& zones) {
  return std::all_of(zones.begin(), zones.end(), [&](const LayoutZone& zone) { return zone.type == zones.front().type; });
}

}  // namespace

ZoneCutFlags zone_cut_flags(bool single_bus, bool mode_flag, bool single_dev_bus_used, bool ext_interleave,
                            std::size_t chips_present) {
  ZoneCutFlags flags;
  flags.single = single_bus || mode_flag || single_dev_bus_used;
  flags.pairing = ext_interleave;
  // Pairing needs single to start set; then one chip keeps single only, four chips clear both
  // flags, and two or three chips drop single so that they pair.
  if (!flags.single) {
    flags.pairing = false;
  } else if (flags.pairing) {
    if (chips_present == 1) {
      flags.pairing = false;
    } else if (chips_present == 4) {
      flags = {false, false};
    } else {
      flags.single = false;
    }
  }
  return flags;
}


std::uint64_t CLUTZoneMaker::capacity() const {
  std::uint64_t sum = 0;
  for (unsigned chip = 0; chip < kZoneChipPositions; ++chip) sum += free_count(chip);
  return sum;
}

std::vector<LayoutZone> CLUTZoneMaker::cut(std::uint32_t data_blocks, ZoneCutFlags flags) const {
  std::vector<LayoutZone> zones = cut_once(data_blocks, flags);
  // A mixed cut of one-chip and two-chip zones is redone as one-chip zones only.
  if (flags.single || all_same_type(zones)) return zones;
  flags.single = true;
  return cut_once(data_blocks, flags);
}

std::vector<LayoutZone> CLUTZoneMaker::cut_once(std::uint32_t data_blocks, ZoneCutFlags flags) const {
  FreeCounts free{};
  for (unsigned chip = 0; chip < kZoneChipPositions; ++chip) free[chip] = free_count(chip);
  std::vector<LayoutZone> zones;
  std::uint32_t remaining = data_blocks;
  while (remaining != 0 && zones.size() < kMaxCutZones) {
    Candidate x;
    std::optional<Candidate> y;
    if (flags.pairing) {
      std::tie(x, y) = pairing_candidates(free);
    } else {
      // Without pairing, x comes from positions 0 or 2 and y from 1 or 3, so every two-chip zone
      // pairs an even position with an odd one.
      x = larger_of(free, 0, 2);
      y = larger_of(free, 1, 3);
    }
    const std::uint32_t y_free = y ? y->free : 0;
    if (x.free == 0 && y_free == 0) layout_error::no_lut_zone();
    // An odd last block cannot be shared by two chips: it goes to a
    // one-chip zone rather than to an empty two-chip one.
    const std::uint32_t pair = std::min({x.free, y_free, remaining / 2});
    LayoutZone zone;
    if (!flags.single && pair != 0) {
      zone = {2, {x.chip, y->chip}, 2 * pair};
      free[x.chip] -= pair;
      free[y->chip] -= pair;
    } else {
      // The one-chip zone takes the candidate with more free blocks, x on a tie.
      const Candidate one = (y && y->free > x.free) ? *y : x;
      const std::uint32_t blocks = std::min(one.free, remaining);
      zone = {1, {one.chip}, blocks};
      free[one.chip] -= blocks;
    }
    remaining -= zone.blocks;
    zones.push_back(zone);
  }
  // Reached when eight zones were cut and blocks are still left.
  if (remaining != 0) layout_error::no_lut_zone();
  return zones;
}

CLUTZoneMaker4SP::CLUTZoneMaker4SP(std::map<unsigned, std::uint32_t> pool_lengths)
    : pool_lengths_(std::move(pool_lengths)) {}

std::uint32_t CLUTZoneMaker4SP::offered(unsigned chip, std::int64_t withheld) const {
  auto found = pool_lengths_.find(chip);
  return found == pool_lengths_.end() ? 0 : left_after(found->second, withheld);
}

CLUTZoneMaker4MP::CLUTZoneMaker4MP(std::map<unsigned, std::vector<std::uint32_t>> plane_lengths)
    : plane_lengths_(std::move(plane_lengths)) {}

std::uint32_t CLUTZoneMaker4MP::offered(unsigned chip, std::int64_t withheld) const {
  auto found = plane_lengths_.find(chip);
  if (found == plane_lengths_.end() || found->second.empty()) return 0;
  std::uint32_t shortest = UINT32_MAX;
  for (std::uint32_t length : found->second) shortest = std::min(shortest, left_after(length, withheld));
  // Every plane gives as many blocks as the shortest one has left: planes of 30 and 25 with 5
  // withheld give 2 x 20 = 40.
  return static_cast<std::uint32_t>(found->second.size()) * shortest;
}

std::uint32_t file_system_block_count(std::uint32_t data_blocks, std::uint32_t block_kib, std::uint32_t planes,
                                      unsigned zone0_type) {
  const std::uint64_t mib = std::uint64_t{data_blocks} * block_kib / 1024;
  std::uint64_t area_kib = 131073;
  // Size classes go by whole MiB; from 524288 MiB up the area stays 131073 KiB.
  if (mib < 2048) {
    area_kib = 1024;
  } else if (mib < 8192) {
    area_kib = 8193;
  } else if (mib < 32768) {
    area_kib = 12289;
  } else if (mib < 131072) {
    area_kib = 32769;
  } else if (mib <= 524287) {
    area_kib = 65537;
  }
  // For example, 4096 blocks of 1024 KiB are 4096 MiB, so the area is 8193 KiB; 2 planes and a
  // type 2 zone 0 make a 4-block unit of 4096 KiB, which rounds up to 3 units, or 12 blocks.
  const std::uint64_t unit = std::uint64_t{planes} * zone0_type;
  const std::uint64_t unit_kib = unit * block_kib;
  return static_cast<std::uint32_t>((area_kib + unit_kib - 1) / unit_kib * unit);
}

std::vector<LayoutZone> with_file_system_zone(const std::vector<LayoutZone>& zones, std::uint32_t file_system_blocks) {
  // The file-system zone must leave zone 0 at least one block.
  if (zones.empty() || file_system_blocks >= zones.front().blocks) layout_error::no_lut_zone();
  if (zones.size() + 1 > kMaxRecordedZones) layout_error::no_lut_zone();
  std::vector<LayoutZone> split;
  split.reserve(zones.size() + 1);
  LayoutZone file_system = zones.front();
  file_system.blocks = file_system_blocks;
  split.push_back(file_system);
  split.insert(split.end(), zones.begin(), zones.end());
  // split[1] is the copy of zone 0, which gives up the blocks now placed in front of it.
  split[1].blocks -= file_system_blocks;
  return split;
}

}  // namespace plessa
