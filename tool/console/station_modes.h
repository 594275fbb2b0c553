#pragma once
// The serial-number station and the debug dialog's two actions for stations
// without a display (`tarnbeck --console --sn | --read-sectors | --load`).

#include <cstdio>
#include <functional>

#include "tool/console/terminal/terminal_options.h"
#include "tool/console/wiring/tool_backend.h"
#include "tool/device/discovery.h"

namespace tarnbeck {

struct StationModeContext {
  ToolBackend& backend;
  DeviceDiscovery& discovery;
  std::function<bool()> stop_requested;
  std::FILE* input = stdin;  // scanned numbers, one a line
};

// True when the options name one of the modes below.
bool is_station_mode(const TerminalOptions& options);

// Runs the mode the options name; the process exit code: 0 done, 1 the
// action failed, 2 the board setting could not be read.
int run_station_mode(const TerminalOptions& options, StationModeContext& context);

}  // namespace tarnbeck
