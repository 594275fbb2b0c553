#include "tools/cardfmt/options.h"

#include <charconv>
#include <stdexcept>
#include <string_view>

namespace cardfmt {
namespace {

template <class T>
T parse_number(std::string_view text, int base, const std::string& option) {
  if (base == 16 && (text.starts_with("0x") || text.starts_with("0X"))) text.remove_prefix(2);
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size())
    throw std::invalid_argument("invalid value for " + option + ": '" + std::string(text) + "'");
  return value;
}

void check_label(const std::string& label) {
  for (unsigned char c : label)
    if (c < 0x20 || c > 0x7E) throw std::invalid_argument("the label must be printable ASCII");
}

}  // namespace

const char* const kUsage =
    "usage: cardfmt [--type 0-8] [--label TEXT] [--serial HEX] [--verify] [--sectors N] TARGET\n"
    "       cardfmt --geometry --type T --sectors N\n"
    "\n"
    "Formats TARGET, an image file or a block device (a card in a reader), with a\n"
    "master boot record and one FAT12/16, FAT32 or exFAT partition.\n"
    "\n"
    "  --type T       file system type (default 0):\n"
    "                   0  by size, SD rules: FAT12/16, FAT32 above 2 GiB, exFAT above 32 GiB\n"
    "                   1  by size, desktop rules for FAT12/16 and FAT32, SD rules for exFAT\n"
    "                   2  FAT16, desktop rules     3  FAT16 sized by the desktop FAT32 rules\n"
    "                   4  FAT12/16, SD rules       5  FAT32, SD rules\n"
    "                   6  exFAT, SD rules          7  exFAT, desktop rules\n"
    "                   8  FAT12/16, SD rules for cards with a protected area\n"
    "  --label TEXT   volume label (cut or padded to 11 characters)\n"
    "  --serial HEX   volume serial number (default: from the clock)\n"
    "  --verify       read the volume back and compare it after formatting\n"
    "  --sectors N    card size in 512-byte sectors; an image file is created or\n"
    "                 resized (sparse) to this size\n"
    "  --geometry     print the computed layout as one JSON object, write nothing\n"
    "  --help         print this help\n"
    "\n"
    "Ctrl-C stops a format or verify after the current transfer.\n";

Options parse_options(const std::vector<std::string>& args) {
  Options o;
  bool type_given = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw std::invalid_argument(a + " needs a value");
      return args[++i];
    };
    if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--geometry") {
      o.geometry_only = true;
    } else if (a == "--verify") {
      o.verify = true;
    } else if (a == "--type") {
      o.type = parse_number<int>(value(), 10, a);
      type_given = true;
    } else if (a == "--label") {
      o.label = value();
      check_label(o.label);
    } else if (a == "--serial") {
      o.serial = parse_number<std::uint32_t>(value(), 16, a);
    } else if (a == "--sectors") {
      o.sectors = parse_number<std::uint64_t>(value(), 10, a);
      if (o.sectors == 0 || o.sectors > 0xFFFFFFFFu)
        throw std::invalid_argument("--sectors must be between 1 and 4294967295");
    } else if (a.starts_with("-") && a.size() > 1) {
      throw std::invalid_argument("unknown option " + a);
    } else if (o.target.empty()) {
      o.target = a;
    } else {
      throw std::invalid_argument("only one TARGET may be given");
    }
  }
  if (o.help) return o;
  if (o.geometry_only) {
    if (!type_given || o.sectors == 0) throw std::invalid_argument("--geometry needs --type and --sectors");
    if (!o.target.empty()) throw std::invalid_argument("--geometry writes nothing and takes no TARGET");
  } else if (o.target.empty()) {
    throw std::invalid_argument("no TARGET given");
  }
  return o;
}

}  // namespace cardfmt
