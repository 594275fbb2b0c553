#include "tools/kavix-probe/probe_options.h"

#include <charconv>
#include <stdexcept>

namespace kavix_probe {

const char* const kUsage =
    "usage: kavix-probe identify (--port N | --reader PATH) [--config-root DIR] [--tune]\n"
    "       kavix-probe scan (--port N | --reader PATH) [--config-root DIR] [--read-tables]\n"
    "       kavix-probe erase --type 1|2 (--port N | --reader PATH) [--config-root DIR] [--break-after N]\n"
    "  --port N           the card behind the Nth linked boot device (0-7), through the SoC\n"
    "  --reader PATH      the card in a card reader at PATH\n"
    "  --config-root DIR  the Kavix settings (default: TOOL_CFG/Kavix beside this program)\n"
    "  --tune             identify: also load the flash timing and tune the controller's oscillator\n"
    "  --read-tables      scan: read the bad block tables stored on the card first\n"
    "  --type 1|2         erase: 1 erases the good blocks, 2 every block before the scan\n"
    "  --break-after N    erase: break (as an operator would) once N erase commands went out\n";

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

int parse_erase_type(const std::string& text) {
  if (text == "1") return 1;
  if (text == "2") return 2;
  throw std::invalid_argument("--type takes 1 (good blocks) or 2 (every block), not '" + text + "'");
}

unsigned parse_count(const std::string& text) {
  unsigned count = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  if (error != std::errc() || end != text.data() + text.size() || count == 0) {
    throw std::invalid_argument("--break-after takes a number of commands from 1, not '" + text + "'");
  }
  return count;
}

}  // namespace

Options parse_options(const std::vector<std::string>& args) {
  Options options;
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    options.help = true;
    return options;
  }
  if (args.empty()) throw std::invalid_argument("a command is needed: identify, scan or erase");
  if (args[0] == "identify") options.command = Command::identify;
  else if (args[0] == "scan") options.command = Command::scan;
  else if (args[0] == "erase") options.command = Command::erase;
  else throw std::invalid_argument("unknown command '" + args[0] + "' (identify, scan or erase)");
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw std::invalid_argument(arg + " needs a value");
      return args[++i];
    };
    if (arg == "--port") options.port = parse_port(value());
    else if (arg == "--reader") options.reader = value();
    else if (arg == "--config-root") options.config_root = value();
    else if (arg == "--tune" && options.command == Command::identify) options.tune = true;
    else if (arg == "--read-tables" && options.command == Command::scan) options.read_tables = true;
    else if (arg == "--type" && options.command == Command::erase) options.erase_type = parse_erase_type(value());
    else if (arg == "--break-after" && options.command == Command::erase) options.break_after = parse_count(value());
    else if (arg == "--help" || arg == "-h") options.help = true;
    else throw std::invalid_argument("unknown option '" + arg + "'");
  }
  if (!options.help && options.port.has_value() == options.reader.has_value()) {
    throw std::invalid_argument("give exactly one of --port and --reader");
  }
  if (!options.help && options.command == Command::erase && options.erase_type == 0) {
    throw std::invalid_argument("erase needs --type 1 or --type 2");
  }
  return options;
}

}  // namespace kavix_probe
