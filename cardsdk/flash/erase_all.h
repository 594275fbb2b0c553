#pragma once
// The two erase steps of an open: every block of every present chip (erase
// type 2), or every good block but each chip's first table block (erase
// type 1). With multi-plane erase the blocks go in plane groups; blocks that
// fail to erase are added to the open's new-bad-block set.

#include <cstdint>
#include <vector>

#include "cardsdk/base/break_flag.h"
#include "cardsdk/base/progress.h"
#include "cardsdk/flash/bad_block_creation.h"
#include "cardsdk/flash/flash.h"
#include "cardsdk/flash/flash_block.h"
#include "cardsdk/io/producer_cmd.h"

namespace plessa {

// Blocks per erase command: the program planes with multi-plane erase, else 1.
int erase_planes_per_command(const CFlashTraits& traits);

// The order "erase all" takes a chip's blocks in: plane-interleaved with two
// or more program planes (group by group, planes 0 to copy-back planes - 1),
// else die after die, else 0 up to the block count.
std::vector<std::uint16_t> erase_all_block_order(const CFlashTraits& traits);

// A chip's good blocks but `excluded` split for multi-plane erase: complete
// groups (every plane's block of the group good and none excluded), listed
// group by group in plane order, and the single good blocks of the other
// groups.
struct PlaneGroupSplit {
  std::vector<std::uint16_t> grouped;
  std::vector<std::uint16_t> singles;
};
PlaneGroupSplit split_into_plane_groups(const CFlashTraits& traits, const CBlockMapArray& chip, int excluded);

void erase_all_blocks(CProducerCmd& channel, const CFlash& flash, BreakFlag break_flag, CProgress& progress,
                      CFlashBlock& new_bad_blocks);

void erase_all_good_blocks(const SlotBadBlocks& slot, CProducerCmd& channel, const CFlash& flash,
                           BreakFlag break_flag, CProgress& progress, CFlashBlock& new_bad_blocks);

}  // namespace plessa
