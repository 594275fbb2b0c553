/*
 * Turns cardfmt's argument list into Options in two passes: describe_options registers every
 * option with CLI11 as raw text in RawOptions, CLI11 parses, and parse_options then converts the
 * numbers, checks the label and takes the single TARGET from CLI11's leftover arguments, with
 * messages of its own. help_text builds the same CLI11 app only to render its help, so parsing and
 * help share one description of the options. Every failure reaches the caller as
 * std::invalid_argument.
 */
#include "tools/cardfmt/options.h"

#include <charconv>
#include <stdexcept>
#include <string_view>

#include <CLI/CLI.hpp>

namespace cardfmt {
namespace {

// Converts the whole text or throws. With base 16 an optional 0x or 0X is dropped first, so
// "--serial 0x1A2B" and "--serial 1A2B" both give 0x1A2B. A value too big for T makes from_chars
// fail, and trailing characters leave end short of the text's end, as with "12ab" for --sectors.
template <class T>
T parse_number(std::string_view text, int base, const std::string& option) {
  if (base == 16 && (text.starts_with("0x") || text.starts_with("0X"))) text.remove_prefix(2);
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size())
    throw std::invalid_argument("invalid value for " + option + ": '" + std::string(text) + "'");
  return value;
}

// Tests bytes as unsigned char, so any byte at or above 0x80, such as part of a UTF-8 sequence,
// falls outside 0x20-0x7E and is refused; an empty label passes.
void check_label(const std::string& label) {
  for (unsigned char c : label)
    if (c < 0x20 || c > 0x7E) throw std::invalid_argument("the label must be printable ASCII");
}

}  // namespace

// Printed before the option list of --help.
const char* const kSynopsis =
    "usage: cardfmt [--type 0-8] [--label TEXT] [--serial HEX] [--verify] [--sectors N] TARGET\n"
    "       cardfmt --geometry --type T --sectors N\n"
    "\n";

const char* const kDescription =
    "Formats TARGET, an image file or a block device (a card in a reader), with a\n"
    "master boot record and one FAT12/16, FAT32 or exFAT partition.";

const char* const kTypes =
    "file system type (default 0):\n"
    "  0  by size, SD rules: FAT12/16, FAT32 above 2 GiB, exFAT above 32 GiB\n"
    "  1  by size, desktop rules for FAT12/16 and FAT32, SD rules for exFAT\n"
    "  2  FAT16, desktop rules     3  FAT16 sized by the desktop FAT32 rules\n"
    "  4  FAT12/16, SD rules       5  FAT32, SD rules\n"
    "  6  exFAT, SD rules          7  exFAT, desktop rules\n"
    "  8  FAT12/16, SD rules for cards with a protected area";

namespace {

// The options as given; numbers and the target are checked after parsing so
// the messages stay the tool's own.
struct RawOptions {
  bool help = false;
  bool geometry_only = false;
  bool verify = false;
  std::string type, label, serial, sectors;
};

void describe_options(CLI::App& app, RawOptions& raw) {
  app.description(kDescription);
  app.footer("Ctrl-C stops a format or verify after the current transfer.");
  // Called with no arguments this removes CLI11's own help flag, which would end the parse by
  // throwing, so -h and --help can be added below as a plain flag the tool answers itself.
  app.set_help_flag();
  // TARGET and anything unknown arrive as extras, checked below.
  app.allow_extras();
  app.add_option("--type", raw.type, kTypes)->option_text("T");
  app.add_option("--label", raw.label, "volume label (cut or padded to 11 characters)")->option_text("TEXT");
  app.add_option("--serial", raw.serial, "volume serial number (default: from the clock)")->option_text("HEX");
  app.add_flag("--verify", raw.verify, "read the volume back and compare it after formatting");
  app.add_option("--sectors", raw.sectors,
                 "card size in 512-byte sectors; an image file is created or\n"
                 "resized (sparse) to this size")
      ->option_text("N");
  app.add_flag("--geometry", raw.geometry_only, "print the computed layout as one JSON object, write nothing");
  app.add_flag("-h,--help", raw.help, "print this help");
}

}  // namespace

std::string help_text() {
  CLI::App app("", "cardfmt");
  // A path may start with "/" (a Unix path under Wine, a root-relative
  // Windows path): never read it as a Windows-style option.
  app.allow_windows_style_options(false);
  RawOptions raw;
  describe_options(app, raw);
  return kSynopsis + app.help();
}

Options parse_options(const std::vector<std::string>& args) {
  CLI::App app("", "cardfmt");
  // A path may start with "/" (a Unix path under Wine, a root-relative
  // Windows path): never read it as a Windows-style option.
  app.allow_windows_style_options(false);
  RawOptions raw;
  describe_options(app, raw);
  std::vector<std::string> reversed(args.rbegin(), args.rend());  // CLI11 takes them last first
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& error) {
    throw std::invalid_argument(error.what());
  }
  Options o;
  o.help = raw.help;
  o.geometry_only = raw.geometry_only;
  o.verify = raw.verify;
  for (const std::string& extra : app.remaining()) {
    // An extra that starts with a dash is an option CLI11 did not know; a lone "-" is taken as a
    // TARGET.
    if (extra.starts_with("-") && extra.size() > 1) throw std::invalid_argument("unknown option " + extra);
    if (!o.target.empty()) throw std::invalid_argument("only one TARGET may be given");
    o.target = extra;
  }
  // Options::type defaults to 0, itself a valid type, so only CLI11's count tells whether --type
  // was given, which --geometry needs.
  const bool type_given = app.count("--type") > 0;
  if (type_given) o.type = parse_number<int>(raw.type, 10, "--type");
  if (app.count("--label") > 0) {
    o.label = raw.label;
    check_label(o.label);
  }
  if (app.count("--serial") > 0) o.serial = parse_number<std::uint32_t>(raw.serial, 16, "--serial");
  if (app.count("--sectors") > 0) {
    o.sectors = parse_number<std::uint64_t>(raw.sectors, 10, "--sectors");
    // Zero is refused because Options::sectors uses 0 for taking the size of the target; the upper
    // bound keeps the count within the 32 bits main casts it to.
    if (o.sectors == 0 || o.sectors > 0xFFFFFFFFu)
      throw std::invalid_argument("--sectors must be between 1 and 4294967295");
  }
  // Every given value is converted and checked above before this return, so --help with a
  // malformed number still fails.
  if (o.help) return o;
  if (o.geometry_only) {
    // Since an explicit --sectors 0 is refused above, 0 here means --sectors was not given.
    if (!type_given || o.sectors == 0) throw std::invalid_argument("--geometry needs --type and --sectors");
    if (!o.target.empty()) throw std::invalid_argument("--geometry writes nothing and takes no TARGET");
  } else if (o.target.empty()) {
    throw std::invalid_argument("no TARGET given");
  }
  return o;
}

}  // namespace cardfmt
