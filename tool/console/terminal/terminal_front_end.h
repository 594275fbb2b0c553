#pragma once
// `tarnbeck --console`: the main window's dispatcher, jobs and settings
// without a window. Every poll interval it dispatches like timer 0; the jobs'
// progress redraws the text bars; at the end it runs the closing sequence of
// the window and prints a summary.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include "tool/console/core/console_model.h"
#include "tool/console/core/job_runner.h"
#include "tool/console/terminal/terminal_options.h"
#include "tool/console/terminal/terminal_view.h"
#include "tool/device/progress.h"

namespace tarnbeck {

struct TerminalSummary {
  int passed = 0;
  int failed = 0;
  std::uint32_t counter = 0;
  std::string log_file;
};

class TerminalFrontEnd final : public ProgressSink {
 public:
  // How the per-device job is made once the progress sink exists.
  using JobFactory = std::function<JobRunner::JobEntry(ProgressSink& progress)>;

  TerminalFrontEnd(ConsoleBackend& backend, TerminalView& view, DeviceAccess access, const JobFactory& make_job,
                   std::function<std::string()> log_file);

  // Runs until a stop condition of the options (or request_stop) and returns
  // the summary; 0 when the options could be applied, 2 (before any device is
  // taken up) when the board setting does not load, a --file cannot be opened
  // for reading or names a slot the board does not have.
  int run(const TerminalOptions& options, TerminalSummary& summary);

  // Asks the run to stop taking devices up (from any thread or a signal's
  // watcher); running jobs still end.
  void request_stop();

  void device_progress(int port, int code, std::int32_t value) override;
  platform::Answer device_message(int port, const platform::MessageBoxRequest& request) override;

  ConsoleModel& model() { return model_; }

 private:
  bool apply_files(const TerminalOptions& options);
  void job_finished(int port, int result);
  bool stop_reached(const TerminalOptions& options, std::uint64_t started_us) const;

  TerminalView& view_;
  std::function<std::string()> log_file_;
  JobRunner jobs_;
  std::mutex model_mutex_;  // the window thread's exclusivity, here shared by the loop and the jobs
  ConsoleModel model_;
  std::mutex wake_mutex_;
  std::condition_variable wake_;
  std::atomic<bool> stop_{false};
  std::atomic<int> passed_{0};
  std::atomic<int> failed_{0};
};

// The program's exit status after a run: 1 when any device failed, else 0.
int exit_status(const TerminalSummary& summary);

// Prints the summary; its last line reads "devices: P passed, F failed".
void print_summary(TerminalView& view, const TerminalSummary& summary);

}  // namespace tarnbeck
