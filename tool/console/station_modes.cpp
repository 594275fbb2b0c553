/*
 * Runs the three display-less station modes after loading the board setting and scanning device
 * classes: the serial-number station, a sector read from the device on port 0, or a code load into
 * that device. For the station, TerminalStationView replaces the window: prompts and non-empty
 * statuses become printed lines, and the station's timer becomes a flag and an interval. The
 * run_serial_station loop polls that flag, sleeps and calls on_timer itself, and takes the typed
 * numbers from the context's input stream. A failed board load ends the run with 2 before any
 * device is used; a failed action gives 1.
 */
#include "tool/console/station_modes.h"

#include <string>

#include "platform/clock.h"
#include "platform/message_box.h"
#include "tool/jobs/station/debug_actions.h"
#include "tool/jobs/station/serial_station.h"

namespace tarnbeck {

namespace {

// The station's window as lines: every prompt and non-empty status is
// printed; the timer is kept as a flag that the loop below honours.
class TerminalStationView final : public StationView {
 public:
  explicit TerminalStationView(bool allow_overwrite) : allow_overwrite_(allow_overwrite) {}

  void set_prompt(std::string_view text) override { line(text); }
  void set_status(std::string_view text) override {
    if (!text.empty()) line(text);
  }
  // Entry-field requests have no effect here; the loop in run_serial_station reads the numbers
  // from the input stream instead.
  void show_entry(bool) override {}
  void focus_entry() override {}
  void clear_entry() override {}
  bool overwrite_allowed() const override { return allow_overwrite_; }
  // Only records the request; run_serial_station sleeps interval_ms between on_timer calls for as
  // long as this flag stays set.
  void start_timer(unsigned interval_ms) override {
    timer_running_ = true;
    interval_ms_ = interval_ms;
  }
  void stop_timer() override { timer_running_ = false; }
  void wait(unsigned milliseconds) override { platform::sleep_ms(milliseconds); }

  bool timer_running() const { return timer_running_; }
  unsigned interval_ms() const { return interval_ms_; }

 private:
  static void line(std::string_view text) {
    std::string out(text);
    out += '\n';
    platform::print(out);
  }

  bool allow_overwrite_;
  bool timer_running_ = false;
  unsigned interval_ms_ = 0;
};

// Reads one line without its '\n' and drops one trailing '\r', so "42\r\n" yields "42". It returns
// false only at end of input with nothing read, so a last line without a line feed still counts.
bool read_line(std::FILE* input, std::string& line) {
  line.clear();
  int c = 0;
  while ((c = std::fgetc(input)) != EOF && c != '\n') line += static_cast<char>(c);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return c != EOF || !line.empty();
}

int load_board(const TerminalOptions& options, ToolBackend& backend) {
  // An empty --board falls back to the name the backend reads as the last board used.
  const std::string name = options.board.empty() ? backend.read_board_name() : options.board;
  if (backend.load_board(name) != 0) {
    platform::message_box("read ini file :  " + name + " ERROR");
    return 2;
  }
  // Loading a board selects its CPU type and DDR type, as the window does.
  backend.select_cpu_defaults(backend.cpu_type());
  backend.select_ddr_type(backend.ddr_type());
  return 0;
}

// Each pass either feeds the next input line while the station waits for a number, or plays one
// timer tick. The loop ends on a stop request, on reaching --devices finished devices, at end of
// input while a number is wanted, or when the station's timer is off. close runs after every one
// of these exits.
int run_serial_station(const TerminalOptions& options, StationModeContext& context) {
  const BoardSettings board = context.backend.board().snapshot();
  StationDevice device(first_linked_finder(context.discovery), board.handoff_template,
                       station_boot_setup(context.backend.program_directory(), context.backend.selected_cpu_type(),
                                          context.backend.selected_ddr_type()));
  TerminalStationView view(options.allow_overwrite);
  SerialStation station(view, device);
  station.initialise(board.serial_number);
  std::string number;
  while (!context.stop_requested()) {
    // With --devices left at 0 this check is skipped, so only the input or a stop request ends the
    // run.
    if (options.stop_after_devices > 0 && station.finished_devices() >= options.stop_after_devices) break;
    if (station.state() == SerialStation::kWaitingForNumber) {
      if (!read_line(context.input, number)) break;
      station.on_enter(number);
      continue;
    }
    if (!view.timer_running()) break;  // cannot happen: state 1 keeps the timer
    platform::sleep_ms(view.interval_ms());
    station.on_timer();
  }
  station.close();
  return 0;
}

int run_sector_read(const TerminalOptions& options, StationModeContext& context) {
  const auto path = find_port0_device(context.discovery);
  if (!path) return 1;
  DebugPort port;
  const BoardSettings board = context.backend.board().snapshot();
  const int cpu_type = context.backend.selected_cpu_type();
  prepare_port0(port, *path, cpu_type);
  port.slot_path = options.read_sectors->folder;
  if (!set_read_range(port, options.read_sectors->first, options.read_sectors->count)) {
    platform::message_box("读取起始页或读取页总数无效!");
    return 1;
  }
  const BootSetup boot =
      boot_setup_of(context.backend.program_directory(), cpu_type, context.backend.selected_ddr_type());
  // The worker reports success as 1, which becomes exit code 0; any other result gives 1.
  return run_read_worker(port, board.handoff_template, boot) == 1 ? 0 : 1;
}

int run_code_load(const TerminalOptions& options, StationModeContext& context) {
  const auto path = find_port0_device(context.discovery);
  if (!path) return 1;
  DebugPort port;
  prepare_port0(port, *path, context.backend.selected_cpu_type());
  // The address texts are converted into the port's load settings; both default to "0".
  parse_addresses(options.load_address, options.start_address, port.load.load_address, port.load.start_address);
  port.slot_path = *options.load_file;
  if (run_load_worker(port, present_device_opener()) != 1) {
    platform::print("loading " + *options.load_file + " failed\n");
    return 1;
  }
  return 0;
}

}  // namespace

bool is_station_mode(const TerminalOptions& options) {
  return options.serial_station || options.read_sectors || options.load_file;
}

// The board must load before the device scan and the mode, and a load failure returns its 2
// unchanged. The last branch dereferences load_file, so this expects is_station_mode(options) to
// hold; with several modes set, --sn comes first, then --read-sectors.
int run_station_mode(const TerminalOptions& options, StationModeContext& context) {
  if (const int result = load_board(options, context.backend); result != 0) return result;
  context.discovery.scan_device_classes();
  if (options.serial_station) return run_serial_station(options, context);
  if (options.read_sectors) return run_sector_read(options, context);
  return run_code_load(options, context);
}

}  // namespace tarnbeck
