#pragma once
// kavix-probe scan: the bad block creation of an open (stored tables first
// with --read-tables), printed as a block report.

#include <string>

#include "tools/kavix-probe/block_report.h"

namespace kavix_probe {

CommandResult run_scan(const std::wstring& device_path, const std::wstring& config_root, bool read_tables);

}  // namespace kavix_probe
