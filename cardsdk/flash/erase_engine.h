#pragma once
// The erase engine: erases a set of blocks with the controller's erase
// command (0x08 under the UniAccess program), several blocks per chip in
// one command. The batch adapts so that one command takes about 0.8 s; each
// command answers one result sector, and blocks whose result is not zero go
// into the failed set. A command that fails as a whole is retried block by
// block under the single-block program when the job allows it.

#include <cstdint>

#include "cardsdk/base/break_flag.h"
#include "cardsdk/base/progress.h"
#include "cardsdk/flash/flash_block.h"
#include "cardsdk/io/producer_cmd.h"

namespace plessa {

struct EraseJob {
  bool single_block_fallback = true;  // mode flag
  bool wait_for_result = true;
  bool half = false;
  int planes_per_command = 1;
  int largest_batch = 60;
  std::uint8_t reference_maker = 0;  // sets the controller's busy-wait setting
  CProducerCmd* channel = nullptr;
};

// The batch after a command of n blocks per chip that took `seconds`: aimed
// at 0.8 s, between the planes per command and the largest batch; a command
// of no measurable time allows the largest batch.
int erase_batch_after(const EraseJob& job, int n, double seconds);

// The failed set is emptied first. A break flag that is set after a command
// ends the run with CError 0x9000000 "[Error] : User break.".
void erase_blocks(const EraseJob& job, const CFlashBlock& blocks, CFlashBlock& failed, CProgress& progress,
                  BreakFlag break_flag);

}  // namespace plessa
