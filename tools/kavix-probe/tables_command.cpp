#include "tools/kavix-probe/tables_command.h"

#include <charconv>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>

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
  TablesOptions o;
  if (args.empty() || (args[0] != "write" && args[0] != "read"))
    throw std::invalid_argument("tables takes 'write' or 'read'");
  o.write = args[0] == "write";
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (i + 1 >= args.size()) throw std::invalid_argument(arg + " needs a value");
    const std::string& value = args[++i];
    if (arg == "--port") {
      unsigned port = 0;
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), port);
      if (error != std::errc() || end != value.data() + value.size() || port > 7)
        throw std::invalid_argument("--port takes a port number 0-7, not '" + value + "'");
      o.port = port;
    } else if (arg == "--reader") {
      o.reader = value;
    } else if (arg == "--config-root") {
      o.config_root = value;
    } else {
      throw std::invalid_argument("unknown option '" + arg + "'");
    }
  }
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
