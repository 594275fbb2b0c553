// cardsys-plan: the card system a card would get, planned offline from a
// flash description, its bad blocks and the card settings of a
// configuration tree, and on request its records as files.

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cardsdk/base/error.h"
#include "tools/cardsys-plan/flash_json.h"
#include "tools/cardsys-plan/plan.h"
#include "tools/cardsys-plan/record_dump.h"

namespace {

const char* const kDescription =
    "Plans the card system offline (card registers, block layout, capacity budget\n"
    "and zones) and prints one JSON object: card type, capacity in sectors, every\n"
    "register in hex, the budget figures (g, S, D, T, R, E, L, LUT count, tanks,\n"
    "protected blocks), the zones and the blocks of every role (\"chip-block\").\n"
    "With --dump-records it also writes the records the card system step would\n"
    "write onto the card, one file each.";

struct Options {
  std::string config_root;
  std::string flash_file;
  std::string bad;
  std::string dump_directory;
};

void describe_options(CLI::App& app, Options& options) {
  app.description(kDescription);
  app.footer(std::string(cardsys_plan::kFlashJsonHelp) + cardsys_plan::kRecordFilesHelp);
  app.add_option("--config-root", options.config_root,
                 "the card SDK's configuration directory, the one holding\n"
                 "CardSystem/ (CommCardSys.ini, VendorInfo.ini, StdCardSize.ini)")
      ->option_text("DIR")
      ->required();
  app.add_option("--flash", options.flash_file, "the flash description (below)")->option_text("FILE")->required();
  app.add_option("--bad", options.bad, "blocks to treat as bad: chip position and block number")->option_text("C:B,...");
  app.add_option("--dump-records", options.dump_directory,
                 "also build the card system's records and write them as files\n"
                 "into DIR (created), listed in DIR/records.json (below)")
      ->option_text("DIR");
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
  CLI::App app("", "cardsys-plan");
  // A path may start with "/" (a Unix path under Wine, a root-relative
  // Windows path): never read it as a Windows-style option.
  app.allow_windows_style_options(false);
  Options options;
  describe_options(app, options);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return 0;
  } catch (const CLI::ParseError& error) {
    std::cerr << "cardsys-plan: " << error.what() << "\n\n" << app.help();
    return 2;
  }
  try {
    cardsys_plan::PlanRequest request;
    // The card SDK joins its file names to the root with backslashes, which
    // the host path mapping takes only after an absolute root.
    request.config_root = widen(std::filesystem::absolute(options.config_root).lexically_normal().string());
    request.flash = cardsys_plan::parse_flash_json(read_file(options.flash_file));
    request.bad_blocks = cardsys_plan::parse_bad_blocks(options.bad);
    const cardsys_plan::PlannedCard planned(std::move(request));
    const std::string plan = cardsys_plan::plan_json(planned);
    // Everything is built before anything is written or printed, so a
    // refused record leaves neither files nor a plan behind.
    if (!options.dump_directory.empty()) {
      const auto records = cardsys_plan::planned_records(planned);
      cardsys_plan::write_record_files(records, planned.request().flash.flash.page_kib() * 1024,
                                       options.dump_directory);
    }
    std::cout << plan << "\n";
    return 0;
  } catch (const std::invalid_argument& error) {
    std::cerr << "cardsys-plan: " << error.what() << "\n\n" << app.help();
    return 2;
  } catch (const plessa::CError& error) {
    std::cerr << "cardsys-plan: error " << error.code() << ": " << narrow(error.message()) << "\n";
    return 1;
  } catch (const std::exception& error) {
    std::cerr << "cardsys-plan: " << error.what() << "\n";
    return 1;
  }
}
