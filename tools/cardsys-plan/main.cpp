// cardsys-plan: the card system a card would get, planned offline from a
// flash description, its bad blocks and the card settings of a
// configuration tree.

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "cardsdk/base/error.h"
#include "tools/cardsys-plan/flash_json.h"
#include "tools/cardsys-plan/plan.h"

namespace {

const char* const kUsage =
    "usage: cardsys-plan --config-root DIR --flash FLASH.json [--bad C:B,...]\n"
    "\n"
    "Plans the card system offline (card registers, block layout, capacity budget\n"
    "and zones) and prints one JSON object: card type, capacity in sectors, every\n"
    "register in hex, the budget figures (g, S, D, T, R, E, L, LUT count, tanks,\n"
    "protected blocks), the zones and the blocks of every role (\"chip-block\").\n"
    "\n"
    "  --config-root DIR   the card SDK's configuration directory, the one holding\n"
    "                      CardSystem/ (CommCardSys.ini, VendorInfo.ini, StdCardSize.ini)\n"
    "  --flash FILE        the flash description (below)\n"
    "  --bad C:B,...       blocks to treat as bad: chip position and block number\n"
    "  --help              print this help\n"
    "\n";

struct Options {
  bool help = false;
  std::string config_root;
  std::string flash_file;
  std::string bad;
};

Options parse_options(const std::vector<std::string>& args) {
  Options options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      continue;
    }
    if (arg != "--config-root" && arg != "--flash" && arg != "--bad") throw std::invalid_argument("unknown option " + arg);
    if (i + 1 >= args.size()) throw std::invalid_argument(arg + " needs a value");
    const std::string& value = args[++i];
    (arg == "--config-root" ? options.config_root : arg == "--flash" ? options.flash_file : options.bad) = value;
  }
  if (!options.help && (options.config_root.empty() || options.flash_file.empty()))
    throw std::invalid_argument("--config-root and --flash are required");
  return options;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::invalid_argument("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::wstring widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::string narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Options options = parse_options(std::vector<std::string>(argv + 1, argv + argc));
    if (options.help) {
      std::cout << kUsage << cardsys_plan::kFlashJsonHelp;
      return 0;
    }
    cardsys_plan::PlanRequest request;
    // The card SDK joins its file names to the root with backslashes, which
    // the host path mapping takes only after an absolute root.
    request.config_root = widen(std::filesystem::absolute(options.config_root).lexically_normal().string());
    request.flash = cardsys_plan::parse_flash_json(read_file(options.flash_file));
    request.bad_blocks = cardsys_plan::parse_bad_blocks(options.bad);
    std::cout << cardsys_plan::plan_json(request) << "\n";
    return 0;
  } catch (const std::invalid_argument& error) {
    std::cerr << "cardsys-plan: " << error.what() << "\n\n" << kUsage;
    return 2;
  } catch (const plessa::CError& error) {
    std::cerr << "cardsys-plan: error " << error.code() << ": " << narrow(error.message()) << "\n";
    return 1;
  }
}
