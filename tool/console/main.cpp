// tarnbeck: the operator program. Without arguments it opens the window;
// with --console it runs the production line in the terminal.

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/arguments.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "tool/console/discovery_slots.h"
#include "tool/console/wiring/job_wiring.h"
#include "tool/console/terminal/terminal_front_end.h"
#include "tool/console/terminal/terminal_options.h"
#include "tool/console/wiring/tool_backend.h"
#include "tool/jobs/cards/card_library.h"
#include "tool/jobs/station/production_log.h"
#include "tool/console/station_modes.h"
#ifdef TARNBECK_WITH_WINDOW
#include "tool/console/window/dialogs/other_function_dialog.h"
#include "tool/console/window/dialogs/write_sn_dialog.h"
#include "tool/console/window/tarnbeck_tool_app.h"
#endif
#ifdef TARNBECK_WITH_WIN32_WINDOW
#include "tool/console/window/win32/other_function_dialog.h"
#include "tool/console/window/win32/tarnbeck_tool_app.h"
#include "tool/console/window/win32/write_sn_dialog.h"
#endif

namespace {

// Written only by on_interrupt and read by the console watcher and the station mode's stop check;
// volatile sig_atomic_t is the type a signal handler may set.
volatile std::sig_atomic_t g_interrupted = 0;
extern "C" void on_interrupt(int) { g_interrupted = 1; }

std::string current_log_file(const tarnbeck::ProductionLog& log) {
  // As UTF-8 also on Windows, where string() would give the ANSI code page.
  const std::u8string name = log.current_file().u8string();
  // u8string holds char8_t; its bytes are copied unchanged into a plain std::string.
  return std::string(name.begin(), name.end());
}

// Runs the terminal front end to the end, with SIGINT and SIGTERM turned into a stop request;
// returns its nonzero result, or else the summary's exit status.
int run_console(const tarnbeck::TerminalOptions& options, tarnbeck::ToolBackend& backend,
                tarnbeck::JobWiring& wiring, const tarnbeck::ProductionLog& log) {
  // The second argument is true only when line output was not asked for and stdout is a terminal.
  tarnbeck::TerminalView view(stdout, !options.lines && tarnbeck::output_is_terminal());
  // Message boxes go to the view during the run; the sink is reset to null before the view, a
  // local, goes away.
  platform::set_message_sink(&view);
  tarnbeck::TerminalFrontEnd front_end(backend, view, tarnbeck::JobWiring::device_access(), wiring.job_factory(),
                                       [&log] { return current_log_file(log); });
  std::signal(SIGINT, on_interrupt);
  std::signal(SIGTERM, on_interrupt);
  // A signal handler may only set a flag; this watcher turns it into a stop.
  std::atomic<bool> done{false};
  // Polls the flag every 100 ms and stops once it has asked for a stop or once done is set after
  // run returns.
  std::thread watcher([&] {
    while (!done.load()) {
      if (g_interrupted) {
        front_end.request_stop();
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  tarnbeck::TerminalSummary summary;
  const int result = front_end.run(options, summary);
  done.store(true);
  // Joined before returning because the thread holds front_end by reference.
  watcher.join();
  // The summary is printed only when the run itself returned 0.
  if (result == 0) tarnbeck::print_summary(view, summary);
  platform::set_message_sink(nullptr);
  return result != 0 ? result : tarnbeck::exit_status(summary);
}

int run_station(const tarnbeck::TerminalOptions& options, tarnbeck::ToolBackend& backend,
                tarnbeck::DeviceDiscovery& discovery) {
  std::signal(SIGINT, on_interrupt);
  std::signal(SIGTERM, on_interrupt);
  // Station mode polls for interruption through the context's lambda, so no watcher thread is
  // started here.
  tarnbeck::StationModeContext context{backend, discovery, [] { return g_interrupted != 0; }};
  return tarnbeck::run_station_mode(options, context);
}

#ifdef TARNBECK_WITH_WINDOW
// The window's "烧写序列号" and "进入调试": each dialog lives while it runs.
void install_modal_dialogs(tarnbeck::CTarnbeckToolApp& app, tarnbeck::ToolBackend& backend,
                           tarnbeck::DeviceDiscovery& discovery) {
  // The first entry serves 烧写序列号 and the second 进入调试; each builds its setup afresh every time its
  // dialog opens.
  app.set_modal_dialogs(
      [&backend, &discovery](QWidget* parent) {
        // Snapshot taken when the dialog opens, so board changes made since start-up are used.
        const tarnbeck::BoardSettings board = backend.board().snapshot();
        tarnbeck::StationDevice device(
            tarnbeck::first_linked_finder(discovery), board.handoff_template,
            tarnbeck::station_boot_setup(backend.program_directory(), backend.selected_cpu_type(),
                                         backend.selected_ddr_type()));
        tarnbeck::CWriteSnDialog dialog(device, board.serial_number, parent);
        dialog.exec();
      },
      [&backend, &discovery](QWidget* parent) {
        // The debug dialog takes discovery itself rather than a StationDevice, with the selected
        // CPU and DDR types and the board's handoff template.
        tarnbeck::otherfunciton::Setup setup;
        setup.discovery = &discovery;
        setup.program_directory = backend.program_directory();
        setup.program_directory = backend.program_directory();
        setup.cpu_type = backend.selected_cpu_type();
        setup.ddr_type = backend.selected_ddr_type();
        setup.handoff = backend.board().snapshot().handoff_template;
        tarnbeck::otherfunciton dialog(std::move(setup), parent);
        dialog.exec();
      });
}
#endif

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  const auto options = tarnbeck::parse_options(platform::utf8_arguments(argc, argv), error);
  // Bad arguments print the error and usage to stderr and exit with 2; --help prints the usage to
  // stdout and exits with 0.
  if (!options) {
    std::fprintf(stderr, "tarnbeck: %s\n\n%s", error.c_str(), tarnbeck::usage_text().c_str());
    return 2;
  }
  if (options->help) {
    std::fputs(tarnbeck::usage_text().c_str(), stdout);
    return 0;
  }

  // Everything from here lives until main returns, so the front ends, dialogs and wiring may hold
  // references to it.
  tarnbeck::DeviceDiscovery discovery;
  tarnbeck::DiscoverySlots slots(discovery);
  // The station's services, shared by the window or the terminal and the jobs:
  // the configuration and the log live beside the executable.
  const std::filesystem::path program_dir = platform::program_directory();
  tarnbeck::ProductionLog log(program_dir);
  tarnbeck::CardLibrary card_library;
  // The backend gets the slots and a callback that makes discovery rescan device classes.
  tarnbeck::ToolBackend backend(slots, [&] { discovery.scan_device_classes(); }, log, program_dir);
  // The card library is filled through this loader when the backend calls it, not here.
  backend.set_card_library_loader([&card_library] { tarnbeck::LoadCardLibrary(card_library); });
  tarnbeck::JobWiring wiring(backend, card_library, log);

  // Station mode is checked first, since both it and the plain console need --console.
  if (options->console && tarnbeck::is_station_mode(*options)) return run_station(*options, backend, discovery);
  if (options->console) return run_console(*options, backend, wiring, log);
#ifdef TARNBECK_WITH_WINDOW
  tarnbeck::CTarnbeckToolApp app(backend, tarnbeck::JobWiring::device_access(), wiring.job_factory());
  install_modal_dialogs(app, backend, discovery);
  app.set_start({options->board, options->files});
  return app.Run(argc, argv);
#elif defined(TARNBECK_WITH_WIN32_WINDOW)
  tarnbeck::win32::CTarnbeckToolApp app(backend, tarnbeck::JobWiring::device_access(), wiring.job_factory());
  // The same two dialogs as install_modal_dialogs, run as Win32 modal dialogs owned by the given
  // window.
  app.set_modal_dialogs(
      [&backend, &discovery](HWND owner) {  // "烧写序列号"
        const tarnbeck::BoardSettings board = backend.board().snapshot();
        tarnbeck::StationDevice device(
            tarnbeck::first_linked_finder(discovery), board.handoff_template,
            tarnbeck::station_boot_setup(backend.program_directory(), backend.selected_cpu_type(),
                                         backend.selected_ddr_type()));
        tarnbeck::win32::CWriteSnDialog dialog(device, board.serial_number);
        dialog.DoModal(owner);
      },
      [&backend, &discovery](HWND owner) {  // "进入调试"
    tarnbeck::win32::otherfunciton::Setup setup;
    setup.discovery = &discovery;
    setup.program_directory = backend.program_directory();
    setup.cpu_type = backend.selected_cpu_type();
    setup.ddr_type = backend.selected_ddr_type();
    setup.handoff = backend.board().snapshot().handoff_template;
    tarnbeck::win32::otherfunciton dialog(std::move(setup));
    dialog.DoModal(owner);
  });
  app.set_start({options->board, options->files});
  return app.Run();
#else
  // Without a window built in, only --console can run; anything else exits with 2.
  std::fputs("tarnbeck: this build has no window; use --console (see --help)\n", stderr);
  return 2;
#endif
}
