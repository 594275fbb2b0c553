#pragma once
// The command line of kavix-probe:
//   kavix-probe identify (--port N | --reader PATH) [--config-root DIR] [--tune]

#include <optional>
#include <string>
#include <vector>

namespace kavix_probe {

struct Options {
  bool help = false;
  std::optional<unsigned> port;      // the SoC route: the Nth linked boot device
  std::optional<std::string> reader;  // the card reader route: a device path
  std::string config_root;            // empty: TOOL_CFG/Kavix beside the program
  bool tune = false;                  // also read the timing and tune the oscillator
};

// Throws std::invalid_argument with a message fit for the user.
Options parse_options(const std::vector<std::string>& args);

extern const char* const kUsage;

}  // namespace kavix_probe
