#include "tools/cardsys-registers/options.h"

#include <charconv>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace cardsys_registers {
namespace {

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

std::uint32_t parse_bounded(std::string_view text, const std::string& option, std::uint64_t maximum) {
  const std::uint64_t value = parse_number(text, option);
  if (value > maximum) throw std::invalid_argument(option + " is at most " + std::to_string(maximum));
  return static_cast<std::uint32_t>(value);
}

template <std::size_t N>
void parse_list(const std::string& text, const std::string& option, std::array<std::uint32_t, N>& out,
                std::size_t first) {
  std::istringstream words(text);
  std::vector<std::string> items;
  for (std::string word; words >> word;) items.push_back(word);
  if (items.size() != N - first) {
    throw std::invalid_argument(option + " needs " + std::to_string(N - first) + " numbers");
  }
  for (std::size_t i = 0; i < items.size(); ++i) out[first + i] = parse_bounded(items[i], option, 0xFFFFFFFFu);
}

std::wstring widen_ascii(const std::string& text, const std::string& option) {
  std::wstring wide;
  for (unsigned char c : text) {
    if (c < 0x20 || c > 0x7E) throw std::invalid_argument(option + " must be printable ASCII");
    wide.push_back(static_cast<wchar_t>(c));
  }
  return wide;
}

}  // namespace

const char* const kUsage =
    "usage: cardsys-registers --settings FILE [--settings FILE | --scrambled-settings FILE ...]\n"
    "                         --user-bytes N [--block-kib K] [--protected-blocks P]\n"
    "                         [--flash-id TEXT] [--chips N] [--maker HEX]\n"
    "                         [--traits \"W0 ... W28\"] [--timing \"F1 ... F17\"]\n"
    "\n"
    "Builds the card registers (CID, CSD, SCR, SD status, Ext CSD, switch function\n"
    "status, system status image, power-on-init block) offline and prints them as\n"
    "one JSON object, registers in hexadecimal.\n"
    "\n"
    "  --settings FILE            a plain card settings file (UTF-16, byte-order mark)\n"
    "  --scrambled-settings FILE  a scrambled one (CommCardSys.ini, StdCardSize.ini)\n"
    "                             Files merge in the order given; a key present in\n"
    "                             several keeps the earlier file's value (the card SDK\n"
    "                             reads CommCardSys, VendorInfo, StdCardSize, SystemBlock).\n"
    "  --user-bytes N             user data capacity in bytes (user blocks x block size)\n"
    "  --block-kib K              logical block size in KiB (default 512)\n"
    "  --protected-blocks P       blocks of the protected area (default 0)\n"
    "  --flash-id TEXT            the part's ID text, the [Speed Class] key\n"
    "                             (default \"ec d7 98 ca 54 ff\")\n"
    "  --chips N                  chips detected, 1-4 (default 1)\n"
    "  --maker HEX                maker code of the reference chip (default the ID's first byte)\n"
    "  --traits LIST              the part's traits words 0-28 (default all 0)\n"
    "  --timing LIST              timing record fields 1-17 (default the record's start values)\n"
    "  --help                     print this help\n";

std::array<std::uint32_t, 18> default_timing() { return {0, 0, 0, 1, 1, 2, 58, 47, 1, 1, 6, 1, 1, 0, 0, 50, 50, 5}; }

Options parse_options(const std::vector<std::string>& args) {
  Options o;
  o.inputs.flash.id_text = L"ec d7 98 ca 54 ff";
  o.inputs.flash.timing = default_timing();
  o.inputs.capacity.logical_block_kib = 512;
  bool user_bytes_given = false;
  bool maker_given = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw std::invalid_argument(a + " needs a value");
      return args[++i];
    };
    if (a == "--help" || a == "-h") {
      o.help = true;
      return o;
    } else if (a == "--settings") {
      o.settings.push_back({value(), false});
    } else if (a == "--scrambled-settings") {
      o.settings.push_back({value(), true});
    } else if (a == "--user-bytes") {
      o.inputs.capacity.user_bytes = parse_number(value(), a);
      user_bytes_given = true;
    } else if (a == "--block-kib") {
      o.inputs.capacity.logical_block_kib = parse_bounded(value(), a, 0xFFFFFFFFu);
    } else if (a == "--protected-blocks") {
      o.inputs.capacity.protected_blocks = parse_bounded(value(), a, 0xFFFFFFFFu);
    } else if (a == "--flash-id") {
      o.inputs.flash.id_text = widen_ascii(value(), a);
    } else if (a == "--chips") {
      o.inputs.flash.chip_count = parse_bounded(value(), a, 4);
      if (o.inputs.flash.chip_count == 0) throw std::invalid_argument("--chips is at least 1");
    } else if (a == "--maker") {
      std::string text = value();
      if (!text.starts_with("0x") && !text.starts_with("0X")) text = "0x" + text;
      o.inputs.flash.maker_code = static_cast<std::uint8_t>(parse_bounded(text, a, 0xFF));
      maker_given = true;
    } else if (a == "--traits") {
      parse_list(value(), a, o.inputs.flash.traits, 0);
    } else if (a == "--timing") {
      parse_list(value(), a, o.inputs.flash.timing, 1);
    } else {
      throw std::invalid_argument("unknown argument '" + a + "'");
    }
  }
  if (o.settings.empty()) throw std::invalid_argument("at least one --settings file is needed");
  if (!user_bytes_given) throw std::invalid_argument("--user-bytes is needed");
  if (!maker_given) {
    const std::wstring& id = o.inputs.flash.id_text;
    std::string first(id.begin(), id.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(2, id.size())));
    o.inputs.flash.maker_code = static_cast<std::uint8_t>(parse_bounded("0x" + first, "--flash-id", 0xFF));
  }
  return o;
}

}  // namespace cardsys_registers
