#include "tools/plessa-open/options.h"

#include <charconv>
#include <stdexcept>

#include <CLI/CLI.hpp>

namespace plessa_open {
namespace {

const char* const kDescription =
    "Loads the card library (libplessa.so) by name, opens the card the way the operator\n"
    "program does and prints {\"code\",\"message\",\"controller\",\"flash_id\"} as one JSON object.";

// The index stays text until after parsing so its message is the tool's own.
struct RawOptions {
  bool help = false;
  std::string index;
  std::string path;
  std::string config_root;
};

void describe_options(CLI::App& app, RawOptions& raw) {
  app.description(kDescription);
  app.add_option("--index", raw.index, "the card library's device index (0-7)")->option_text("N")->required();
  app.add_option("--path", raw.path,
                 "the device path the library opens: \"SPEC::\\\\.\\<device link>\" for a card\n"
                 "behind a SoC in USB boot mode, else a card reader")
      ->option_text("P")
      ->required();
  app.add_option("--config-root", raw.config_root, "the Kavix settings (default: TOOL_CFG/Kavix beside this program)")
      ->option_text("DIR");
}

int parse_index(const std::string& text) {
  int index = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), index);
  if (text.empty() || error != std::errc() || end != text.data() + text.size())
    throw std::invalid_argument("--index takes a number, not '" + text + "'");
  return index;
}

}  // namespace

std::string help_text() {
  CLI::App app("", "plessa-open");
  // A path may start with "/" (a Unix path under Wine, a root-relative
  // Windows path): never read it as a Windows-style option.
  app.allow_windows_style_options(false);
  RawOptions raw;
  describe_options(app, raw);
  return app.help();
}

Options parse_options(const std::vector<std::string>& args) {
  CLI::App app("", "plessa-open");
  // A path may start with "/" (a Unix path under Wine, a root-relative
  // Windows path): never read it as a Windows-style option.
  app.allow_windows_style_options(false);
  RawOptions raw;
  describe_options(app, raw);
  std::vector<std::string> reversed(args.rbegin(), args.rend());  // CLI11 takes them last first
  Options options;
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    options.help = true;
    return options;
  } catch (const CLI::ParseError& error) {
    throw std::invalid_argument(error.what());
  }
  options.index = parse_index(raw.index);
  options.path = raw.path;
  options.config_root = raw.config_root;
  return options;
}

}  // namespace plessa_open
