#include "cardsdk/api/card_system_source.h"

#include "cardsdk/api/card_slot.h"
#include "cardsdk/flash/bad_block_creation.h"

namespace plessa {

CardSystemSource card_system_source(CCardInfo& slot) {
  CardSystemSource source;
  source.flash = &slot;
  source.block_map = &slot.bad_block_map();
  // Where the bad block step put each chip's table and build block (read
  // from the stored tables or written after the scan).
  source.table_blocks = slot.bad_blocks().table_blocks;
  source.channel = &slot.channel();
  source.settings = &slot.settings();
  source.config_root = slot.config_root();
  // The first capability flag of the controller revision is the answer to
  // its extended query.
  source.extended_query = slot.channel().hw_id().capability_flag_a();
  source.identified = identified_flash_of(slot);
  source.controller_model = slot.channel().hw_id().model_text();
  return source;
}

}  // namespace plessa
