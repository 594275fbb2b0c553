#pragma once
// What the scan and erase subcommands print: the scanned chip mask, each
// present chip's bad blocks and table blocks, the blocks that failed to
// erase, and the command sectors sent per kind, as one JSON line:
//   {"scanned_mask":3,"map_has_defects":true,
//    "chips":[{"chip":0,"bad_blocks":[5,77],"table_blocks":[-1,0]},...],
//    "erase_type":1,"new_bad_blocks":[{"chip":1,"blocks":[40]}],
//    "commands":{"bad_mark_config":1,"erase":35,"scan":16}}
// ("erase_type" and "new_bad_blocks" only from erase).

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cardsdk/flash/bad_block_creation.h"
#include "cardsdk/flash/flash_block.h"

namespace kavix_probe {

struct BlockReport {
  unsigned scanned_mask = 0;
  plessa::SlotBadBlocks slot;
  std::vector<unsigned> chips;  // present positions
  std::optional<int> erase_type;
  plessa::CFlashBlock new_bad_blocks;
  std::map<std::string, unsigned> commands;
};

std::string block_report_json(const BlockReport& report);

// A subcommand's output line and exit status (0 done, 1 the card SDK failed).
struct CommandResult {
  std::string json;
  int exit_code = 0;
};

}  // namespace kavix_probe
