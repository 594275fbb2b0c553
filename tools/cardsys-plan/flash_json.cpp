#include "tools/cardsys-plan/flash_json.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <set>
#include <stdexcept>

#include "tools/cardsys-plan/json_reading.h"

namespace cardsys_plan {
namespace {

using nlohmann::json;
using JsonObject = json::object_t;
using JsonArray = json::array_t;

const char* const kKnownKeys[] = {"id",    "chips",  "reference_chip", "blocks_per_device", "dies",
                                  "pages_per_block", "page_kib", "planes", "single_bus", "mode_flag",
                                  "traits", "timing", "table_blocks", "page_map", "extended_query"};

constexpr std::array<std::uint32_t, 18> kStartTiming{0, 0, 0, 1, 1, 2, 58, 47, 1, 1, 6, 1, 1, 0, 0, 50, 50, 5};

std::uint32_t bounded(const json& value, const std::string& what, std::int64_t low, std::int64_t high) {
  const std::int64_t number = json_integer(value, what);
  if (number < low || number > high)
    throw std::invalid_argument(what + " must be " + std::to_string(low) + "-" + std::to_string(high));
  return static_cast<std::uint32_t>(number);
}

const json* find(const JsonObject& object, const std::string& key) {
  auto found = object.find(key);
  return found == object.end() ? nullptr : &found->second;
}

const json& require(const JsonObject& object, const std::string& key) {
  const json* value = find(object, key);
  if (value == nullptr) throw std::invalid_argument("FLASH.json needs \"" + key + "\"");
  return *value;
}

// Six bytes in two lower-case hex digits each, separated by single blanks.
std::wstring id_text(const std::string& text, std::uint8_t& maker) {
  if (text.size() != 17) throw std::invalid_argument("id must be six hex bytes such as \"ec d7 98 ca 54 ff\"");
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool blank = i % 3 == 2;
    const bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    if (blank ? c != ' ' : !digit) throw std::invalid_argument("id must be six hex bytes such as \"ec d7 98 ca 54 ff\"");
  }
  maker = static_cast<std::uint8_t>(std::stoul(text.substr(0, 2), nullptr, 16));
  return std::wstring(text.begin(), text.end());
}

std::vector<unsigned> chip_list(const json& value) {
  std::set<unsigned> chips;
  for (const json& chip : json_array(value, "chips")) chips.insert(bounded(chip, "a chip position", 0, 3));
  if (chips.empty() || chips.size() != json_array(value, "chips").size())
    throw std::invalid_argument("chips must list 1-4 distinct positions 0-3");
  return {chips.begin(), chips.end()};
}

template <std::size_t N>
void number_list(const json& value, const std::string& what, std::array<std::uint32_t, N>& out, std::size_t first) {
  const JsonArray& items = json_array(value, what);
  if (items.size() != N - first) throw std::invalid_argument(what + " needs " + std::to_string(N - first) + " numbers");
  for (std::size_t i = 0; i < items.size(); ++i) out[first + i] = bounded(items[i], what, 0, 0xFFFFFFFF);
}

void read_geometry(const JsonObject& object, plessa::CardFlashDescription& flash) {
  if (const json* traits = find(object, "traits")) number_list(*traits, "traits", flash.traits, 0);
  flash.traits[1] = bounded(require(object, "dies"), "dies", 1, 8);
  flash.traits[2] = bounded(require(object, "blocks_per_device"), "blocks_per_device", 1, 65536);
  flash.traits[3] = bounded(require(object, "pages_per_block"), "pages_per_block", 1, 1024);
  flash.traits[4] = bounded(require(object, "page_kib"), "page_kib", 1, 32);
  const json* planes = find(object, "planes");
  flash.traits[6] = planes ? bounded(*planes, "planes", 1, 8) : 1;
  if (find(object, "traits") == nullptr) flash.traits[5] = flash.traits[6];
  // Checks the dies against the blocks as the block maps will.
  (void)flash.geometry();
}

void read_table_blocks(const JsonObject& object, FlashPlanInput& input) {
  const json* tables = find(object, "table_blocks");
  if (tables == nullptr) return;
  for (const auto& [key, pair] : json_object(*tables, "table_blocks")) {
    unsigned chip = 0;
    const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), chip);
    if (error != std::errc{} || end != key.data() + key.size() ||
        std::find(input.flash.present_chips.begin(), input.flash.present_chips.end(), chip) == input.flash.present_chips.end())
      throw std::invalid_argument("table_blocks keys must be present chips");
    const JsonArray& blocks = json_array(pair, "table_blocks entries");
    if (blocks.size() != 2) throw std::invalid_argument("table_blocks entries are [first, second]");
    const std::uint32_t last = input.flash.geometry().address_space() - 1;
    input.table_blocks[chip] = {static_cast<std::uint16_t>(bounded(blocks[0], "a table block", 0, last)),
                                static_cast<std::uint16_t>(bounded(blocks[1], "a table block", 0, last))};
  }
}

std::uint32_t parse_number(std::string_view text) {
  int base = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    text.remove_prefix(2);
    base = 16;
  }
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size())
    throw std::invalid_argument("bad number '" + std::string(text) + "' in --bad");
  return value;
}

}  // namespace

const char* const kFlashJsonHelp =
    "FLASH.json describes the flash as the card would report it, one object:\n"
    "  \"id\"                 the part's ID text, six lower-case hex bytes: \"ec d7 98 ca 54 ff\"\n"
    "  \"chips\"              present chip positions 0-3, e.g. [0, 1]\n"
    "  \"reference_chip\"     the chip whose ID was read (default the first present)\n"
    "  \"blocks_per_device\"  blocks of one chip (1-65536)\n"
    "  \"dies\"               dies per chip (1-8); a block count that is no power of two\n"
    "                       with several dies leaves a gap between the dies\n"
    "  \"pages_per_block\"    pages of one block\n"
    "  \"page_kib\"           page size in KiB (1 KiB segments)\n"
    "  \"planes\"             planes of the layout, traits word 6 (default 1; 2 or more plan a multi-plane layout)\n"
    "  \"single_bus\"         chips on one device bus (default: false when chips sit at both\n"
    "                       even and odd positions)\n"
    "  \"mode_flag\"          the part's mode flag: table count and reserve by the good\n"
    "                       block count, one-chip zones (default false)\n"
    "  \"traits\"             optional: all 29 traits words 0-28 (the geometry keys above\n"
    "                       replace words 1-4 and 6)\n"
    "  \"timing\"             optional: the timing record's fields 1-17 (default its start values)\n"
    "  \"table_blocks\"       optional: {\"0\": [first, second], ...} the blocks of each chip's\n"
    "                       bad block tables (default its first two good blocks)\n"
    "  \"page_map\"           the block map's page-map flag (default false)\n"
    "  \"extended_query\"     the controller answers its extended query (default false)\n"
    "Example, two 2 GiB chips:\n"
    "  {\"id\": \"ec d5 14 b6 74 ff\", \"chips\": [0, 1], \"blocks_per_device\": 4096,\n"
    "   \"dies\": 1, \"pages_per_block\": 128, \"page_kib\": 4}\n";

FlashPlanInput parse_flash_json(std::string_view text) {
  const json document = parse_json_document(text, "FLASH.json");
  const JsonObject& object = json_object(document, "FLASH.json");
  for (const auto& [key, value] : object) {
    if (std::find(std::begin(kKnownKeys), std::end(kKnownKeys), key) == std::end(kKnownKeys))
      throw std::invalid_argument("FLASH.json has an unknown key \"" + key + "\"");
  }
  FlashPlanInput input;
  plessa::CardFlashDescription& flash = input.flash;
  flash.id_text = id_text(json_string(require(object, "id"), "id"), flash.maker_code);
  flash.present_chips = chip_list(require(object, "chips"));
  flash.reference_chip = flash.present_chips.front();
  if (const json* reference = find(object, "reference_chip")) {
    flash.reference_chip = bounded(*reference, "reference_chip", 0, 3);
    if (std::find(flash.present_chips.begin(), flash.present_chips.end(), flash.reference_chip) == flash.present_chips.end())
      throw std::invalid_argument("reference_chip must be a present chip");
  }
  read_geometry(object, flash);
  const json* single_bus = find(object, "single_bus");
  flash.single_bus = single_bus ? json_boolean(*single_bus, "single_bus") : plessa::single_bus_of(flash.present_chips);
  if (const json* mode = find(object, "mode_flag")) flash.mode_flag = json_boolean(*mode, "mode_flag");
  flash.timing = kStartTiming;
  if (const json* timing = find(object, "timing")) number_list(*timing, "timing", flash.timing, 1);
  read_table_blocks(object, input);
  if (const json* page_map = find(object, "page_map")) input.page_map = json_boolean(*page_map, "page_map");
  if (const json* query = find(object, "extended_query")) input.extended_query = json_boolean(*query, "extended_query");
  return input;
}

std::vector<std::pair<unsigned, std::uint32_t>> parse_bad_blocks(std::string_view text) {
  std::vector<std::pair<unsigned, std::uint32_t>> blocks;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    const std::size_t colon = item.find(':');
    if (colon == std::string_view::npos) throw std::invalid_argument("--bad takes C:B,... (chip:block)");
    blocks.emplace_back(parse_number(item.substr(0, colon)), parse_number(item.substr(colon + 1)));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
    if (text.empty()) throw std::invalid_argument("--bad ends with a comma");
  }
  return blocks;
}

}  // namespace cardsys_plan
