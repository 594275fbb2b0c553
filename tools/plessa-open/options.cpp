#include "tools/plessa-open/options.h"

#include <charconv>
#include <stdexcept>

namespace plessa_open {

const char* const kUsage =
    "usage: plessa-open --index N --path P [--config-root DIR]\n"
    "  --index N          the card library's device index (0-7)\n"
    "  --path P           the device path the library opens: \"SPEC::\\\\.\\<device link>\" for a card\n"
    "                     behind a SoC in USB boot mode, else a card reader\n"
    "  --config-root DIR  the Kavix settings (default: TOOL_CFG/Kavix beside this program)\n"
    "Loads the card library (libplessa.so) by name, opens the card the way the operator\n"
    "program does and prints {\"code\",\"message\",\"controller\",\"flash_id\"} as one JSON object.\n";

namespace {

int parse_index(const std::string& text) {
  int index = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), index);
  if (text.empty() || error != std::errc() || end != text.data() + text.size())
    throw std::invalid_argument("--index takes a number, not '" + text + "'");
  return index;
}

}  // namespace

Options parse_options(const std::vector<std::string>& args) {
  Options options;
  bool have_index = false;
  bool have_path = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw std::invalid_argument(arg + " needs a value");
      return args[++i];
    };
    if (arg == "--index") {
      options.index = parse_index(value());
      have_index = true;
    } else if (arg == "--path") {
      options.path = value();
      have_path = true;
    } else if (arg == "--config-root") {
      options.config_root = value();
    } else if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else {
      throw std::invalid_argument("unknown option '" + arg + "'");
    }
  }
  if (!options.help && !(have_index && have_path)) throw std::invalid_argument("give --index and --path");
  return options;
}

}  // namespace plessa_open
