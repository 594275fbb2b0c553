#include "cardsdk/api/card_system_source.h"

#include <array>

#include "cardsdk/flash/bad_block_creation.h"

namespace plessa {
namespace {

// Each present chip's table blocks where the bad block step places them
// when the card offers no placement of its own.
std::array<TableBlocks, 4> table_blocks_of(CCardInfo& slot) {
  std::array<TableBlocks, 4> blocks{};
  for (unsigned chip = 0; chip < blocks.size(); ++chip)
    if (slot.chip_present(chip)) blocks[chip] = choose_table_blocks(slot.bad_block_map().chip(chip), {});
  return blocks;
}

}  // namespace

CardSystemSource card_system_source(CCardInfo& slot) {
  CardSystemSource source;
  source.flash = &slot;
  source.block_map = &slot.bad_block_map();
  source.table_blocks = table_blocks_of(slot);
  source.channel = &slot.channel();
  source.settings = &slot.settings();
  source.config_root = slot.config_root();
  // The first capability flag of the controller revision is the answer to
  // its extended query.
  source.extended_query = slot.channel().hw_id().capability_flag_a();
  return source;
}

}  // namespace plessa
