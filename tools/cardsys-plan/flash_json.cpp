/*
 * Builds a FlashPlanInput from the text of FLASH.json and a list of bad blocks from the --bad
 * text, refusing anything out of range with std::invalid_argument. parse_flash_json reads the
 * document through the strict JSON reader, refuses unknown keys, then fills the flash description
 * in a fixed order: the ID and present chips first, since table_blocks and raw_ids keys must name
 * present chips, then the geometry, whose block address space, page count and page size bound the
 * table blocks, pages and segments read after it. Keys left out take defaults derived from the
 * ones given.
 */
#include "tools/cardsys-plan/flash_json.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <set>
#include <stdexcept>

#include "cardsdk/io/card_hw_id.h"
#include "tools/cardsys-plan/json_reading.h"

namespace cardsys_plan {
namespace {

using nlohmann::json;
using JsonObject = json::object_t;
using JsonArray = json::array_t;

// Every key of FLASH.json must be one of these, so a misspelt key is refused rather than ignored;
// a new key needs an entry here as well as its reading code and a line in kFlashJsonHelp.
const char* const kKnownKeys[] = {"id",           "chips",          "reference_chip", "blocks_per_device", "dies",
                                  "pages_per_block", "page_kib",     "planes",         "single_bus",
                                  "mode_flag",    "traits",         "timing",         "table_blocks",
                                  "page_map",     "extended_query", "raw_ids",        "geometry_code",
                                  "parity_bytes", "pages",          "segments",       "controller"};

// The models the "controller" key may name, matched by their model text in controller_of.
const plessa::CardHwIdTraits* const kControllers[] = {&plessa::kKX880R0P, &plessa::kKX880R1S, &plessa::kKX883R0M,
                                                      &plessa::kKX883R1T, &plessa::kKX886R0N, &plessa::kKX886R1V};

// Copied into the timing record before any "timing" key is read; number_list then replaces entries
// 1-17 and leaves entry 0 at its start value.
constexpr std::array<std::uint32_t, 18> kStartTiming{0, 0, 0, 1, 1, 2, 58, 47, 1, 1, 6, 1, 1, 0, 0, 50, 50, 5};

// Both bounds are inclusive: with dies limited to 1-8, a 9 throws "dies must be 1-8". Callers keep
// the bounds within 0 to 0xFFFFFFFF, so the cast to 32 bits keeps the value.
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
plessa::RawFlashId id_bytes(const std::string& text, const std::string& what) {
  const std::string refusal = what + " must be six hex bytes such as \"ec d7 98 ca 54 ff\"";
  // Seventeen characters: six pairs of digits and the five blanks between them.
  if (text.size() != 17) throw std::invalid_argument(refusal);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // In "ec d7 98 ca 54 ff" the blanks sit at positions 2, 5, 8, 11 and 14, each with i % 3 == 2;
    // every other position must be a lower-case hex digit, so "EC" is refused.
    const bool blank = i % 3 == 2;
    const bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    if (blank ? c != ' ' : !digit) throw std::invalid_argument(refusal);
  }
  plessa::RawFlashId id{};
  for (std::size_t i = 0; i < id.size(); ++i)
    id[i] = static_cast<std::uint8_t>(std::stoul(text.substr(3 * i, 2), nullptr, 16));
  return id;
}

// Validates the text through id_bytes and hands back its first byte as the maker code; the text is
// widened character by character, which the check keeps to ASCII.
std::wstring id_text(const std::string& text, std::uint8_t& maker) {
  maker = id_bytes(text, "id")[0];
  return std::wstring(text.begin(), text.end());
}

// A chip position given as an object key ("0"-"3"), one of the present chips.
unsigned present_chip_key(const std::string& key, const plessa::CardFlashDescription& flash, const std::string& what) {
  unsigned chip = 0;
  // The key must be wholly a decimal number and one of the present chips, so "5" or "x" is
  // refused.
  const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), chip);
  if (error != std::errc{} || end != key.data() + key.size() ||
      std::find(flash.present_chips.begin(), flash.present_chips.end(), chip) == flash.present_chips.end())
    throw std::invalid_argument(what + " keys must be present chips");
  return chip;
}

// Distinct numbers below `limit`, at least one.
std::vector<std::uint32_t> position_list(const json& value, const std::string& what, std::uint32_t limit) {
  std::set<std::uint32_t> positions;
  const JsonArray& items = json_array(value, what);
  // The upper bound is computed in 64 bits so limit - 1 cannot wrap; callers pass pages_per_block
  // or page_kib, which read_geometry keeps at 1 or more.
  for (const json& item : items) positions.insert(bounded(item, what, 0, std::int64_t{limit} - 1));
  // The set collapses repeats, so a size below the item count means a duplicate: [3, 1, 3] gives
  // {1, 3} and is refused. The result comes back in ascending order.
  if (positions.empty() || positions.size() != items.size())
    throw std::invalid_argument(what + " must list distinct numbers 0-" + std::to_string(limit - 1));
  return {positions.begin(), positions.end()};
}

const plessa::CardHwIdTraits& controller_of(const JsonObject& object) {
  const json* named = find(object, "controller");
  // The kit's Kavix firmware is built for every model; a card is this one
  // unless told otherwise.
  if (named == nullptr) return plessa::kKX883R0M;
  const std::string& model = json_string(*named, "controller");
  for (const plessa::CardHwIdTraits* traits : kControllers) {
    if (std::wstring(model.begin(), model.end()) == traits->model_text) return *traits;
  }
  throw std::invalid_argument("controller must be a supported model such as \"KX883R0M\"");
}

// Every present chip answers the part's ID unless "raw_ids" says otherwise;
// the reference chip's answer gives the maker code.
void read_identified(const JsonObject& object, FlashPlanInput& input, const plessa::RawFlashId& part_id) {
  plessa::CardFlashDescription& flash = input.flash;
  plessa::IdentifiedFlash& identified = input.identified;
  const plessa::FlashBlockGeometry geometry = flash.geometry();
  // A given geometry_code must be 1-255; otherwise it is computed from the pages per block, the
  // block address space and the page size, so read_geometry must have run first.
  const json* code = find(object, "geometry_code");
  const unsigned geometry_code =
      code ? bounded(*code, "geometry_code", 1, 0xFF)
           : plessa::flash_geometry_code(flash.pages_per_block(), geometry.address_space(), flash.page_kib());
  // Each present chip starts out present with the part's ID and the same geometry code; raw_ids
  // then replaces the ID of the chips it names.
  for (unsigned chip : flash.present_chips) identified.chips[chip] = {true, part_id, geometry_code};
  if (const json* raw = find(object, "raw_ids")) {
    for (const auto& [key, text] : json_object(*raw, "raw_ids")) {
      const unsigned chip = present_chip_key(key, flash, "raw_ids");
      identified.chips[chip].raw_id = id_bytes(json_string(text, "raw_ids entries"), "raw_ids entries");
    }
  }
  // Replaces the maker code id_text stored earlier, so a raw_ids entry for the reference chip
  // decides the maker code.
  flash.maker_code = identified.chips[flash.reference_chip].raw_id[0];
  const json* parity = find(object, "parity_bytes");
  // Without parity_bytes the count follows traits word 17 and the page size, both set by
  // read_geometry.
  identified.ecc_parity_bytes =
      parity ? bounded(*parity, "parity_bytes", 0, 0xFF) : plessa::ecc_class_of(flash.traits[17], flash.page_kib());
}

std::vector<unsigned> chip_list(const json& value) {
  std::set<unsigned> chips;
  // Positions are limited to 0-3 and kept sorted, so the first entry, which parse_flash_json takes
  // as the default reference chip, is the lowest; a repeated position shrinks the set and is
  // refused.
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
  // The full traits list is read first so the geometry keys below overwrite words 1-4 and 6
  // whatever the list said.
  if (const json* traits = find(object, "traits")) number_list(*traits, "traits", flash.traits, 0);
  flash.traits[1] = bounded(require(object, "dies"), "dies", 1, 8);
  flash.traits[2] = bounded(require(object, "blocks_per_device"), "blocks_per_device", 1, 65536);
  flash.traits[3] = bounded(require(object, "pages_per_block"), "pages_per_block", 1, 1024);
  flash.traits[4] = bounded(require(object, "page_kib"), "page_kib", 1, 32);
  const json* planes = find(object, "planes");
  flash.traits[6] = planes ? bounded(*planes, "planes", 1, 8) : 1;
  // Word 5 follows the planes only when no traits list was given; a given list keeps its own word
  // 5.
  if (find(object, "traits") == nullptr) flash.traits[5] = flash.traits[6];
  // Checks the dies against the blocks as the block maps will.
  (void)flash.geometry();
}

void read_table_blocks(const JsonObject& object, FlashPlanInput& input) {
  const json* tables = find(object, "table_blocks");
  if (tables == nullptr) return;
  for (const auto& [key, pair] : json_object(*tables, "table_blocks")) {
    const unsigned chip = present_chip_key(key, input.flash, "table_blocks");
    const JsonArray& blocks = json_array(pair, "table_blocks entries");
    if (blocks.size() != 2) throw std::invalid_argument("table_blocks entries are [first, second]");
    // The highest block number of the address space bounds each table block; with an address space
    // of 4096 blocks that is 0-4095.
    const std::uint32_t last = input.flash.geometry().address_space() - 1;
    // null: the chip has no block for that table.
    const auto block = [last](const json& value) {
      return value.is_null() ? -1 : static_cast<int>(bounded(value, "a table block", 0, last));
    };
    input.table_blocks[chip] = {block(blocks[0]), block(blocks[1])};
  }
}

// Decimal unless the text starts with 0x or 0X, so "0x1F" and "31" both give 31; a value beyond 32
// bits or trailing text is refused. The message names --bad, the option of its only caller.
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

// Describes each key in kKnownKeys with the default parse_flash_json applies when it is left out.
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
    "                       bad block tables, null for none (default its first two good blocks)\n"
    "  \"page_map\"           the block map's page-map flag (default false)\n"
    "  \"extended_query\"     the controller answers its extended query (default: as its model does)\n"
    "What the written records carry besides the plan (used by --dump-records):\n"
    "  \"controller\"         the controller model naming the Bank Code firmware folder\n"
    "                       (default \"KX883R0M\")\n"
    "  \"raw_ids\"            optional: {\"1\": \"ec d5 14 b6 74 ff\", ...} the ID a present chip\n"
    "                       answered (default the \"id\" bytes)\n"
    "  \"geometry_code\"      the chips' geometry code (default the one of the geometry above)\n"
    "  \"parity_bytes\"       ECC parity bytes per segment (default by traits words 17 and 4)\n"
    "  \"pages\"              the pages of a block that take part (default all; leaving some\n"
    "                       out sets \"page_map\")\n"
    "  \"segments\"           the good 1 KiB segments of a page (default all)\n"
    "Example, two 2 GiB chips:\n"
    "  {\"id\": \"ec d5 14 b6 74 ff\", \"chips\": [0, 1], \"blocks_per_device\": 4096,\n"
    "   \"dies\": 1, \"pages_per_block\": 128, \"page_kib\": 4}\n";

FlashPlanInput parse_flash_json(std::string_view text) {
  const json document = parse_json_document(text, "FLASH.json");
  const JsonObject& object = json_object(document, "FLASH.json");
  // Unknown keys are refused before any value is read, so a misspelt optional key fails instead of
  // leaving its default in place.
  for (const auto& [key, value] : object) {
    if (std::find(std::begin(kKnownKeys), std::end(kKnownKeys), key) == std::end(kKnownKeys))
      throw std::invalid_argument("FLASH.json has an unknown key \"" + key + "\"");
  }
  FlashPlanInput input;
  plessa::CardFlashDescription& flash = input.flash;
  const std::string& id = json_string(require(object, "id"), "id");
  // Sets a provisional maker code; read_identified later replaces it from the reference chip's raw
  // ID.
  flash.id_text = id_text(id, flash.maker_code);
  flash.present_chips = chip_list(require(object, "chips"));
  flash.reference_chip = flash.present_chips.front();
  if (const json* reference = find(object, "reference_chip")) {
    flash.reference_chip = bounded(*reference, "reference_chip", 0, 3);
    if (std::find(flash.present_chips.begin(), flash.present_chips.end(), flash.reference_chip) == flash.present_chips.end())
      throw std::invalid_argument("reference_chip must be a present chip");
  }
  read_geometry(object, flash);
  const json* single_bus = find(object, "single_bus");
  // Without single_bus the answer is derived from the present positions by single_bus_of.
  flash.single_bus = single_bus ? json_boolean(*single_bus, "single_bus") : plessa::single_bus_of(flash.present_chips);
  if (const json* mode = find(object, "mode_flag")) flash.mode_flag = json_boolean(*mode, "mode_flag");
  flash.timing = kStartTiming;
  if (const json* timing = find(object, "timing")) number_list(*timing, "timing", flash.timing, 1);
  // Must follow read_geometry, since table block numbers are checked against its address space.
  read_table_blocks(object, input);
  // The ID text is parsed again here for its six bytes, which become every present chip's default
  // raw ID.
  read_identified(object, input, id_bytes(id, "id"));
  if (const json* pages = find(object, "pages")) input.pages = position_list(*pages, "pages", flash.pages_per_block());
  if (const json* segments = find(object, "segments"))
    input.segments = position_list(*segments, "segments", flash.page_kib());
  const json* page_map = find(object, "page_map");
  // Because position_list keeps pages distinct and below pages_per_block, fewer entries means some
  // pages are left out: with 128 pages per block and pages 0-63 given, 64 < 128 sets page_map
  // unless the key says otherwise.
  const bool pages_left_out = !input.pages.empty() && input.pages.size() < flash.pages_per_block();
  input.page_map = page_map ? json_boolean(*page_map, "page_map") : pages_left_out;
  const plessa::CardHwIdTraits& controller = controller_of(object);
  input.controller_model = controller.model_text;
  // The controller's first capability flag is its answer to the extended query.
  input.extended_query = controller.flag_a;
  if (const json* query = find(object, "extended_query")) input.extended_query = json_boolean(*query, "extended_query");
  return input;
}

// Splits at commas into chip:block pairs, each number decimal or 0x hex: "0:12,1:0x1F" gives (0,
// 12) and (1, 31). Empty text gives an empty list; an empty item, a missing colon or a trailing
// comma throws.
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
