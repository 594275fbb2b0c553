// kavix-probe: identifies the controller and flash of a Kavix card, scans
// its bad blocks or erases it, through the card SDK's code, and prints one
// JSON object (exit 0), or the library's error code and message as
// {"error":{...}} (exit 1).
//
//   kavix-probe identify (--port N | --reader PATH) [--config-root DIR] [--tune]
//   kavix-probe scan (--port N | --reader PATH) [--config-root DIR] [--read-tables]
//   kavix-probe erase --type 1|2 (--port N | --reader PATH) [--config-root DIR] [--break-after N]
//   kavix-probe tables (write|read) ... (see tables_command.h)

#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/paths.h"
#include "tools/kavix-probe/device_paths.h"
#include "tools/kavix-probe/erase_command.h"
#include "tools/kavix-probe/probe.h"
#include "tools/kavix-probe/probe_json.h"
#include "tools/kavix-probe/probe_options.h"
#include "tools/kavix-probe/scan_command.h"
#include "tools/kavix-probe/tables_command.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "tables")
    return kavix_probe::run_tables_command(std::vector<std::string>(argv + 2, argv + argc));
  kavix_probe::Options options;
  try {
    options = kavix_probe::parse_options(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::invalid_argument& error) {
    std::cerr << "kavix-probe: " << error.what() << "\n" << kavix_probe::synopsis_text();
    return 2;
  }
  if (options.help) {
    std::cout << kavix_probe::usage_text();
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
  const std::wstring config_root = platform::utf8_to_wide(root);
  if (options.command != kavix_probe::Command::identify) {
    const kavix_probe::CommandResult result =
        options.command == kavix_probe::Command::scan
            ? kavix_probe::run_scan(path, config_root, options.read_tables)
            : kavix_probe::run_erase(path, config_root, options.erase_type, options.break_after);
    std::cout << result.json << std::endl;
    return result.exit_code;
  }
  const kavix_probe::Outcome outcome = kavix_probe::identify(path, config_root, options.tune);
  std::cout << kavix_probe::to_json(outcome) << std::endl;
  return std::holds_alternative<kavix_probe::Identification>(outcome) ? 0 : 1;
}
