/*
 * Parses kavix-probe's command line in two stages. describe_options registers identify, scan and
 * erase (plus a bare tables entry) with CLI11 and binds every value as text into one RawOptions.
 * options_from then converts and checks those texts into Options, with the program's own messages.
 * usage_text builds the same app only to render help. parse_options turns any CLI11 parse error
 * into std::invalid_argument.
 */
#include "tools/kavix-probe/probe_options.h"

#include <charconv>
#include <stdexcept>

#include <CLI/CLI.hpp>

namespace kavix_probe {
namespace {

const char* const kSynopsis =
    "usage: kavix-probe identify (--port N | --reader PATH) [--config-root DIR] [--tune]\n"
    "       kavix-probe scan (--port N | --reader PATH) [--config-root DIR] [--read-tables]\n"
    "       kavix-probe erase --type 1|2 (--port N | --reader PATH) [--config-root DIR] [--break-after N]\n"
    "       kavix-probe tables (write|read) (--port N | --reader PATH) [--config-root DIR]\n";

// Valid ports are 0 to kPorts-1, so parse_port accepts 0-7 and rejects 8.
constexpr unsigned kPorts = 8;

unsigned parse_port(const std::string& text) {
  unsigned port = 0;
  // from_chars takes plain digits only, with no sign or space. The end check refuses trailing
  // text: "3" gives 3, while "", "-1", "3x" and "8" all throw.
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
  // Zero is refused, so a break comes after at least one command. A number past unsigned's range
  // fails through from_chars' out-of-range error.
  if (error != std::errc() || end != text.data() + text.size() || count == 0) {
    throw std::invalid_argument("--break-after takes a number of commands from 1, not '" + text + "'");
  }
  return count;
}

// The options as given; values are checked after CLI11 has sorted them out,
// so that the messages stay the program's own.
struct RawOptions {
  // Bound to -h/--help on the top level and on each subcommand, so any of them sets it.
  bool help = false;
  // Kept as text. Whether an option was given is read from CLI11's count, not from these strings
  // being empty.
  std::string port, reader, config_root, erase_type, break_after;
  bool tune = false;
  bool read_tables = false;
};

// The options every command takes: where the card is and its settings.
void describe_route(CLI::App& command, RawOptions& raw) {
  // All three subcommands bind the same RawOptions fields. Only the subcommand that was parsed
  // fills them.
  command.add_option("--port", raw.port, "the card behind the Nth linked boot device (0-7), through the SoC")
      ->option_text("N");
  command.add_option("--reader", raw.reader, "the card in a card reader at PATH")->option_text("PATH");
  command.add_option("--config-root", raw.config_root,
                     "the Kavix settings (default: TOOL_CFG/Kavix beside this program)")
      ->option_text("DIR");
  command.add_flag("-h,--help", raw.help, "print this help");
}

void describe_options(CLI::App& app, RawOptions& raw) {
  // A path may start with "/" (a Unix path under Wine): never read it as a
  // Windows-style option.
  app.allow_windows_style_options(false);
  // With no name, the call drops CLI11's built-in help flag. It comes before add_flag, so the
  // -h,--help names are free for an ordinary flag into raw.help.
  app.set_help_flag();
  app.add_flag("-h,--help", raw.help, "print this help");
  // TakeLast keeps the last value of a repeated option: "--port 1 --port 2" gives 2.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  // Allows no subcommand, so a bare "--help" parses. options_from refuses a missing command unless
  // help was asked for.
  app.require_subcommand(0, 1);
  CLI::App* identify = app.add_subcommand("identify", "identify the controller and its flash");
  describe_route(*identify, raw);
  identify->add_flag("--tune", raw.tune, "also load the flash timing and tune the controller's oscillator");
  CLI::App* scan = app.add_subcommand("scan", "scan the card's bad blocks");
  describe_route(*scan, raw);
  scan->add_flag("--read-tables", raw.read_tables, "read the bad block tables stored on the card first");
  CLI::App* erase = app.add_subcommand("erase", "erase the card, then scan it");
  describe_route(*erase, raw);
  erase->add_option("--type", raw.erase_type, "1 erases the good blocks, 2 every block before the scan")
      ->option_text("1|2");
  erase->add_option("--break-after", raw.break_after,
                    "break (as an operator would) once N erase commands went out")
      ->option_text("N");
  for (CLI::App* command : {identify, scan, erase}) {
    command->set_help_flag();
    command->get_formatter()->column_width(21);
  }
  // Registered without options. usage_text leaves it out of the per-command help.
  app.add_subcommand("tables", "write or read the stored bad block tables (kavix-probe tables --help)");
}

Options options_from(const CLI::App& app, const RawOptions& raw) {
  Options options;
  options.help = raw.help;
  const auto chosen = app.get_subcommands();
  if (chosen.empty()) {
    if (options.help) return options;
    throw std::invalid_argument("a command is needed: identify, scan or erase");
  }
  const CLI::App& command = *chosen.front();
  const std::string name = command.get_name();
  // Any name other than scan or erase maps to identify.
  options.command = name == "scan" ? Command::scan : name == "erase" ? Command::erase : Command::identify;
  // The port is converted as soon as it is given, before the help return below. A malformed --port
  // therefore throws even alongside --help.
  if (command.count("--port")) options.port = parse_port(raw.port);
  if (command.count("--reader")) options.reader = raw.reader;
  options.config_root = raw.config_root;
  options.tune = raw.tune;
  options.read_tables = raw.read_tables;
  // --type and --break-after exist only on erase, so they are read only for that command.
  if (options.command == Command::erase) {
    if (command.count("--type")) options.erase_type = parse_erase_type(raw.erase_type);
    if (command.count("--break-after")) options.break_after = parse_count(raw.break_after);
  }
  // Help returns before the route and type checks, so "identify --help" needs neither --port nor
  // --reader.
  if (options.help) return options;
  // Giving both routes or neither is refused.
  if (options.port.has_value() == options.reader.has_value()) {
    throw std::invalid_argument("give exactly one of --port and --reader");
  }
  // erase_type stays 0 when --type is absent, because parse_erase_type yields only 1 or 2.
  if (options.command == Command::erase && options.erase_type == 0) {
    throw std::invalid_argument("erase needs --type 1 or --type 2");
  }
  return options;
}

}  // namespace

std::string synopsis_text() { return kSynopsis; }

// Builds a throwaway app only to render help. get_subcommands with an empty filter lists every
// subcommand whether or not it was parsed.
std::string usage_text() {
  CLI::App app("", "kavix-probe");
  RawOptions raw;
  describe_options(app, raw);
  std::string text = kSynopsis;
  for (const CLI::App* command : app.get_subcommands({}))
    if (command->get_name() != "tables") text += "\n" + command->help("kavix-probe");
  return text;
}

Options parse_options(const std::vector<std::string>& args) {
  CLI::App app("", "kavix-probe");
  RawOptions raw;
  describe_options(app, raw);
  // CLI11's vector overload of parse consumes its arguments from the back. Reversing them keeps
  // the user's order, so TakeLast sees the true last value.
  std::vector<std::string> reversed(args.rbegin(), args.rend());  // CLI11 takes them last first
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& error) {
    throw std::invalid_argument(error.what());
  }
  return options_from(app, raw);
}

}  // namespace kavix_probe
