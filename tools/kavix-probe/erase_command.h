#pragma once
// kavix-probe erase: the erase steps of an open with its erase type: type 2
// erases every block and then scans; type 1 reads or scans the bad blocks
// and erases the good ones but the table blocks. Blocks that failed to erase
// are added to the map. With a break after N, the break byte is set once
// the N-th erase command went out, as an operator's break would.

#include <optional>
#include <string>

#include "tools/kavix-probe/block_report.h"

namespace kavix_probe {

CommandResult run_erase(const std::wstring& device_path, const std::wstring& config_root, int erase_type,
                        std::optional<unsigned> break_after);

}  // namespace kavix_probe
