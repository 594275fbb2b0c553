// plessa-open: opens a Kavix card through the card library exactly as the
// operator program calls it, and prints the library's result as one JSON
// object. Exit 0 when the library reported code 0, 1 when it reported a
// failure, 2 for a bad command line or a library that cannot be loaded.
//
//   plessa-open --index N --path P [--config-root DIR]

#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "tools/plessa-open/card_run.h"
#include "tools/plessa-open/options.h"
#include "tools/plessa-open/result_json.h"

namespace {

// The library computes its settings root once, when it is loaded; it takes
// another root from the environment.
void point_library_at(const std::string& config_root) {
  if (config_root.empty()) return;
#if defined(_WIN32)
  _putenv_s("PLESSA_CONFIG_ROOT", config_root.c_str());
#else
  ::setenv("PLESSA_CONFIG_ROOT", config_root.c_str(), 1);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  plessa_open::Options options;
  try {
    options = plessa_open::parse_options(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::invalid_argument& error) {
    std::cerr << "plessa-open: " << error.what() << "\n" << plessa_open::help_text();
    return 2;
  }
  if (options.help) {
    std::cout << plessa_open::help_text();
    return 0;
  }
  point_library_at(options.config_root);
  std::string error;
  const auto run = plessa_open::run_card_opening(options.index, platform::utf8_to_wide(options.path), error);
  if (!run) {
    std::cerr << "plessa-open: " << error << "\n";
    return 2;
  }
  std::cout << plessa_open::to_json(*run) << std::endl;
  return run->code == 0 ? 0 : 1;
}
