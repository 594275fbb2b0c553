/*
 * Runs the headless production line. ConsoleModel holds the board setting, file slots and rows,
 * JobRunner runs the per-device jobs, and TerminalView prints the result. run initialises the
 * model and refuses a bad board or --file with 2, then calls dispatch_tick every poll interval
 * until a stop condition holds, waits for the jobs and fills the summary. Jobs report on their own
 * threads: their progress goes into the model under model_mutex_, which the loop also holds while
 * dispatching, and each finished job bumps a pass or fail count and wakes the loop through wake_.
 */
#include "tool/console/terminal/terminal_front_end.h"
#include "tool/config/file_slots.h"

#include <chrono>
#include <fstream>

namespace tarnbeck {
namespace {

std::uint64_t now_us() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

}  // namespace

// Members are built in declaration order, so jobs_ exists before model_ takes it; without a
// factory the runner gets an empty job entry.
TerminalFrontEnd::TerminalFrontEnd(ConsoleBackend& backend, TerminalView& view, DeviceAccess access,
                                   const JobFactory& make_job, std::function<std::string()> log_file)
    : view_(view),
      log_file_(std::move(log_file)),
      jobs_(std::move(access), make_job ? make_job(*this) : JobRunner::JobEntry{},
            [this](int port, int result) { job_finished(port, result); }),
      model_(backend, jobs_) {}

void TerminalFrontEnd::device_progress(int port, int code, std::int32_t value) {
  std::lock_guard lock(model_mutex_);
  // The view is redrawn only when the model reports that the message changed a row.
  if (model_.progress(port, code, value)) view_.row_changed(model_.rows(), port, code, value);
}

platform::Answer TerminalFrontEnd::device_message(int port, const platform::MessageBoxRequest& request) {
  return view_.port_message(port, request);
}

// A result of 0 counts as passed; any other result counts as failed.
void TerminalFrontEnd::job_finished(int, int result) {
  (result == 0 ? passed_ : failed_).fetch_add(1);
  // Notifying under wake_mutex_ keeps the wake-up from falling between the loop's predicate check
  // and its wait.
  std::lock_guard lock(wake_mutex_);
  wake_.notify_all();
}

void TerminalFrontEnd::request_stop() {
  stop_.store(true);
  std::lock_guard lock(wake_mutex_);
  wake_.notify_all();
}

bool TerminalFrontEnd::apply_files(const TerminalOptions& options) {
  const int count = model_.slot_count();
  for (int i = 0; i < kMaxFiles; ++i) {
    const auto& given = options.files[static_cast<std::size_t>(i)];
    // A --file beyond the board's slots is refused; for example, --file 5=x on a board with 3
    // slots makes run return 2.
    if (given && i >= count) {
      view_.line("--file " + std::to_string(i + 1) + ": the board setting has " + std::to_string(count) +
                 " file slots");
      return false;
    }
    if (given && !std::ifstream(*given, std::ios::binary)) {
      view_.line("--file " + std::to_string(i + 1) + ": cannot open " + *given + " for reading");
      return false;
    }
    SlotControls& slot = model_.slot(i);
    if (given) slot.path = *given;
    // Slots without --file keep their current path and are ticked when it is non-empty; slots past
    // the board's count are always unticked.
    slot.ticked = i < count && !slot.path.empty();
    if (slot.ticked) view_.line("slot " + std::to_string(i + 1) + " (" + slot.label + "): " + slot.path);
  }
  return true;
}

bool TerminalFrontEnd::stop_reached(const TerminalOptions& options, std::uint64_t started_us) const {
  if (stop_.load()) return true;
  if (options.stop_after_devices > 0 && passed_.load() + failed_.load() >= options.stop_after_devices) return true;
  // The seconds are widened to 64 bits before scaling, so the largest accepted value, 1000000000
  // s, gives 1e15 µs without overflow.
  if (options.stop_after_seconds > 0 &&
      now_us() - started_us >= static_cast<std::uint64_t>(options.stop_after_seconds) * 1000000u) {
    return true;
  }
  return false;
}

int TerminalFrontEnd::run(const TerminalOptions& options, TerminalSummary& summary) {
  {
    std::lock_guard lock(model_mutex_);
    model_.initialise(options.board);
    view_.line(model_.title() + " - " + model_.board_name());
    // A station script must tell a misconfigured run from a quiet one: both
    // refusals come before any device is taken up.
    if (!model_.board_loaded()) {
      view_.line("the board setting " + model_.board_name() + " does not load: no device is taken up");
      return 2;
    }
    if (!apply_files(options)) return 2;
    bool any_ticked = false;
    for (int i = 0; i < kMaxFiles; ++i) any_ticked |= model_.slot(i).ticked;
    if (!any_ticked) view_.line("no file slot has a file: no device will be taken up");
    view_.start(model_.rows());
  }

  const std::uint64_t started = now_us();
  // The wait ends early when a job finishes or a stop is requested, so a reached limit is noticed
  // without sitting out a full poll interval.
  while (!stop_reached(options, started)) {
    {
      std::lock_guard lock(model_mutex_);
      model_.dispatch_tick();
    }
    std::unique_lock lock(wake_mutex_);
    wake_.wait_for(lock, std::chrono::milliseconds(options.poll_ms), [&] { return stop_reached(options, started); });
  }
  // Waiting here makes the summary count every job taken up, including those still running when
  // the stop came.
  jobs_.wait_all();
  {
    std::lock_guard lock(model_mutex_);
    view_.finish(model_.rows());
    model_.request_close();
    summary.passed = passed_.load();
    summary.failed = failed_.load();
    summary.counter = model_.counter();
    summary.log_file = log_file_ ? log_file_() : std::string();
  }
  // Failed devices do not change this result; exit_status derives the process status from the
  // summary.
  return 0;
}

int exit_status(const TerminalSummary& summary) { return summary.failed > 0 ? 1 : 0; }

void print_summary(TerminalView& view, const TerminalSummary& summary) {
  view.line("counter: " + std::to_string(summary.counter));
  if (!summary.log_file.empty()) view.line("log: " + summary.log_file);
  view.line("devices: " + std::to_string(summary.passed) + " passed, " + std::to_string(summary.failed) + " failed");
}

}  // namespace tarnbeck
