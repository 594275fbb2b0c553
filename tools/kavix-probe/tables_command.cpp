#include "tools/kavix-probe/tables_command.h"

#include <charconv>
#include <cstdio>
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

namespace kavix_probe {
namespace {

using namespace plessa;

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
    if (app.get_subcommands().empty()) throw std::invalid_argument("tables takes 'write' or 'read'");
    throw std::invalid_argument(error.what());
  }
  const CLI::App& command = *app.get_subcommands().front();
  TablesOptions o;
  o.write = command.get_name() == "write";
  if (command.count("--port")) {
    unsigned number = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (error != std::errc() || end != port.data() + port.size() || number > 7)
      throw std::invalid_argument("--port takes a port number 0-7, not '" + port + "'");
    o.port = number;
  }
  if (command.count("--reader")) o.reader = reader;
  o.config_root = config_root;
  if (o.port.has_value() == o.reader.has_value()) throw std::invalid_argument("give exactly one of --port and --reader");
  return o;
}

std::string quoted(const std::wstring& text) {
  std::string out = "\"";
  for (const char c : platform::wide_to_utf8(text)) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string number_list(const std::vector<std::uint16_t>& numbers) {
  std::string out = "[";
  for (std::size_t i = 0; i < numbers.size(); ++i) out += (i ? "," : "") + std::to_string(numbers[i]);
  return out + "]";
}

// An opened, identified card with the parameter sector sent.
struct Card {
  CFlash flash;
  CMakerCmd channel{&flash};
};

void open_card(Card& card, const std::wstring& path, const std::wstring& root) {
  card.channel.set_vendor_firmware_directory(root + L"\\CardFw\\Vendor");
  if (path.find(CMorvaneDisk::kTunnelPrefix) != std::wstring::npos)
    card.channel.set_disk(std::make_unique<CMorvaneDisk>());
  else
    card.channel.set_disk(std::make_unique<CUSBDisk>());
  card.channel.disk()->open(path);
  flash_support_list().Load(root + L"\\Flash" + CFlashSupportList::kFileName);
  card.channel.GetControllerType();
  card.flash.Identify(card.channel, root + L"\\Flash", flash_support_list(), 0);
  card.channel.WriteParameterSector();
}

// A table left from an earlier write would be programmed over: erase its
// block first, as the card's open erases the blocks it writes.
void erase_old_tables(Card& card) {
  const StoredTableContents old = read_stored_tables(card.channel, card.flash);
  CFlashBlock blocks, failed;
  for (const auto& [chip, record] : old.records) blocks.add(chip, record.table_block);
  if (blocks.empty()) return;
  EraseJob job;
  job.largest_batch = static_cast<int>(card.flash.erase_batch_size());
  job.reference_maker = card.flash.reference_maker();
  job.channel = &card.channel;
  CDummyProgress progress;
  erase_blocks(job, blocks, failed, progress, nullptr);
}

std::string write_tables(Card& card) {
  erase_old_tables(card);
  const std::vector<unsigned> chips = present_chips(card.flash);
  unsigned mask = 0;
  for (const unsigned chip : chips) mask |= 1u << chip;
  if (card.channel.LoadVendorFirmware(kBadBlkForScan)) card.channel.WriteParameterSector();
  CFlashBlockMap map = CFlashBlockMap::shaped(block_geometry_of(card.flash), chips);
  scan_bad_blocks(card.channel, map, mask);
  const auto places = write_stored_tables(card.channel, card.flash, map, {}, {});
  std::string out = R"({"command":"tables write","scanned_chip_mask":)" + std::to_string(mask) + R"(,"chips":[)";
  for (std::size_t i = 0; i < places.size(); ++i) {
    const StoredTablePlace& p = places[i];
    out += (i ? "," : "") + std::string(R"({"chip":)") + std::to_string(p.chip) +
           R"(,"table_block":)" + std::to_string(p.table_block) + R"(,"build_block":)" +
           std::to_string(p.build_block) + R"(,"page":)" + std::to_string(p.page) + R"(,"candidate":)" +
           std::to_string(p.candidate) + R"(,"verify_failures":)" + std::to_string(p.verify_failures) +
           R"(,"bad_blocks":)" + number_list(map.chip(p.chip).bad_blocks()) + "}";
  }
  return out + "]}";
}

std::string read_tables(Card& card) {
  const StoredTableContents tables = read_stored_tables(card.channel, card.flash);
  std::string out = R"({"command":"tables read","missing_chip_mask":)" + std::to_string(tables.missing_mask) +
                    R"(,"chips":[)";
  bool first = true;
  for (const auto& [chip, record] : tables.records) {
    out += (first ? "" : ",") + std::string(R"({"chip":)") + std::to_string(chip) + R"(,"table_block":)" +
           std::to_string(record.table_block) + R"(,"build_block":)" + std::to_string(record.build_block) +
           R"(,"page_patterns":)" + std::to_string(record.pattern_count) + R"(,"bad_blocks":)" +
           number_list(tables.map.chip(chip).bad_blocks()) + R"(,"set_a":)" +
           number_list(tables.set_a.blocks(chip)) + R"(,"set_b":)" + number_list(tables.set_b.blocks(chip)) + "}";
    first = false;
  }
  return out + "]}";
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
  const std::string root = options.config_root.empty()
                               ? (platform::program_directory() / "TOOL_CFG" / "Kavix").string()
                               : options.config_root;
  std::wstring path;
  if (options.reader) {
    path = platform::utf8_to_wide(*options.reader);
  } else {
    const std::optional<std::wstring> soc = soc_card_path(*options.port);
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
    std::cout << R"({"error":{"code":)" << error.code() << R"(,"message":)" << quoted(error.message()) << "}}"
              << std::endl;
    return 1;
  }
}

}  // namespace kavix_probe
