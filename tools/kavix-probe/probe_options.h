#pragma once
// The command line of kavix-probe:
//   kavix-probe identify (--port N | --reader PATH) [--config-root DIR] [--tune]
//   kavix-probe scan (--port N | --reader PATH) [--config-root DIR] [--read-tables]
//   kavix-probe erase --type 1|2 (--port N | --reader PATH) [--config-root DIR] [--break-after N]

#include <optional>
#include <string>
#include <vector>

namespace kavix_probe {

enum class Command { identify, scan, erase };

struct Options {
  bool help = false;
  Command command = Command::identify;
  std::optional<unsigned> port;      // the SoC route: the Nth linked boot device
  std::optional<std::string> reader;  // the card reader route: a device path
  std::string config_root;            // empty: TOOL_CFG/Kavix beside the program
  bool tune = false;                  // identify: also read the timing and tune the oscillator
  bool read_tables = false;           // scan: read the stored tables first
  int erase_type = 0;                 // erase: 1 (good blocks) or 2 (every block)
  std::optional<unsigned> break_after;  // erase: set the break byte after N erase commands
};

// Throws std::invalid_argument with a message fit for the user.
Options parse_options(const std::vector<std::string>& args);

// The text of `kavix-probe --help`.
std::string usage_text();
// Its first lines: the commands with their options.
std::string synopsis_text();

}  // namespace kavix_probe
