#pragma once
// The command line of plessa-open:
//   plessa-open --index N --path P [--config-root DIR]

#include <optional>
#include <string>
#include <vector>

namespace plessa_open {

struct Options {
  bool help = false;
  int index = 0;            // the library's device index (any number: the library checks it)
  std::string path;         // as the library takes it: "SPEC::\\.\<link>" or a card reader
  std::string config_root;  // empty: TOOL_CFG/Kavix beside this program
};

// Throws std::invalid_argument with a message fit for the user.
Options parse_options(const std::vector<std::string>& args);

// The --help text: every option and what it takes.
std::string help_text();

}  // namespace plessa_open
