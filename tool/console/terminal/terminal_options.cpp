#include "tool/console/terminal/terminal_options.h"
#include "tool/config/file_slots.h"

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <system_error>

namespace tarnbeck {
namespace {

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
  const std::string target = std::filesystem::read_symlink("/proc/self/fd/1", ec).string();
  return !ec && (target.starts_with("/dev/pts/") || target.starts_with("/dev/tty"));
}

std::string usage_text() {
  return "Usage: tarnbeck [--board NAME] [--file N=PATH]... | --console [options]\n"
         "\n"
         "Without --console, opens the operator window; --board and --file open it on\n"
         "that board setting with those files chosen, as the operator would choose them\n"
         "with the slots' \"打开...\" buttons (in normal mode the file of slot 1 brings the\n"
         "others of its folder).\n"
         "\n"
         "--console            run the production line in the terminal: every device that\n"
         "                     appears is booted and programmed with the board setting's\n"
         "                     files; the eight rows are drawn as text bars and message\n"
         "                     boxes are printed as lines (nobody needs to answer them).\n"
         "                     Ends with a summary whose last line reads\n"
         "                     \"devices: P passed, F failed\".\n"
         "Options of --console:\n"
         "  --board NAME       board setting file to use (default: the board used last,\n"
         "                     HISTORY_BOARD/Board_Name of tool_cfg/config.ini)\n"
         "  --file N=PATH      image file of file slot N (1-8); default: the slot's newest\n"
         "                     history entry. Slots with a path are ticked.\n"
         "  --devices N        stop after N devices have finished (passed or failed)\n"
         "  --seconds S        stop taking devices up after S seconds\n"
         "  --poll-ms MS       look for new devices every MS milliseconds (default 2000)\n"
         "  --lines            print each row change as a line, also on a terminal\n"
         "                     (the default when the output is a file or a pipe)\n"
         "Either stop waits for the running jobs to end. Ctrl-C stops the same way.\n"
         "Instead of the production line, with --console:\n"
         "  --sn               serial-number station: boots each device, reads the number\n"
         "                     on its card, and writes a number read from standard input\n"
         "                     (one per line, as a bar-code scanner types it); ends at the\n"
         "                     end of the input or after --devices N devices\n"
         "  --overwrite        with --sn: ask for a new number also when the card has one\n"
         "  --read-sectors FIRST COUNT DIR\n"
         "                     boots the device of port 0 and writes its card sectors\n"
         "                     FIRST to FIRST+COUNT into DIR/demo.bin\n"
         "  --load FILE        loads FILE into port 0's SDRAM and starts it\n"
         "  --load-addr A      load address (\"0x80002000\" or decimal; default 0)\n"
         "  --start-addr B     start address (read like the load address)\n"
         "--help               show this text\n";
}

std::optional<TerminalOptions> parse_options(const std::vector<std::string>& args, std::string& error) {
  TerminalOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= args.size()) {
        error = arg + " needs a value";
        return std::nullopt;
      }
      return args[++i];
    };
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--console") {
      options.console = true;
    } else if (arg == "--lines") {
      options.lines = true;
    } else if (arg == "--sn") {
      options.serial_station = true;
    } else if (arg == "--overwrite") {
      options.allow_overwrite = true;
    } else if (arg == "--read-sectors") {
      if (i + 3 >= args.size()) {
        error = "--read-sectors needs FIRST COUNT DIR";
        return std::nullopt;
      }
      long first = 0, count = 0;
      if (!parse_number(args[i + 1], 0, INT32_MAX, first) || !parse_number(args[i + 2], 0, INT32_MAX, count)) {
        error = "--read-sectors wants FIRST and COUNT from 0 to " + std::to_string(INT32_MAX);
        return std::nullopt;
      }
      options.read_sectors = TerminalOptions::SectorRead{static_cast<std::int32_t>(first),
                                                         static_cast<std::int32_t>(count), args[i + 3]};
      i += 3;
    } else if (arg == "--load" || arg == "--load-addr" || arg == "--start-addr") {
      const auto v = value();
      if (!v) return std::nullopt;
      if (arg == "--load") options.load_file = *v;
      if (arg == "--load-addr") options.load_address = *v;
      if (arg == "--start-addr") options.start_address = *v;
    } else if (arg == "--board") {
      const auto v = value();
      if (!v) return std::nullopt;
      options.board = *v;
    } else if (arg == "--file") {
      const auto v = value();
      if (!v) return std::nullopt;
      const std::size_t eq = v->find('=');
      long slot = 0;
      if (eq == std::string::npos || !parse_number(v->substr(0, eq), 1, kMaxFiles, slot)) {
        error = "--file wants N=PATH with N from 1 to 8: " + *v;
        return std::nullopt;
      }
      options.files[static_cast<std::size_t>(slot - 1)] = v->substr(eq + 1);
    } else if (arg == "--devices" || arg == "--seconds" || arg == "--poll-ms") {
      const auto v = value();
      if (!v) return std::nullopt;
      long n = 0;
      const long high = arg == "--poll-ms" ? 60000 : 1000000000;
      if (!parse_number(*v, 1, high, n)) {
        error = arg + " wants a number from 1 to " + std::to_string(high) + ": " + *v;
        return std::nullopt;
      }
      if (arg == "--devices") options.stop_after_devices = n;
      if (arg == "--seconds") options.stop_after_seconds = n;
      if (arg == "--poll-ms") options.poll_ms = static_cast<int>(n);
    } else {
      error = "unknown argument: " + arg;
      return std::nullopt;
    }
  }
  if (!options.console && !options.help &&
      (options.lines || options.stop_after_devices || options.stop_after_seconds || options.poll_ms != 2000)) {
    error = "these options belong to --console";
    return std::nullopt;
  }
  const int station_modes = (options.serial_station ? 1 : 0) + (options.read_sectors ? 1 : 0) +
                            (options.load_file ? 1 : 0);
  if (station_modes > 0 && !options.console) {
    error = "--sn, --read-sectors and --load belong to --console";
    return std::nullopt;
  }
  if (station_modes > 1) {
    error = "--sn, --read-sectors and --load exclude each other";
    return std::nullopt;
  }
  if (options.allow_overwrite && !options.serial_station) {
    error = "--overwrite belongs to --sn";
    return std::nullopt;
  }
  if (!options.load_file && (options.load_address != "0" || options.start_address != "0")) {
    error = "--load-addr and --start-addr belong to --load";
    return std::nullopt;
  }
  return options;
}

}  // namespace tarnbeck
