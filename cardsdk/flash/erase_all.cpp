/*
 * Turns an open's two erase steps into erase-engine runs. Each step lists blocks per present chip,
 * builds a job from the flash's maker and batch size, and adds the engine's failures to the
 * caller's new-bad-block set. The good-block step splits each chip's good blocks into complete
 * plane groups, erased with multi-plane commands, and single blocks, erased with single-plane
 * commands, and divides the progress range between the two runs.
 */
#include "cardsdk/flash/erase_all.h"

#include "cardsdk/base/tracer.h"
#include "cardsdk/flash/erase_engine.h"
#include "cardsdk/flash/traits_geometry.h"

namespace plessa {
namespace {

// Both steps use fallback and result reading; only the planes per command differ between runs.
EraseJob erase_all_job(CProducerCmd& channel, const CFlash& flash, int planes) {
  EraseJob job;
  job.single_block_fallback = true;
  job.wait_for_result = true;
  job.half = false;
  job.planes_per_command = planes;
  job.largest_batch = static_cast<int>(flash.erase_batch_size());
  job.reference_maker = flash.reference_maker();
  job.channel = &channel;
  return job;
}

// The engine empties its failed set; the open's set collects every run's.
void erase_into(const EraseJob& job, const CFlashBlock& blocks, CFlashBlock& new_bad_blocks, CProgress& progress,
                BreakFlag break_flag) {
  CFlashBlock failed;
  erase_blocks(job, blocks, failed, progress, break_flag);
  for (const auto& [chip, list] : failed.chips())
    for (const std::uint16_t block : list) new_bad_blocks.add(chip, block);
}

// Grouped blocks come in whole groups, so this counts multi-plane units: 12 blocks at 4 planes
// give 3.
std::size_t group_count(const CFlashBlock& grouped, int planes) { return grouped.block_count() / planes; }

}  // namespace

int erase_planes_per_command(const CFlashTraits& traits) {
  return traits.flag(trait::multi_plane_erase) ? static_cast<int>(traits.program_planes()) : 1;
}

std::vector<std::uint16_t> erase_all_block_order(const CFlashTraits& traits) {
  if (traits.program_planes() < 2) return block_geometry_of(traits).device_blocks();
  std::vector<std::uint16_t> order;
  const unsigned planes = traits.copy_back_planes();
  // With zero copy-back planes the order is empty. E.g. 8 blocks per device and 2 planes give 4
  // groups, taken as plane_block(0,0), plane_block(0,1), plane_block(1,0) and so on.
  const unsigned groups = planes == 0 ? 0 : traits.blocks_per_device() / planes;
  for (unsigned group = 0; group < groups; ++group)
    for (unsigned plane = 0; plane < planes; ++plane)
      order.push_back(static_cast<std::uint16_t>(traits.plane_block(group, plane)));
  return order;
}

PlaneGroupSplit split_into_plane_groups(const CFlashTraits& traits, const CBlockMapArray& chip, int excluded) {
  const unsigned planes = traits.program_planes();
  const auto usable = [&](unsigned block) {
    return static_cast<int>(block) != excluded && chip.is_block(block) && chip.is_good(block);
  };
  PlaneGroupSplit split;
  // One flag per group so a group is listed once however many of its good blocks are met; a group
  // index at or past the flag count counts as incomplete.
  std::vector<bool> group_taken(chip.geometry().address_space() / planes + 1, false);
  for (const std::uint16_t block : chip.good_blocks()) {
    if (static_cast<int>(block) == excluded) continue;
    const unsigned group = traits.group_of(block);
    bool complete = group < group_taken.size();
    for (unsigned plane = 0; complete && plane < planes; ++plane) {
      const unsigned member = traits.plane_block(group, plane);
      // A member outside the address space, not good, or equal to excluded breaks the group, so
      // its other good blocks all become singles.
      complete = member < chip.geometry().address_space() && usable(member);
    }
    if (!complete) {
      split.singles.push_back(block);
    } else if (!group_taken[group]) {
      group_taken[group] = true;
      for (unsigned plane = 0; plane < planes; ++plane)
        split.grouped.push_back(static_cast<std::uint16_t>(traits.plane_block(group, plane)));
    }
  }
  return split;
}

void erase_all_blocks(CProducerCmd& channel, const CFlash& flash, BreakFlag break_flag, CProgress& progress,
                      CFlashBlock& new_bad_blocks) {
  CTracer::instance().trace_text(L" Erase All Block\n");
  const std::vector<std::uint16_t> order = erase_all_block_order(flash);
  CFlashBlock blocks;
  for (const unsigned chip : present_chips(flash))
    for (const std::uint16_t block : order) blocks.add(chip, block);
  // Goodness is not checked here: every block of every present chip goes into one run.
  erase_into(erase_all_job(channel, flash, erase_planes_per_command(flash)), blocks, new_bad_blocks, progress,
             break_flag);
}

void erase_all_good_blocks(const SlotBadBlocks& slot, CProducerCmd& channel, const CFlash& flash,
                           BreakFlag break_flag, CProgress& progress, CFlashBlock& new_bad_blocks) {
  CTracer::instance().trace_text(L" Erase All Good Block\n");
  const int planes = erase_planes_per_command(flash);
  CFlashBlock grouped, singles;
  for (const unsigned chip : present_chips(flash)) {
    const CBlockMapArray& map = slot.map.chip(chip);
    // First of the chip's table-block pair, kept out of both lists; at() throws for a chip past 3.
    const int table_block = slot.table_blocks.at(chip).first;
    if (planes == 1) {
      for (const std::uint16_t block : map.good_blocks())
        if (static_cast<int>(block) != table_block) singles.add(chip, block);
      continue;
    }
    const PlaneGroupSplit split = split_into_plane_groups(flash, map, table_block);
    for (const std::uint16_t block : split.grouped) grouped.add(chip, block);
    for (const std::uint16_t block : split.singles) singles.add(chip, block);
  }
  if (planes == 1) {
    erase_into(erase_all_job(channel, flash, 1), singles, new_bad_blocks, progress, break_flag);
    return;
  }
  const std::size_t groups = group_count(grouped, planes);
  const std::size_t whole = groups + singles.block_count();
  // Progress is shared by unit count: 30 groups and 10 singles give whole 40 and group_share 75,
  // so grouped erases report from 0 up to 75 and singles in the 25 after it; with nothing to erase
  // the share is 0.
  const int group_share = whole == 0 ? 0 : static_cast<int>(groups * 100 / whole);
  progress.set_sub_range(0, group_share);
  erase_into(erase_all_job(channel, flash, planes), grouped, new_bad_blocks, progress, break_flag);
  progress.set_sub_range(group_share, 100 - group_share);
  erase_into(erase_all_job(channel, flash, 1), singles, new_bad_blocks, progress, break_flag);
}

}  // namespace plessa
