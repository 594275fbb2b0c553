#pragma once
// The command line of `tarnbeck`: no arguments opens the window; --console
// runs the same dispatcher and jobs headless in the terminal.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tool/console/core/port_status.h"
#include "tool/config/file_slots.h"

namespace tarnbeck {

struct TerminalOptions {
  bool console = false;
  bool help = false;
  std::string board;                                         // empty: the tool file's last board
  std::array<std::optional<std::string>, kMaxFiles> files;  // --file N=PATH, N = 1-8
  long stop_after_devices = 0;                               // 0: no limit
  long stop_after_seconds = 0;                               // 0: no limit
  int poll_ms = 2000;                                        // dispatch interval
  bool lines = false;                                        // print rows as lines even on a terminal
  // Stations without a display (each instead of the production line):
  bool serial_station = false;                 // --sn: numbers read from standard input
  bool allow_overwrite = false;                // --overwrite: the station's "允许覆写"
  struct SectorRead {
    std::int32_t first = 0;
    std::int32_t count = 0;
    std::string folder;
  };
  std::optional<SectorRead> read_sectors;      // --read-sectors FIRST COUNT DIR
  std::optional<std::string> load_file;        // --load FILE
  std::string load_address = "0";              // --load-addr, read as the debug dialog reads it
  std::string start_address = "0";             // --start-addr
};

// Parses the arguments after the program name. On a bad argument returns
// nothing and sets `error`.
std::optional<TerminalOptions> parse_options(const std::vector<std::string>& args, std::string& error);

// True when standard output is a terminal (the rows are then redrawn in place).
bool output_is_terminal();

// The text of `tarnbeck --help`.
std::string usage_text();

}  // namespace tarnbeck
