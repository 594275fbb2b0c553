/*
 * Turns the command line into Options in two passes: describe_options registers every option with
 * CLI11, which only files each value as text into RawOptions, and options_from then converts and
 * checks each group, throwing BadValue with a message that names the option. The order of those
 * steps matters, since --card may change the media set by --media, the Kavix faults gathered with
 * the other faults are folded into the Kavix card afterwards, and the instance count is derived
 * from the port options before it is checked. usage_text builds the same option set only to print
 * its help.
 */
#include "sim/options.h"

#include <array>
#include <charconv>
#include <stdexcept>
#include <string_view>

#include <CLI/CLI.hpp>

#include "sim/kavix_block_options.h"

namespace qvsim {
namespace {

// Only decimal digits that make up the whole text pass: from_chars takes no sign, space or prefix,
// so "", "+5", " 5" and "12x" all give nothing, as does any value above `largest` or too big for
// 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view text, std::uint64_t largest) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > largest)
    return std::nullopt;
  return value;
}

std::optional<double> parse_positive_real(const std::string& text) {
  try {
    std::size_t used = 0;
    // stod skips leading white space and reads the longest number it can; `used` must cover the
    // whole text, so "1.5MB" fails.
    const double value = std::stod(text, &used);
    // The negated comparison also rejects NaN, and the exceptions stod throws become nothing in
    // the catch below.
    if (used != text.size() || !(value > 0)) return std::nullopt;
    return value;
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<std::set<std::uint32_t>> parse_block_list(std::string_view text) {
  // An empty text gives an empty set; an empty item such as the middle of "5,,7" fails, duplicates
  // merge in the set and a comma at the very end just ends the list.
  std::set<std::uint32_t> blocks;
  while (!text.empty()) {
    const auto comma = text.find(',');
    const auto block = parse_number(text.substr(0, comma), 0xFFFFFFFF);
    if (!block) return std::nullopt;
    blocks.insert(static_cast<std::uint32_t>(*block));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return blocks;
}

// "0,1" or "0=K9GAG08U0M,2": chip positions 0-3, each with an optional part
// (empty = the --nand part).
std::optional<std::array<std::optional<std::string>, kavix_chip_positions>> parse_kavix_chips(std::string_view text,
                                                                                            std::string& error) {
  // Positions not named stay nullopt, a bare POS stores an empty string for the --nand part, and a
  // repeated position keeps its last item: "0=K9GAG08U0M,2" fills position 0 with that name and 2
  // with "", leaving 1 and 3 empty.
  std::array<std::optional<std::string>, kavix_chip_positions> chips;
  while (!text.empty()) {
    const auto comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    const auto equals = item.find('=');
    const auto position = parse_number(item.substr(0, equals), kavix_chip_positions - 1);
    if (!position) {
      error = "--kavix-chips: chip positions 0-3, e.g. 0,1 or 0=K9GAG08U0M,1";
      return std::nullopt;
    }
    std::string part;
    if (equals != std::string_view::npos) {
      part = std::string(item.substr(equals + 1));
      // The part is checked here, so apply_kavix_options can dereference find_nand_part's result
      // for every non-empty name.
      if (!find_nand_part(part)) {
        error = "--kavix-chips: unknown part '" + part + "' (see --list-parts)";
        return std::nullopt;
      }
    }
    chips[*position] = part;
    // Success only when the last item has no comma after it.
    if (comma == std::string_view::npos) return chips;
    text.remove_prefix(comma + 1);
  }
  // Reached for an empty text or one ending in a comma.
  error = "--kavix-chips: chip positions 0-3, e.g. 0,1 or 0=K9GAG08U0M,1";
  return std::nullopt;
}

// "1=98DA109544": a chip position and 1-6 ID bytes in hexadecimal.
bool parse_kavix_id(std::string_view text, KavixSpec& spec, std::string& error) {
  // The message is set first and cleared only on success, so every early false leaves it for the
  // caller.
  error = "--kavix-id: POS=HEX with a position 0-3 and 1-6 bytes, e.g. 1=98DA109544";
  const auto equals = text.find('=');
  if (equals == std::string_view::npos) return false;
  const auto position = parse_number(text.substr(0, equals), kavix_chip_positions - 1);
  const std::string_view hex = text.substr(equals + 1);
  // The hex must be an even number of digits, one to kavix_flash_id_bytes bytes.
  if (!position || hex.empty() || hex.size() % 2 != 0 || hex.size() > 2 * kavix_flash_id_bytes) return false;
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    unsigned value = 0;
    // Two characters per byte; base-16 from_chars takes no sign or 0x and the end check makes both
    // characters digits, so "1=98DA" stores {0x98, 0xDA} for position 1, replacing an earlier
    // --kavix-id for it.
    const auto [end, failure] = std::from_chars(hex.data() + i, hex.data() + i + 2, value, 16);
    if (failure != std::errc() || end != hex.data() + i + 2) return false;
    bytes.push_back(static_cast<std::uint8_t>(value));
  }
  spec.id_overrides[*position] = std::move(bytes);
  error.clear();
  return true;
}

// Thrown for a value the program refuses; parse_options turns it into the
// error text.
struct BadValue : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};

// The options as given. Values are checked after CLI11 has sorted them out,
// so that the messages stay the program's own and name their option.
struct RawOptions {
  bool help = false;
  bool list_parts = false;
  bool stage_two = false;
  bool rework = false;
  // Every valued option lands here as text, so number_of and the other parsers check it later with
  // messages that name the option.
  std::string devices, instances, chip, media, nand, nand_chips, bad_blocks, sd_sectors, card_serial, card;
  std::string card_info_result, open_card_result;
  std::string kavix_chips, kavix_controller, kavix_timing_us;
  // Repeatable options keep each occurrence, in command-line order.
  std::vector<std::string> kavix_ids, kavix_bad;
  std::string line, replace_delay, absent, stop_after;
  std::vector<std::string> faults;
  std::string fault_port;
  std::string link_mbps, page_program_us, page_read_us, block_erase_us;
  std::string trace, registry, socket_dir, control, tcp;
  std::vector<std::string> readers;
};

// Printed by CLI11 above the option groups.
const char* const kDescription =
    R"(Simulates SoC devices in USB boot mode for the production tool: publishes each
simulated USB port as a registry instance of the boot driver's interface class
{198b2804-759e-4e55-afd9-9184d66f816a} ("#\SymbolicLink", "#\Control\Linked")
and serves each plugged device on a Unix-domain socket that the device link
finds from the symbolic link. Devices answer like the boot ROM, then like the
stage programs, and keep NAND flash or an SD card behind stage two.)";

// Printed by CLI11 after the option groups.
const char* const kFooter = R"(Time model
  With any of --link-mbps, --page-program-us, --page-read-us or
  --block-erase-us each device works through its requests in modelled time
  and, at its reset, the event "busy N MODELLED SESSION LATE OWED" gives the
  time its link and flash needed, the time from its first request to its
  reset, how much its waits overran because this machine woke it late, and
  how much of that its later work did not make good (seconds).

Commands (standard input, one per line, or the control socket)
  plug N | unplug N | replace N | list | quit
  card N                one JSON line of the state of port N's card
  card reader N         the same for the card of the N-th --reader
  power-cycle N         port N's card loses power and comes up again (a Kavix
                        card boots the card system in its NAND anew); also
                        power-cycle reader N
Each command answers "ok" or "error: ..." (card: its one JSON line instead of
"ok"). The card's line has "protocol_problems": what the host did that the
card does not allow (empty in a sound run). Events are printed as lines:
"ready", "plugged N LINK", "unplugged N", "reset N", "busy N M S L O" (time
model only), "gone N" (a disconnect fault took the device away), "finished M".
On exit (quit, end of the production line, SIGINT or SIGTERM) every device is
unplugged and every Linked value cleared. End of standard input does not stop it.)";

// The --fault entry: the fault table's lines, moved to CLI11's column.
std::string fault_option_text() {
  // Each line of the fault table loses its first 24 characters, the width column_width sets in
  // describe_options, so CLI11 can place the rest in its own description column.
  const std::string table = fault_usage_text();
  std::string text;
  constexpr std::size_t column = 24;
  for (std::size_t start = 0; start < table.size();) {
    const auto end = table.find('\n', start);
    if (!text.empty()) text += '\n';
    text += table.substr(start + column, end - start - column);
    start = end + 1;
  }
  return text +
         "\n(kavix-* faults need --card kavix and apply to every\n"
         "port's card; sd-* faults need an SD card)";
}

void value_option(CLI::App& app, const std::string& name, std::string& value, const std::string& text,
                  const std::string& help, const std::string& group) {
  // option_text replaces the type name CLI11 would print with the placeholder, such as N or PATH.
  app.add_option(name, value, help)->option_text(text)->group(group);
}

void list_option(CLI::App& app, const std::string& name, std::vector<std::string>& values, const std::string& text,
                 const std::string& help, const std::string& group) {
  // TakeAll keeps every occurrence against the TakeLast default, and allow_extra_args(false) makes
  // each occurrence take a single value.
  app.add_option(name, values, help)
      ->option_text(text)
      ->group(group)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->allow_extra_args(false);
}

// Only registers the options; apply_device_options, apply_card and apply_kavix_options read and
// check them.
void describe_devices(CLI::App& app, RawOptions& raw) {
  const std::string group = "Devices";
  value_option(app, "--devices", raw.devices, "N", "ports plugged at start (default 1; without --line)", group);
  value_option(app, "--instances", raw.instances, "N",
               "registry instances (ports) published, 1-999\n"
               "(default: as many as needed; e.g. 129 for the limit test)",
               group);
  value_option(app, "--chip", raw.chip, "MODEL", "6210, 6320, 6325, 6105B, 6430 (default) or 6540", group);
  value_option(app, "--media", raw.media, "KIND", "nand (default), sd, or both", group);
  value_option(app, "--nand", raw.nand, "PART",
               "K9F2G08U0B (default), K9GAG08U0M, K9GBG08U0A\nor NX4G08U2P (two planes)", group);
  value_option(app, "--nand-chips", raw.nand_chips, "N", "NAND chips per device (default 1, at most 16)", group);
  value_option(app, "--bad-blocks", raw.bad_blocks, "LIST",
               "factory bad blocks, e.g. 5,77 (counted over all chips)", group);
  value_option(app, "--sd-sectors", raw.sd_sectors, "N",
               "SD card size in 512-byte sectors (default 16777216)", group);
  value_option(app, "--card-serial", raw.card_serial, "TEXT",
               "the cards hold TEXT as their serial number (sector 0x18000)", group);
  value_option(app, "--card", raw.card, "KIND",
               "the card behind the SD interface: sd (default, a plain\n"
               "card), skymedi-6617SD, skymedi-6633SD, skymedi-6633MMC,\n"
               "skymedi-6811MMC, kavix (a Kavix controller running the\n"
               "vendor programs, with NAND behind it), kavix-info (a\n"
               "Kavix card that only answers the card-information\n"
               "request), or other (a controller the tool cannot open);\n"
               "any but sd implies --media sd",
               group);
  value_option(app, "--card-info-result", raw.card_info_result, "N",
               "result code of the card-information answer (default 0)", group);
  value_option(app, "--open-card-result", raw.open_card_result, "N",
               "result code of the skymedi open-card answer (default 0)", group);
  value_option(app, "--kavix-chips", raw.kavix_chips, "LIST",
               "Kavix card: chip positions 0-3 with a chip, each with\n"
               "the --nand part or its own: 0,1 or 0=K9GAG08U0M,2\n"
               "(default 0)",
               group);
  list_option(app, "--kavix-id", raw.kavix_ids, "POS=HEX",
              "Kavix card: the first ID bytes (1-6) that position\n"
              "POS reports, e.g. 1=98DA109544 (absent positions\n"
              "report FF FF FF FF FF FF; 5-byte IDs end in FF)",
              group);
  value_option(app, "--kavix-controller", raw.kavix_controller, "T",
               "Kavix card: the controller type it reports, 0-255 or\n"
               "a model text such as KX886R1V (default 14, KX883R0M)",
               group);
  list_option(app, "--kavix-bad", raw.kavix_bad, "LIST",
              "Kavix card: factory bad blocks as CHIP:BLOCK items,\ne.g. 0:5,0:77,1:300", group);
  value_option(app, "--kavix-timing-us", raw.kavix_timing_us, "N",
               "Kavix card: extra time of a timing trial's answer at\n"
               "clock select 0 (default 30000; it falls as the clock\n"
               "select and the delay rise)",
               group);
  // A flag stores true in raw.stage_two when given; it takes no value.
  app.add_flag("--stage-two", raw.stage_two,
               "devices start with stage two already running and\n"
               "configured (the hand-off record of their flash)")
      ->group(group);
  list_option(app, "--reader", raw.readers, "PATH",
              "also serve a USB card reader (SCSI READ(10)/WRITE(10)\n"
              "on an SD card of --sd-sectors, or on the Kavix card of\n"
              "--card kavix) at device path PATH,\n"
              "e.g. \\\\.\\PhysicalDrive7 (repeatable)",
              group);
  // Read into Options::list_parts; the option does nothing else here.
  app.add_flag("--list-parts", raw.list_parts, "print the NAND parts and exit")->group(group);
}

void describe_line(CLI::App& app, RawOptions& raw) {
  const std::string group = "Production line";
  value_option(app, "--line", raw.line, "N",
               "keep N ports populated; a device that is reset is\n"
               "unplugged and later replaced by a fresh one",
               group);
  value_option(app, "--replace-delay", raw.replace_delay, "MS", "from the reset to the unplug (default 200)", group);
  value_option(app, "--absent", raw.absent, "MS",
               "how long a port stays empty (default 2500, longer than\nthe tool's 2-second poll)", group);
  value_option(app, "--stop-after", raw.stop_after, "M", "plug M devices in all, then exit once all are gone",
               group);
  app.add_flag("--rework", raw.rework,
               "a device that replaces another on its port is the same\n"
               "board again: it keeps the flash and card of the one\n"
               "before it (a device through the line a second time)")
      ->group(group);
}

void describe_faults(CLI::App& app, RawOptions& raw) {
  const std::string group = "Faults (repeatable; on every device unless --fault-port is given)";
  // The description is the reformatted fault table built by fault_option_text.
  list_option(app, "--fault", raw.faults, "SPEC", fault_option_text(), group);
  value_option(app, "--fault-port", raw.fault_port, "N", "the faults apply to port N only", group);
}

void describe_time(CLI::App& app, RawOptions& raw) {
  const std::string group = "Time (off by default; tests run without delays)";
  value_option(app, "--link-mbps", raw.link_mbps, "X",
               "link rate in MB/s (10^6 bytes per second) for bulk\n"
               "data and the 512 bytes each way of every request",
               group);
  value_option(app, "--page-program-us", raw.page_program_us, "N", "time to program one page", group);
  value_option(app, "--page-read-us", raw.page_read_us, "N", "time to read one page", group);
  value_option(app, "--block-erase-us", raw.block_erase_us, "N", "time to erase one block", group);
}

void describe_places(CLI::App& app, RawOptions& raw) {
  const std::string group = "Output and places";
  value_option(app, "--trace", raw.trace, "FILE",
               "append a JSON line per request: device, seq, request,\n"
               "code, arg, op, in, in_digest, out, out_digest, status,\n"
               "ok, note (digests are FNV-1a 64 of the bulk data)",
               group);
  value_option(app, "--registry", raw.registry, "DIR",
               "registry root (default $TARNBECK_REGISTRY, else\n"
               "$XDG_RUNTIME_DIR/tarnbeck/registry or\n"
               "/tmp/tarnbeck-UID/registry)",
               group);
  value_option(app, "--socket-dir", raw.socket_dir, "DIR",
               "device sockets (default $QVSIM_SOCKET_DIR, else the\n"
               "directory \"qvsim\" beside the registry root)",
               group);
  value_option(app, "--control", raw.control, "PATH", "also read commands from connections to this Unix socket",
               group);
  value_option(app, "--tcp", raw.tcp, "PORT",
               "also serve the devices on 127.0.0.1:PORT (0: any free\n"
               "port; printed as \"tcp 127.0.0.1:PORT\"), for the Windows\n"
               "build under Wine",
               group);
  // A plain flag, since describe_options removes CLI11's own help flag; it only sets raw.help.
  app.add_flag("-h,--help", raw.help, "this text")->group(group);
}

void describe_options(CLI::App& app, RawOptions& raw) {
  // A path may start with "/" (a Unix path under Wine): never read it as a
  // Windows-style option.
  app.allow_windows_style_options(false);
  app.description(kDescription);
  app.footer(kFooter);
  // With no arguments set_help_flag removes CLI11's built-in help flag, so -h parses like any
  // option and reaches Options::help instead of ending the parse.
  app.set_help_flag();
  // 24 columns, the same width fault_option_text strips from the fault table.
  app.get_formatter()->column_width(24);
  // Any single-value option given twice keeps its last value.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  describe_devices(app, raw);
  describe_line(app, raw);
  describe_faults(app, raw);
  describe_time(app, raw);
  describe_places(app, raw);
}

// The number an option was given, 0 to `largest`.
std::uint64_t number_of(const std::string& option, const std::string& text, std::uint64_t largest) {
  // Shared by every numeric option: --nand-chips 17 gives "--nand-chips: '17' is not a number from
  // 0 to 16".
  const auto n = parse_number(text, largest);
  if (!n) throw BadValue(option + ": '" + text + "' is not a number from 0 to " + std::to_string(largest));
  return *n;
}

// What `--card` names; kavix sets `kavix_asked` instead of an identity.
void apply_card(const std::string& card, Options& options, bool& kavix_asked) {
  DeviceSpec& spec = options.bay.spec;
  // Only kavix_asked marks the Kavix card, whose description apply_kavix_options builds later.
  kavix_asked = card == "kavix";
  // Cleared first, so sd and kavix leave no controller identity.
  spec.card_controller.reset();
  if (card == "sd") return;
  if (!kavix_asked) {
    std::optional<ControllerIdentity> id;
    if (card == "kavix-info") {
      id = kavix_identity();
    } else if (card == "other") {
      id = foreign_identity();
    } else if (card.rfind("skymedi-", 0) == 0) {
      // A prefix test; the rest of the name, such as 6633SD, goes to skymedi_identity, and nothing
      // back means an unknown model.
      id = skymedi_identity(card.substr(8));
    }
    if (!id)
      throw BadValue(
          "--card: sd, skymedi-6617SD, skymedi-6633SD, skymedi-6633MMC, skymedi-6811MMC, kavix, kavix-info or other");
    spec.card_controller = *id;
  }
  // Every card but sd needs the SD interface, kavix included: nand media becomes sd, while both
  // stays both.
  if (spec.media == Media::nand) spec.media = Media::sd;
}

void apply_device_options(const CLI::App& app, const RawOptions& raw, Options& options) {
  DeviceSpec& spec = options.bay.spec;
  // Flags copy through as given; valued options change the spec only when app.count shows them, so
  // DeviceSpec's defaults stay otherwise.
  spec.start_in_stage_two = raw.stage_two;
  options.list_parts = raw.list_parts;
  if (app.count("--devices"))
    options.plugged_at_start = static_cast<unsigned>(number_of("--devices", raw.devices, 999));
  if (app.count("--chip")) {
    const auto chip = chip_from_name(raw.chip);
    if (!chip) throw BadValue("--chip: unknown model '" + raw.chip + "' (6210, 6320, 6325, 6105B, 6430, 6540)");
    spec.chip = *chip;
  }
  if (app.count("--media")) {
    if (raw.media == "nand") spec.media = Media::nand;
    else if (raw.media == "sd") spec.media = Media::sd;
    else if (raw.media == "both") spec.media = Media::both;
    else throw BadValue("--media: nand, sd or both");
  }
  if (app.count("--nand")) {
    const NandPart* part = find_nand_part(raw.nand);
    if (!part) throw BadValue("--nand: unknown part '" + raw.nand + "' (see --list-parts)");
    spec.nand_part = *part;
  }
  if (app.count("--nand-chips"))
    spec.nand_chips = std::max<unsigned>(1, static_cast<unsigned>(number_of("--nand-chips", raw.nand_chips, 16)));
  if (app.count("--bad-blocks")) {
    const auto blocks = parse_block_list(raw.bad_blocks);
    if (!blocks) throw BadValue("--bad-blocks: a comma-separated list of block numbers");
    spec.factory_bad_blocks = *blocks;
  }
  if (app.count("--card-info-result"))
    spec.card_info_result =
        static_cast<std::uint32_t>(number_of("--card-info-result", raw.card_info_result, 0xFFFFFFFFull));
  if (app.count("--open-card-result"))
    spec.open_card_result =
        static_cast<std::uint32_t>(number_of("--open-card-result", raw.open_card_result, 0xFFFFFFFFull));
  // Up to 2^40 sectors.
  if (app.count("--sd-sectors")) spec.sd_sectors = number_of("--sd-sectors", raw.sd_sectors, 1ull << 40);
  if (app.count("--card-serial")) spec.card_serial = raw.card_serial;
  for (const std::string& reader : raw.readers) {
    // Refuses an empty path and any path that begins with /dev/.
    if (reader.empty() || reader.starts_with("/dev/"))
      throw BadValue("--reader: a device path that is not under /dev/");
    options.readers.push_back(reader);
  }
}

void apply_line_options(const CLI::App& app, const RawOptions& raw, Options& options) {
  BayOptions& bay = options.bay;
  if (app.count("--line")) bay.line_ports = static_cast<unsigned>(number_of("--line", raw.line, 999));
  // Both waits are in milliseconds, at most one hour.
  if (app.count("--replace-delay"))
    bay.replace_delay_ms = static_cast<unsigned>(number_of("--replace-delay", raw.replace_delay, 3'600'000));
  if (app.count("--absent")) bay.absent_ms = static_cast<unsigned>(number_of("--absent", raw.absent, 3'600'000));
  if (app.count("--stop-after"))
    bay.stop_after = static_cast<unsigned>(number_of("--stop-after", raw.stop_after, 1'000'000'000));
  // The flag is copied whether or not it was given.
  bay.rework = raw.rework;
}

void apply_time_options(const CLI::App& app, const RawOptions& raw, Options& options) {
  Timing& timing = options.bay.spec.timing;
  if (app.count("--link-mbps")) {
    const auto rate = parse_positive_real(raw.link_mbps);
    if (!rate) throw BadValue("--link-mbps: a positive number");
    // MB/s are decimal: --link-mbps 40 gives 4e7 bytes per second.
    timing.link_bytes_per_second = *rate * 1e6;
  }
  // Each flash time is in microseconds, at most ten seconds.
  if (app.count("--page-program-us"))
    timing.page_program_us = static_cast<unsigned>(number_of("--page-program-us", raw.page_program_us, 10'000'000));
  if (app.count("--page-read-us"))
    timing.page_read_us = static_cast<unsigned>(number_of("--page-read-us", raw.page_read_us, 10'000'000));
  if (app.count("--block-erase-us"))
    timing.block_erase_us = static_cast<unsigned>(number_of("--block-erase-us", raw.block_erase_us, 10'000'000));
}

void apply_places(const CLI::App& app, const RawOptions& raw, Options& options) {
  // Each option name is paired with its raw text and the Options field it fills, so the loop
  // treats all four alike: not given keeps the default, given empty is refused.
  const std::pair<const char*, std::pair<const std::string*, std::string*>> places[] = {
      {"--trace", {&raw.trace, &options.trace_file}},
      {"--registry", {&raw.registry, &options.registry_root}},
      {"--socket-dir", {&raw.socket_dir, &options.socket_dir}},
      {"--control", {&raw.control, &options.control_socket}},
  };
  for (const auto& [name, value] : places) {
    if (!app.count(name)) continue;
    if (value.first->empty()) throw BadValue(std::string(name) + " needs a non-empty value");
    *value.second = *value.first;
  }
  // 0 passes through; the help text calls it any free port.
  if (app.count("--tcp")) options.tcp_port = static_cast<int>(number_of("--tcp", raw.tcp, 65535));
}

// The Kavix card's options; a card description only with --card kavix.
void apply_kavix_options(const CLI::App& app, const RawOptions& raw, bool kavix_asked, Options& options) {
  DeviceSpec& spec = options.bay.spec;
  KavixSpec kavix;
  std::string error;
  // Records that any Kavix option or Kavix fault was seen, so all of them can be refused together
  // without --card kavix.
  bool kavix_options = false;
  std::optional<std::array<std::optional<std::string>, kavix_chip_positions>> chips;
  if (app.count("--kavix-chips")) {
    chips = parse_kavix_chips(raw.kavix_chips, error);
    if (!chips) throw BadValue(error);
    kavix_options = true;
  }
  for (const std::string& id : raw.kavix_ids) {
    if (!parse_kavix_id(id, kavix, error)) throw BadValue(error);
    kavix_options = true;
  }
  if (app.count("--kavix-controller")) {
    auto type = kavix_type_of_model(raw.kavix_controller);
    if (!type) {
      if (const auto n = parse_number(raw.kavix_controller, 255)) type = static_cast<std::uint8_t>(*n);
    }
    if (!type) throw BadValue("--kavix-controller: a type 0-255 or a model text such as KX883R0M");
    kavix.controller_type = *type;
    kavix_options = true;
  }
  if (app.count("--kavix-timing-us")) {
    kavix.timing_unit_us = static_cast<unsigned>(number_of("--kavix-timing-us", raw.kavix_timing_us, 1'000'000));
    kavix_options = true;
  }
  for (const std::string& list : raw.kavix_bad) {
    if (error = add_kavix_bad_blocks(kavix, list); !error.empty()) throw BadValue(error);
    kavix_options = true;
  }
  // The Kavix faults were gathered by add_fault in apply_faults, which options_from calls first;
  // they are folded into the card's description here and emptied from the device's faults.
  if (!spec.faults.kavix.empty()) {
    // The Kavix card is made with its faults, on every port.
    apply_kavix_faults(kavix, spec.faults.kavix);
    spec.faults.kavix = {};
    kavix_options = true;
  }
  if (kavix_options && !kavix_asked) throw BadValue("the --kavix-* options need --card kavix");
  if (!kavix_asked) return;
  // Checked after the other options, so a given --card-serial with --card kavix fails here.
  if (!spec.card_serial.empty())
    throw BadValue("--card-serial: the card of --card kavix has no user area to hold it yet");
  // Without --kavix-chips only position 0 holds a chip, its empty name standing for the --nand
  // part; the other three positions are nullopt.
  const std::array<std::optional<std::string>, kavix_chip_positions> only_first{std::string()};
  const auto& positions = chips ? *chips : only_first;
  for (unsigned i = 0; i < kavix_chip_positions; ++i) {
    if (!positions[i]) continue;
    // A named part was found in parse_kavix_chips, so the dereference has a part to read.
    kavix.chips[i] = positions[i]->empty() ? spec.nand_part : *find_nand_part(*positions[i]);
  }
  // The card's capacity comes from --sd-sectors or its default.
  kavix.sector_count = spec.sd_sectors;
  // Runs only once the chips and sector count are set, so it sees the whole card.
  if (error = check_kavix_blocks(kavix); !error.empty()) throw BadValue(error);
  // The local KavixSpec reaches the device spec only when every check has passed.
  spec.kavix = kavix;
}

void apply_faults(const CLI::App& app, const RawOptions& raw, std::optional<unsigned>& fault_port,
                  Options& options) {
  // Each --fault is added in order; add_fault answers a non-empty message for a spec it refuses.
  for (const std::string& fault : raw.faults)
    if (std::string error = add_fault(options.bay.spec.faults, fault); !error.empty()) throw BadValue(error);
  // At most 998, so the fault port plus one stays within the 999 instances allowed.
  if (app.count("--fault-port")) fault_port = static_cast<unsigned>(number_of("--fault-port", raw.fault_port, 998));
}

Options options_from(const CLI::App& app, const RawOptions& raw) {
  Options options;
  options.help = raw.help;
  apply_device_options(app, raw, options);
  bool kavix_asked = false;
  // After apply_device_options, so --card can move the --media choice nand to sd.
  if (app.count("--card")) apply_card(raw.card, options, kavix_asked);
  apply_line_options(app, raw, options);
  apply_time_options(app, raw, options);
  apply_places(app, raw, options);
  std::optional<unsigned> fault_port;
  // Before apply_kavix_options, which takes the Kavix faults out of the spec.
  apply_faults(app, raw, fault_port, options);
  std::optional<unsigned> instances;
  if (app.count("--instances")) {
    instances = static_cast<unsigned>(number_of("--instances", raw.instances, 999));
    if (*instances == 0) throw BadValue("--instances: at least 1");
  }
  const unsigned needed = std::max({1u, options.plugged_at_start, options.bay.line_ports,
                                    fault_port ? *fault_port + 1 : 1u});
  options.bay.instances = instances.value_or(needed);
  if (options.bay.instances < needed)
    throw BadValue("--instances " + std::to_string(options.bay.instances) + " is fewer than the " +
                   std::to_string(needed) + " ports asked for");
  options.bay.fault_port = fault_port;
  apply_kavix_options(app, raw, kavix_asked, options);
  // Checked after apply_card, which may have moved the media to sd.
  if (!options.bay.spec.faults.sd.empty() && options.bay.spec.media == Media::nand)
    throw BadValue("the sd-* faults need an SD card (--media sd or both)");
  // Refused only for sd media; both keeps NAND, so factory bad blocks stay allowed there.
  if (options.bay.spec.media == Media::sd && !options.bay.spec.factory_bad_blocks.empty())
    throw BadValue("--bad-blocks needs NAND media");
  return options;
}

}  // namespace

// Builds a throwaway app with the same options only to print its help.
std::string usage_text() {
  CLI::App app("", "qvsim");
  RawOptions raw;
  describe_options(app, raw);
  return app.help();
}

std::optional<Options> parse_options(const std::vector<std::string>& args, std::string& error) {
  CLI::App app("", "qvsim");
  RawOptions raw;
  describe_options(app, raw);
  // CLI11's vector form of parse consumes its arguments from the back, so the list is reversed to
  // be read in command-line order.
  std::vector<std::string> reversed(args.rbegin(), args.rend());  // CLI11 takes them last first
  try {
    app.parse(reversed);
    // options_from runs inside the try, so its BadValue messages reach `error` like CLI11's own
    // parse errors.
    return options_from(app, raw);
  } catch (const CLI::ParseError& failure) {
    error = failure.what();
  } catch (const BadValue& failure) {
    error = failure.what();
  }
  // A general text stands in when the exception carried an empty message.
  if (error.empty()) error = "the command line could not be read (see --help)";
  return std::nullopt;
}

}  // namespace qvsim
