// kavix-probe: identifies the controller and flash of a Kavix card through
// the card SDK's code and prints one JSON object (exit 0), or the library's
// error code and message as {"error":{...}} (exit 1).
//
//   kavix-probe identify (--port N | --reader PATH) [--config-root DIR] [--tune]
//   kavix-probe tables (write|read) ... (see tables_command.h)

#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/paths.h"
#include "tools/kavix-probe/device_paths.h"
#include "tools/kavix-probe/probe.h"
#include "tools/kavix-probe/probe_json.h"
#include "tools/kavix-probe/probe_options.h"
#include "tools/kavix-probe/tables_command.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "tables")
    return kavix_probe::run_tables_command(std::vector<std::string>(argv + 2, argv + argc));
  kavix_probe::Options options;
  try {
    options = kavix_probe::parse_options(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::invalid_argument& error) {
    std::cerr << "kavix-probe: " << error.what() << "\n" << kavix_probe::kUsage;
    return 2;
  }
  if (options.help) {
    std::cout << kavix_probe::kUsage;
    return 0;
  }
  const std::string root =
      options.config_root.empty() ? (platform::program_directory() / "TOOL_CFG" / "Kavix").string() : options.config_root;
  std::wstring path;
  if (options.reader) {
    path = platform::utf8_to_wide(*options.reader);
  } else {
    const std::optional<std::wstring> soc = kavix_probe::soc_card_path(*options.port);
    if (!soc) {
      std::cerr << "kavix-probe: no linked boot device on port " << *options.port << "\n";
      return 1;
    }
    path = *soc;
  }
  const kavix_probe::Outcome outcome = kavix_probe::identify(path, platform::utf8_to_wide(root), options.tune);
  std::cout << kavix_probe::to_json(outcome) << std::endl;
  return std::holds_alternative<kavix_probe::Identification>(outcome) ? 0 : 1;
}
