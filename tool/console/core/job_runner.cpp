#include "tool/console/core/job_runner.h"

#include <system_error>

namespace tarnbeck {

JobRunner::JobRunner(OpenEntry open, JobEntry job, FinishedEntry finished)
    : open_(std::move(open)), job_(std::move(job)), finished_(std::move(finished)) {}

JobRunner::~JobRunner() { wait_all(); }

void JobRunner::prepare(int port, const JobSetup& setup) { ports_.at(static_cast<std::size_t>(port)).setup = setup; }

bool JobRunner::open_device(int port, const std::string& device_path) {
  ports_.at(static_cast<std::size_t>(port)).device_path = device_path;
  return open_ ? open_(port, device_path) : true;
}

SequenceFields JobRunner::sequence(int port) const {
  const Port& p = ports_.at(static_cast<std::size_t>(port));
  std::lock_guard lock(p.sequence_mutex);
  return p.sequence;
}

void JobRunner::set_sequence(int port, SequenceFields fields) {
  Port& p = ports_.at(static_cast<std::size_t>(port));
  std::lock_guard lock(p.sequence_mutex);
  p.sequence = fields;
}

bool JobRunner::start_job(int port) {
  Port& p = ports_.at(static_cast<std::size_t>(port));
  if (p.running.load()) return false;
  if (p.thread.joinable()) p.thread.join();  // the previous job has ended
  PortRun run{port, p.setup, p.device_path, sequence(port).cid_number,
              status_ ? &(*status_)[static_cast<std::size_t>(port)] : nullptr};
  p.running.store(true);
  try {
    p.thread = std::thread(&JobRunner::run, this, port, std::move(run));
  } catch (const std::system_error&) {
    p.running.store(false);
    return false;
  }
  return true;
}

void JobRunner::run(int port, PortRun run) {
  Port& p = ports_[static_cast<std::size_t>(port)];
  const int result = job_ ? job_(run) : -1;
  {
    // A successful job uses its number up; a failed one frees it for the next
    // device on any port.
    std::lock_guard lock(p.sequence_mutex);
    if (result == 0) {
      p.sequence = {};
    } else {
      p.sequence.cid_state = 2;
    }
  }
  if (finished_) finished_(port, result);
  p.running.store(false);
}

bool JobRunner::job_running(int port) const { return ports_.at(static_cast<std::size_t>(port)).running.load(); }

int JobRunner::running_count() const {
  int n = 0;
  for (const Port& p : ports_) n += p.running.load() ? 1 : 0;
  return n;
}

void JobRunner::wait_all() {
  for (Port& p : ports_) {
    if (p.thread.joinable()) p.thread.join();
  }
}

}  // namespace tarnbeck
