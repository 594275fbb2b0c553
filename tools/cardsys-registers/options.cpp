/*
 * Turns command-line words into Options in two passes. CLI11 collects raw strings into RawOptions,
 * and parse_options then checks and converts each number itself. It fills the defaults (flash ID
 * text, timing record, 512 KiB blocks) and takes the maker code from the ID text when --maker is
 * absent. help_text builds the same CLI11 description as parse_raw, so the help lists exactly what
 * is parsed. Every user error leaves as std::invalid_argument.
 */
#include "tools/cardsys-registers/options.h"

#include <charconv>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include <CLI/CLI.hpp>

namespace cardsys_registers {
namespace {

// Accepts decimal or a 0x/0X hex prefix, and the whole remaining text must be digits. "0x1F" gives
// 31, while "", "0x", "12k", "-1" and values past 64 bits all throw.
std::uint64_t parse_number(std::string_view text, const std::string& option) {
  int base = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    text.remove_prefix(2);
    base = 16;
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
    throw std::invalid_argument("invalid value for " + option + ": '" + std::string(text) + "'");
  }
  return value;
}

// The bound check comes before the cast, so the 32-bit result never truncates; the maximum is
// inclusive ("5" for --chips fails with "at most 4").
std::uint32_t parse_bounded(std::string_view text, const std::string& option, std::uint64_t maximum) {
  const std::uint64_t value = parse_number(text, option);
  if (value > maximum) throw std::invalid_argument(option + " is at most " + std::to_string(maximum));
  return static_cast<std::uint32_t>(value);
}

// Fills out[first] through out[N-1] from whitespace-separated words, and the count must match
// exactly. Timing uses first = 1, so 17 numbers fill fields 1-17 and field 0 keeps its default.
template <std::size_t N>
void parse_list(const std::string& text, const std::string& option, std::array<std::uint32_t, N>& out,
                std::size_t first) {
  std::istringstream words(text);
  std::vector<std::string> items;
  for (std::string word; words >> word;) items.push_back(word);
  if (items.size() != N - first) {
    throw std::invalid_argument(option + " needs " + std::to_string(N - first) + " numbers");
  }
  // Each word may be decimal or 0x-hex, up to 0xFFFFFFFF.
  for (std::size_t i = 0; i < items.size(); ++i) out[first + i] = parse_bounded(items[i], option, 0xFFFFFFFFu);
}

// Rejects control characters and bytes above 0x7E, so the one-to-one widening is exact.
std::wstring widen_ascii(const std::string& text, const std::string& option) {
  std::wstring wide;
  for (unsigned char c : text) {
    if (c < 0x20 || c > 0x7E) throw std::invalid_argument(option + " must be printable ASCII");
    wide.push_back(static_cast<wchar_t>(c));
  }
  return wide;
}

// The options as the command line gives them; numbers are checked after
// parsing so their messages stay the tool's own.
struct RawOptions {
  bool help = false;
  std::vector<SettingsFile> settings;
  std::string user_bytes, block_kib, protected_blocks, flash_id, chips, maker, traits, timing;
};

const char* const kDescription =
    "Builds the card registers (CID, CSD, SCR, SD status, Ext CSD, switch function\n"
    "status, system status image, power-on-init block) offline and prints them as\n"
    "one JSON object, registers in hexadecimal.";

// Shared by parse_raw and help_text, with raw bound by reference; help_text passes a throwaway
// RawOptions.
void describe_options(CLI::App& app, RawOptions& raw) {
  app.description(kDescription);
  // Settings files merge in command-line order across both options, so each
  // one is taken as it is parsed.
  app.add_option_function<std::string>(
         "--settings", [&raw](const std::string& path) { raw.settings.push_back({path, false}); },
         "a plain card settings file (UTF-16, byte-order mark)")
      ->option_text("FILE")
      ->trigger_on_parse();
  app.add_option_function<std::string>(
         "--scrambled-settings", [&raw](const std::string& path) { raw.settings.push_back({path, true}); },
         "a scrambled one (CommCardSys.ini, StdCardSize.ini).\n"
         "Files merge in the order given; a key present in\n"
         "several keeps the earlier file's value (the card SDK\n"
         "reads CommCardSys, VendorInfo, StdCardSize, SystemBlock).")
      ->option_text("FILE")
      ->trigger_on_parse();
  // Numbers stay strings here so parse_number and parse_bounded give the messages.
  app.add_option("--user-bytes", raw.user_bytes, "user data capacity in bytes (user blocks x block size)")
      ->option_text("N");
  app.add_option("--block-kib", raw.block_kib, "logical block size in KiB (default 512)")->option_text("K");
  app.add_option("--protected-blocks", raw.protected_blocks, "blocks of the protected area (default 0)")
      ->option_text("P");
  app.add_option("--flash-id", raw.flash_id, "the part's ID text, the [Speed Class] key\n(default \"ec d7 98 ca 54 ff\")")
      ->option_text("TEXT");
  app.add_option("--chips", raw.chips, "chips detected, 1-4 (default 1)")->option_text("N");
  app.add_option("--maker", raw.maker, "maker code of the reference chip (default the ID's first byte)")
      ->option_text("HEX");
  app.add_option("--traits", raw.traits, "the part's traits words 0-28, \"W0 ... W28\" (default all 0)")
      ->option_text("LIST");
  app.add_option("--timing", raw.timing, "timing record fields 1-17, \"F1 ... F17\" (default the record's start values)")
      ->option_text("LIST");
}

RawOptions parse_raw(const std::vector<std::string>& args) {
  CLI::App app("", "cardsys-registers");
  // A path may start with "/" (a Unix path under Wine, a root-relative
  // Windows path): never read it as a Windows-style option.
  app.allow_windows_style_options(false);
  RawOptions raw;
  describe_options(app, raw);
  std::vector<std::string> reversed(args.rbegin(), args.rend());  // CLI11 takes them last first
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    raw.help = true;
  } catch (const CLI::ParseError& error) {
    throw std::invalid_argument(error.what());
  }
  return raw;
}

}  // namespace

// Entry 0 is outside --timing's fields 1-17, so it always stays 0.
std::array<std::uint32_t, 18> default_timing() { return {0, 0, 0, 1, 1, 2, 58, 47, 1, 1, 6, 1, 1, 0, 0, 50, 50, 5}; }

std::string help_text() {
  CLI::App app("", "cardsys-registers");
  // A path may start with "/" (a Unix path under Wine, a root-relative
  // Windows path): never read it as a Windows-style option.
  app.allow_windows_style_options(false);
  RawOptions raw;
  describe_options(app, raw);
  return app.help();
}

Options parse_options(const std::vector<std::string>& args) {
  const RawOptions raw = parse_raw(args);
  Options o;
  // With help set, no required-option check runs, so --help alone succeeds.
  if (raw.help) {
    o.help = true;
    return o;
  }
  o.settings = raw.settings;
  // Defaults are set first, and each is replaced below only when its option was given.
  o.inputs.flash.id_text = L"ec d7 98 ca 54 ff";
  o.inputs.flash.timing = default_timing();
  o.inputs.capacity.logical_block_kib = 512;
  if (o.settings.empty()) throw std::invalid_argument("at least one --settings file is needed");
  if (raw.user_bytes.empty()) throw std::invalid_argument("--user-bytes is needed");
  // No bound here: user_bytes takes the full 64-bit range.
  o.inputs.capacity.user_bytes = parse_number(raw.user_bytes, "--user-bytes");
  if (!raw.block_kib.empty()) o.inputs.capacity.logical_block_kib = parse_bounded(raw.block_kib, "--block-kib", 0xFFFFFFFFu);
  if (!raw.protected_blocks.empty())
    o.inputs.capacity.protected_blocks = parse_bounded(raw.protected_blocks, "--protected-blocks", 0xFFFFFFFFu);
  if (!raw.flash_id.empty()) o.inputs.flash.id_text = widen_ascii(raw.flash_id, "--flash-id");
  if (!raw.chips.empty()) {
    o.inputs.flash.chip_count = parse_bounded(raw.chips, "--chips", 4);
    // parse_bounded allows 0-4, so 0 is rejected here to make the range 1-4.
    if (o.inputs.flash.chip_count == 0) throw std::invalid_argument("--chips is at least 1");
  }
  const bool maker_given = !raw.maker.empty();
  if (maker_given) {
    std::string text = raw.maker;
    // The maker is always read as hex: "ec" and "0xEC" both give 0xEC, while "236" reads as 0x236
    // and fails the bound.
    if (!text.starts_with("0x") && !text.starts_with("0X")) text = "0x" + text;
    o.inputs.flash.maker_code = static_cast<std::uint8_t>(parse_bounded(text, "--maker", 0xFF));
  }
  if (!raw.traits.empty()) parse_list(raw.traits, "--traits", o.inputs.flash.traits, 0);
  if (!raw.timing.empty()) parse_list(raw.timing, "--timing", o.inputs.flash.timing, 1);
  // Runs after --flash-id is applied, so the derived maker follows the given ID. The default "ec
  // d7 ..." gives "0xec", which is 0xEC. If the first two characters are not hex digits, the error
  // names --flash-id.
  if (!maker_given) {
    const std::wstring& id = o.inputs.flash.id_text;
    std::string first(id.begin(), id.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(2, id.size())));
    o.inputs.flash.maker_code = static_cast<std::uint8_t>(parse_bounded("0x" + first, "--flash-id", 0xFF));
  }
  return o;
}

}  // namespace cardsys_registers
