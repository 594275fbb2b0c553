#include "tools/kavix-probe/probe_options.h"

#include <charconv>
#include <stdexcept>

namespace kavix_probe {

const char* const kUsage =
    "usage: kavix-probe identify (--port N | --reader PATH) [--config-root DIR] [--tune]\n"
    "  --port N           the card behind the Nth linked boot device (0-7), through the SoC\n"
    "  --reader PATH      the card in a card reader at PATH\n"
    "  --config-root DIR  the Kavix settings (default: TOOL_CFG/Kavix beside this program)\n"
    "  --tune             also load the flash timing and tune the controller's oscillator\n";

namespace {

constexpr unsigned kPorts = 8;

unsigned parse_port(const std::string& text) {
  unsigned port = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (error != std::errc() || end != text.data() + text.size() || port >= kPorts) {
    throw std::invalid_argument("--port takes a port number 0-7, not '" + text + "'");
  }
  return port;
}

}  // namespace

Options parse_options(const std::vector<std::string>& args) {
  Options options;
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    options.help = true;
    return options;
  }
  if (args.empty() || args[0] != "identify") throw std::invalid_argument("the command is 'identify'");
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw std::invalid_argument(arg + " needs a value");
      return args[++i];
    };
    if (arg == "--port") options.port = parse_port(value());
    else if (arg == "--reader") options.reader = value();
    else if (arg == "--config-root") options.config_root = value();
    else if (arg == "--tune") options.tune = true;
    else if (arg == "--help" || arg == "-h") options.help = true;
    else throw std::invalid_argument("unknown option '" + arg + "'");
  }
  if (!options.help && options.port.has_value() == options.reader.has_value()) {
    throw std::invalid_argument("give exactly one of --port and --reader");
  }
  return options;
}

}  // namespace kavix_probe
