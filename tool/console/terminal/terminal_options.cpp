/*
 * Turns the command line into TerminalOptions in two stages. First CLI11 sorts the arguments into
 * RawOptions, mostly as plain strings. Then apply_line_options and apply_station_options convert
 * and range-check them, and check_combinations rejects options given without the mode they belong
 * to. Every refusal of the program's own is a BadValue, and parse_options turns it, or a CLI11
 * ParseError, into the error text. describe_options is shared by parsing and usage_text, so the
 * help lists the same option set that is parsed.
 */
#include "tool/console/terminal/terminal_options.h"
#include "tool/config/file_slots.h"

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include <CLI/CLI.hpp>

namespace tarnbeck {
namespace {

// Accepts only a decimal integer that fills the whole text and lies in [low, high]. "12" passes,
// while "12x", "" and "0x10" fail on leftover or missing characters, and "0" fails when low is 1.
// out stays unchanged on failure.
bool parse_number(const std::string& text, long low, long high, long& out) {
  long value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || value < low || value > high) return false;
  out = value;
  return true;
}

}  // namespace

bool output_is_terminal() {
  std::error_code ec;
  // Reads where standard output's descriptor points; where /proc is missing the call fails and the
  // answer is false.
  const std::string target = std::filesystem::read_symlink("/proc/self/fd/1", ec).string();
  // Only /dev/pts/ and /dev/tty targets count, so a regular file or a pipe gives false.
  return !ec && (target.starts_with("/dev/pts/") || target.starts_with("/dev/tty"));
}

namespace {

// Thrown for a value the program refuses; parse_options turns it into the
// error text.
struct BadValue : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};

// The options as given; values are checked after CLI11 has sorted them out,
// so that the messages stay the program's own and name their option.
struct RawOptions {
  bool help = false, console = false, lines = false, serial_station = false, allow_overwrite = false;
  std::string board, devices, seconds, poll_ms, load_file, load_address, start_address;
  std::vector<std::string> files, read_sectors;
};

const char* const kDescription =
    "Without --console, opens the operator window; --board and --file open it on\n"
    "that board setting with those files chosen, as the operator would choose them\n"
    "with the slots' \"打开...\" buttons (in normal mode the file of slot 1 brings the\n"
    "others of its folder).\n"
    "\n"
    "--console runs the production line in the terminal: every device that\n"
    "appears is booted and programmed with the board setting's files; the eight\n"
    "rows are drawn as text bars and message boxes are printed as lines (nobody\n"
    "needs to answer them). Ends with a summary whose last line reads\n"
    "\"devices: P passed, F failed\".";

const char* const kFooter =
    "Either stop waits for the running jobs to end. Ctrl-C stops the same way.";

void describe_options(CLI::App& app, RawOptions& raw) {
  // A path may start with "/" (a Unix path under Wine, where the Windows
  // build runs): never read it as a Windows-style option.
  app.allow_windows_style_options(false);
  app.description(kDescription);
  app.footer(kFooter);
  // Called with no name, this removes CLI11's own help flag, so -h/--help is the plain flag below
  // and lands in raw.help instead of ending the parse.
  app.set_help_flag();
  app.get_formatter()->column_width(23);
  // A repeated option keeps its last value; --file overrides this so that every occurrence is
  // kept.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.add_flag("--console", raw.console, "run the production line (or a station) in the terminal");
  app.add_flag("-h,--help", raw.help, "show this text");

  const std::string line = "Options of --console";
  app.add_option("--board", raw.board,
                 "board setting file to use (default: the board used last,\n"
                 "HISTORY_BOARD/Board_Name of tool_cfg/config.ini)")
      ->option_text("NAME")
      ->group(line);
  // TakeAll keeps each --file, and allowing no extra arguments makes each --file take exactly one
  // N=PATH value.
  app.add_option("--file", raw.files,
                 "image file of file slot N (1-8); default: the slot's newest\n"
                 "history entry. Slots with a path are ticked.")
      ->option_text("N=PATH")
      ->group(line)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->allow_extra_args(false);
  app.add_option("--devices", raw.devices, "stop after N devices have finished (passed or failed)")
      ->option_text("N")
      ->group(line);
  app.add_option("--seconds", raw.seconds, "stop taking devices up after S seconds")->option_text("S")->group(line);
  app.add_option("--poll-ms", raw.poll_ms, "look for new devices every MS milliseconds (default 2000)")
      ->option_text("MS")
      ->group(line);
  app.add_flag("--lines", raw.lines,
               "print each row change as a line, also on a terminal\n"
               "(the default when the output is a file or a pipe)")
      ->group(line);

  const std::string stations = "Instead of the production line, with --console";
  app.add_flag("--sn", raw.serial_station,
               "serial-number station: boots each device, reads the number\n"
               "on its card, and writes a number read from standard input\n"
               "(one per line, as a bar-code scanner types it); ends at the\n"
               "end of the input or after --devices N devices")
      ->group(stations);
  app.add_flag("--overwrite", raw.allow_overwrite, "with --sn: ask for a new number also when the card has one")
      ->group(stations);
  // expected(3) makes --read-sectors take three values; they are checked as numbers only in
  // apply_station_options.
  app.add_option("--read-sectors", raw.read_sectors,
                 "boots the device of port 0 and writes its card sectors\n"
                 "FIRST to FIRST+COUNT into DIR/demo.bin")
      ->option_text("FIRST COUNT DIR")
      ->expected(3)
      ->group(stations);
  app.add_option("--load", raw.load_file, "loads FILE into port 0's SDRAM and starts it")
      ->option_text("FILE")
      ->group(stations);
  app.add_option("--load-addr", raw.load_address, "load address (\"0x80002000\" or decimal; default 0)")
      ->option_text("A")
      ->group(stations);
  app.add_option("--start-addr", raw.start_address, "start address (read like the load address)")
      ->option_text("B")
      ->group(stations);
}

// Used for counts that must be at least 1; for example, --devices 0 throws "--devices wants a
// number from 1 to 1000000000: 0".
long number_of(const std::string& option, const std::string& text, long high) {
  long n = 0;
  if (!parse_number(text, 1, high, n))
    throw BadValue(option + " wants a number from 1 to " + std::to_string(high) + ": " + text);
  return n;
}

void apply_line_options(const CLI::App& app, const RawOptions& raw, TerminalOptions& options) {
  options.board = raw.board;
  options.lines = raw.lines;
  for (const std::string& file : raw.files) {
    // Splitting at the first '=' lets the path contain '=': "2=/img/a=b.bin" gives slot 2 (index
    // 1) the path "/img/a=b.bin". A later --file for the same slot replaces the earlier one.
    const std::size_t eq = file.find('=');
    long slot = 0;
    if (eq == std::string::npos || !parse_number(file.substr(0, eq), 1, kMaxFiles, slot))
      throw BadValue("--file wants N=PATH with N from 1 to 8: " + file);
    options.files[static_cast<std::size_t>(slot - 1)] = file.substr(eq + 1);
  }
  // app.count tells whether the option was given, so absent options keep TerminalOptions' defaults
  // (0 for no limit, 2000 ms).
  if (app.count("--devices")) options.stop_after_devices = number_of("--devices", raw.devices, 1000000000);
  if (app.count("--seconds")) options.stop_after_seconds = number_of("--seconds", raw.seconds, 1000000000);
  if (app.count("--poll-ms")) options.poll_ms = static_cast<int>(number_of("--poll-ms", raw.poll_ms, 60000));
}

void apply_station_options(const CLI::App& app, const RawOptions& raw, TerminalOptions& options) {
  options.serial_station = raw.serial_station;
  options.allow_overwrite = raw.allow_overwrite;
  if (app.count("--read-sectors")) {
    long first = 0, count = 0;
    if (raw.read_sectors.size() != 3) throw BadValue("--read-sectors needs FIRST COUNT DIR");
    // FIRST and COUNT may be 0 and are at most INT32_MAX, so the casts to std::int32_t below keep
    // their values.
    if (!parse_number(raw.read_sectors[0], 0, INT32_MAX, first) ||
        !parse_number(raw.read_sectors[1], 0, INT32_MAX, count))
      throw BadValue("--read-sectors wants FIRST and COUNT from 0 to " + std::to_string(INT32_MAX));
    options.read_sectors = TerminalOptions::SectorRead{static_cast<std::int32_t>(first),
                                                       static_cast<std::int32_t>(count), raw.read_sectors[2]};
  }
  if (app.count("--load")) options.load_file = raw.load_file;
  if (app.count("--load-addr")) options.load_address = raw.load_address;
  if (app.count("--start-addr")) options.start_address = raw.start_address;
}

// Options that only make sense together.
void check_combinations(const TerminalOptions& options) {
  // Line options are recognised by values that differ from their defaults; with --help this check
  // is skipped.
  if (!options.console && !options.help &&
      (options.lines || options.stop_after_devices || options.stop_after_seconds || options.poll_ms != 2000))
    throw BadValue("these options belong to --console");
  // At most one station mode may be chosen, and any of them needs --console.
  const int station_modes = (options.serial_station ? 1 : 0) + (options.read_sectors ? 1 : 0) +
                            (options.load_file ? 1 : 0);
  if (station_modes > 0 && !options.console) throw BadValue("--sn, --read-sectors and --load belong to --console");
  if (station_modes > 1) throw BadValue("--sn, --read-sectors and --load exclude each other");
  if (options.allow_overwrite && !options.serial_station) throw BadValue("--overwrite belongs to --sn");
  // The addresses count as given when they differ from their default "0".
  if (!options.load_file && (options.load_address != "0" || options.start_address != "0"))
    throw BadValue("--load-addr and --start-addr belong to --load");
}

}  // namespace

// Builds a separate app only to render the help of the option set that parse_options uses.
std::string usage_text() {
  CLI::App app("", "tarnbeck");
  RawOptions raw;
  describe_options(app, raw);
  return app.help();
}

std::optional<TerminalOptions> parse_options(const std::vector<std::string>& args, std::string& error) {
  CLI::App app("", "tarnbeck");
  RawOptions raw;
  describe_options(app, raw);
  std::vector<std::string> reversed(args.rbegin(), args.rend());  // CLI11 takes them last first
  try {
    app.parse(reversed);
    TerminalOptions options;
    options.help = raw.help;
    options.console = raw.console;
    apply_line_options(app, raw, options);
    apply_station_options(app, raw, options);
    // Combinations are checked only after both apply steps, because the checks compare converted
    // values.
    check_combinations(options);
    return options;
  } catch (const CLI::ParseError& failure) {
    error = failure.what();
  } catch (const BadValue& failure) {
    error = failure.what();
  }
  // Covers an exception whose text is empty, so a failed parse always comes with a message.
  if (error.empty()) error = "the command line could not be read (see --help)";
  return std::nullopt;
}

}  // namespace tarnbeck
