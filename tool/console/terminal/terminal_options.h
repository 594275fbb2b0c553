#pragma once
// The command line of `tarnbeck`: no arguments opens the window; --console
// runs the same dispatcher and jobs headless in the terminal.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "tool/console/core/port_status.h"

namespace tarnbeck {

struct TerminalOptions {
  bool console = false;
  bool help = false;
  std::string board;                                         // empty: the tool file's last board
  std::array<std::optional<std::string>, kFileSlotCount> files;  // --file N=PATH, N = 1-8
  long stop_after_devices = 0;                               // 0: no limit
  long stop_after_seconds = 0;                               // 0: no limit
  int poll_ms = 2000;                                        // dispatch interval
  bool lines = false;                                        // print rows as lines even on a terminal
};

// Parses the arguments after the program name. On a bad argument returns
// nothing and sets `error`.
std::optional<TerminalOptions> parse_options(const std::vector<std::string>& args, std::string& error);

// True when standard output is a terminal (the rows are then redrawn in place).
bool output_is_terminal();

// The text of `tarnbeck --help`.
std::string usage_text();

}  // namespace tarnbeck
