#pragma once
// CTarnbeckToolApp of the Windows build: allows one running copy (the named
// mutex "qv USB download tool"), initialises the common controls, runs the
// main window modally and ends the program when it closes.

#include <windows.h>

#include <functional>

#include "tool/console/core/console_backend.h"
#include "tool/console/core/job_runner.h"
#include "tool/console/core/window_start.h"
#include "tool/device/progress.h"

namespace tarnbeck::win32 {

class CTarnbeckToolApp {
 public:
  using JobFactory = std::function<JobRunner::JobEntry(ProgressSink& progress)>;

  CTarnbeckToolApp(ConsoleBackend& backend, DeviceAccess access, JobFactory make_job);

  // The serial-number station and the debug dialog, each run modally from
  // the window; unset ones leave their buttons without action.
  void set_modal_dialogs(std::function<void(HWND)> serial_station, std::function<void(HWND)> debug_dialog) {
    serial_station_ = std::move(serial_station);
    debug_dialog_ = std::move(debug_dialog);
  }

  // The board and files the window opens on (the command line's --board and
  // --file); by default the tool file's last board with nothing chosen.
  void set_start(WindowStart start) { start_ = std::move(start); }

  // Returns the program's exit code.
  int Run();

 private:
  ConsoleBackend& backend_;
  DeviceAccess access_;
  JobFactory make_job_;
  std::function<void(HWND)> serial_station_;
  std::function<void(HWND)> debug_dialog_;
  WindowStart start_;
};

}  // namespace tarnbeck::win32
