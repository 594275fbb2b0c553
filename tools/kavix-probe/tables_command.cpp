/*
 * Handles the words after "tables". parse_tables_options yields a write/read choice and a route,
 * and run_tables_command resolves the route to a device path. open_card opens and identifies the
 * card, then write_tables or read_tables returns one JSON line. write_tables erases any old
 * tables, scans the present chips and writes one table per chip, while read_tables only reads them
 * back. Parse errors exit 2; a missing SoC device and a CError exit 1.
 */
#include "tools/kavix-probe/tables_command.h"

#include <charconv>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>

#include <CLI/CLI.hpp>

#include "cardsdk/base/error.h"
#include "cardsdk/base/progress.h"
#include "cardsdk/flash/bad_block_scan.h"
#include "cardsdk/flash/erase_engine.h"
#include "cardsdk/flash/flash.h"
#include "cardsdk/flash/flash_support_list.h"
#include "cardsdk/flash/stored_table_io.h"
#include "cardsdk/flash/traits_geometry.h"
#include "cardsdk/io/maker_cmd.h"
#include "cardsdk/io/morvane_disk.h"
#include "cardsdk/io/usb_disk.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "tools/kavix-probe/device_paths.h"
#include "tools/kavix-probe/json_output.h"
#include "tools/kavix-probe/probe_json.h"

namespace kavix_probe {
namespace {

using namespace plessa;

// The firmware selector passed to LoadVendorFirmware before the scan in write_tables.
constexpr int kBadBlkForScan = 2;

struct TablesOptions {
  bool write = false;
  std::optional<unsigned> port;
  std::optional<std::string> reader;
  std::string config_root;
};

TablesOptions parse_tables_options(const std::vector<std::string>& args) {
  CLI::App app("", "kavix-probe tables");
  // A path may start with "/" (a Unix path under Wine): never read it as a
  // Windows-style option.
  app.allow_windows_style_options(false);
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  std::string port, reader, config_root;
  // Both subcommands bind the same strings. require_subcommand(1) below admits exactly one
  // subcommand, so only one of them fills the strings.
  for (CLI::App* command : {app.add_subcommand("write", "write a new table per chip"),
                            app.add_subcommand("read", "read the tables back")}) {
    command->add_option("--port", port, "the card behind the Nth linked boot device (0-7)")->option_text("N");
    command->add_option("--reader", reader, "the card in a card reader at PATH")->option_text("PATH");
    command->add_option("--config-root", config_root, "the Kavix settings")->option_text("DIR");
  }
  app.require_subcommand(1);
  std::vector<std::string> reversed(args.rbegin(), args.rend());  // CLI11 takes them last first
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& error) {
    // When CLI11 fails before any subcommand is chosen (none given, or an unknown word), the
    // message names the two choices instead of CLI11's text.
    if (app.get_subcommands().empty()) throw std::invalid_argument("tables takes 'write' or 'read'");
    throw std::invalid_argument(error.what());
  }
  const CLI::App& command = *app.get_subcommands().front();
  TablesOptions o;
  o.write = command.get_name() == "write";
  if (command.count("--port")) {
    unsigned number = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
    // The same 0-7 range that probe_options enforces: "7" passes, while "8", "" and "7x" throw.
    if (error != std::errc() || end != port.data() + port.size() || number > 7)
      throw std::invalid_argument("--port takes a port number 0-7, not '" + port + "'");
    o.port = number;
  }
  if (command.count("--reader")) o.reader = reader;
  o.config_root = config_root;
  // Exactly one route: both or neither throw, and the caller prints usage and exits 2.
  if (o.port.has_value() == o.reader.has_value()) throw std::invalid_argument("give exactly one of --port and --reader");
  return o;
}

// An opened, identified card with the parameter sector sent.
struct Card {
  // Declared before channel, so it exists when channel takes its address and is destroyed after
  // channel.
  CFlash flash;
  CMakerCmd channel{&flash};
};

void open_card(Card& card, const std::wstring& path, const std::wstring& root) {
  card.channel.set_vendor_firmware_directory(root + L"\\CardFw\\Vendor");
  // A path containing the tunnel prefix is reached through CMorvaneDisk; any other path goes
  // through CUSBDisk.
  if (path.find(CMorvaneDisk::kTunnelPrefix) != std::wstring::npos)
    card.channel.set_disk(std::make_unique<CMorvaneDisk>());
  else
    card.channel.set_disk(std::make_unique<CUSBDisk>());
  card.channel.disk()->open(path);
  // The support list must be loaded before Identify, which is handed it to match the flash.
  flash_support_list().Load(root + L"\\Flash" + CFlashSupportList::kFileName);
  // The controller type is asked before Identify, and the parameter sector is written only once
  // the flash is identified.
  card.channel.GetControllerType();
  card.flash.Identify(card.channel, root + L"\\Flash", flash_support_list(), 0);
  card.channel.WriteParameterSector();
}

// A table left from an earlier write would be programmed over: erase its
// block first, as the card's open erases the blocks it writes.
void erase_old_tables(Card& card) {
  const StoredTableContents old = read_stored_tables(card.channel, card.flash);
  CFlashBlock blocks, failed;
  // Gathers the table block of each chip that still holds a record. With no records the erase is
  // skipped.
  for (const auto& [chip, record] : old.records) blocks.add(chip, record.table_block);
  if (blocks.empty()) return;
  EraseJob job;
  // The erase job takes its batch size and reference maker from the identified flash.
  job.largest_batch = static_cast<int>(card.flash.erase_batch_size());
  job.reference_maker = card.flash.reference_maker();
  job.channel = &card.channel;
  CDummyProgress progress;
  erase_blocks(job, blocks, failed, progress, nullptr);
}

std::string write_tables(Card& card) {
  // Old tables are erased first, because the new ones may be programmed into the same blocks.
  erase_old_tables(card);
  const std::vector<unsigned> chips = present_chips(card.flash);
  unsigned mask = 0;
  // One bit per present chip: chips {0,1} give mask 3, and chip 2 alone gives 4.
  for (const unsigned chip : chips) mask |= 1u << chip;
  // The parameter sector is resent only when the firmware load returns true.
  if (card.channel.LoadVendorFirmware(kBadBlkForScan)) card.channel.WriteParameterSector();
  // The map is shaped to the flash geometry and the present chips, so scan_bad_blocks fills only
  // those chips.
  CFlashBlockMap map = CFlashBlockMap::shaped(block_geometry_of(card.flash), chips);
  scan_bad_blocks(card.channel, map, mask);
  const auto places = write_stored_tables(card.channel, card.flash, map, {}, {});
  Json chip_list = Json::array();
  for (const StoredTablePlace& p : places) {
    Json entry;
    entry["chip"] = p.chip;
    entry["table_block"] = p.table_block;
    entry["build_block"] = p.build_block;
    entry["page"] = p.page;
    entry["candidate"] = p.candidate;
    entry["verify_failures"] = p.verify_failures;
    // Bad blocks come from the map just scanned, not from reading the written table back.
    entry["bad_blocks"] = map.chip(p.chip).bad_blocks();
    chip_list.push_back(std::move(entry));
  }
  Json json;
  json["command"] = "tables write";
  json["scanned_chip_mask"] = mask;
  json["chips"] = std::move(chip_list);
  return json_line(json);
}

std::string read_tables(Card& card) {
  const StoredTableContents tables = read_stored_tables(card.channel, card.flash);
  Json chip_list = Json::array();
  for (const auto& [chip, record] : tables.records) {
    Json entry;
    entry["chip"] = chip;
    entry["table_block"] = record.table_block;
    entry["build_block"] = record.build_block;
    entry["page_patterns"] = record.pattern_count;
    entry["bad_blocks"] = tables.map.chip(chip).bad_blocks();
    entry["set_a"] = tables.set_a.blocks(chip);
    entry["set_b"] = tables.set_b.blocks(chip);
    chip_list.push_back(std::move(entry));
  }
  Json json;
  json["command"] = "tables read";
  // Bit n set means chip n has no readable table.
  json["missing_chip_mask"] = tables.missing_mask;
  json["chips"] = std::move(chip_list);
  return json_line(json);
}

}  // namespace

int run_tables_command(const std::vector<std::string>& args) {
  TablesOptions options;
  try {
    options = parse_tables_options(args);
  } catch (const std::invalid_argument& error) {
    std::cerr << "kavix-probe: " << error.what() << "\n"
              << "usage: kavix-probe tables (write|read) (--port N | --reader PATH) [--config-root DIR]\n";
    return 2;
  }
  // With no --config-root, the default is TOOL_CFG/Kavix under the program's directory.
  const std::string root = options.config_root.empty()
                               ? (platform::program_directory() / "TOOL_CFG" / "Kavix").string()
                               : options.config_root;
  std::wstring path;
  if (options.reader) {
    path = platform::utf8_to_wide(*options.reader);
  } else {
    const std::optional<std::wstring> soc = soc_card_path(*options.port);
    // No device on that port: the message goes to stderr and no JSON is printed.
    if (!soc) {
      std::cerr << "kavix-probe: no linked boot device on port " << *options.port << "\n";
      return 1;
    }
    path = *soc;
  }
  try {
    Card card;
    open_card(card, path, platform::utf8_to_wide(root));
    const std::string json = options.write ? write_tables(card) : read_tables(card);
    card.channel.disk()->close();
    std::cout << json << std::endl;
    return 0;
  } catch (const CError& error) {
    std::cout << failure_json(Failure{error.code(), error.message()}) << std::endl;
    return 1;
  }
}

}  // namespace kavix_probe
