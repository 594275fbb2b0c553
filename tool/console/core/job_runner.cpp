#include "tool/console/core/job_runner.h"

#include <system_error>
#include <utility>

namespace tarnbeck {

JobRunner::JobRunner(DeviceAccess access, JobEntry job, FinishedEntry finished)
    : access_(std::move(access)), job_(std::move(job)), finished_(std::move(finished)) {}

JobRunner::~JobRunner() {
  wait_all();
  for (Port& p : ports_) close_unused(p.handle);
}

void JobRunner::close_unused(platform::DeviceHandle& handle) {
  if (handle >= 0 && access_.close) access_.close(handle);
  handle = platform::invalid_device_handle;
}

void JobRunner::prepare(int port, const JobRequest& request) {
  JobRequest& kept = port_at(port).job.request;
  kept = request;
  kept.port = port;
}

bool JobRunner::open_device(int port, const std::string& device_path) {
  Port& p = port_at(port);
  p.job.request.device_path = device_path;
  // A handle left over from an open whose job never started is not leaked.
  close_unused(p.handle);
  if (!access_.open) return true;
  p.handle = access_.open(device_path);
  return p.handle >= 0;
}

SequenceFields JobRunner::sequence(int port) const { return port_at(port).job.sequence(); }

void JobRunner::set_sequence(int port, SequenceFields fields) { port_at(port).job.set_sequence(fields); }

bool JobRunner::start_job(int port) {
  Port& p = port_at(port);
  if (p.running.load()) return false;
  if (p.thread.joinable()) p.thread.join();  // the previous job has ended
  // The record belongs to the job thread from here until the job returns.
  prepare_port_job(p.job, std::exchange(p.handle, platform::invalid_device_handle));
  p.job.port_state = status_ ? &(*status_)[static_cast<std::size_t>(port)].state : nullptr;
  p.running.store(true);
  try {
    p.thread = std::thread(&JobRunner::run, this, port);
  } catch (const std::system_error&) {
    p.handle = std::exchange(p.job.context.handle, platform::invalid_device_handle);
    p.running.store(false);
    return false;
  }
  return true;
}

void JobRunner::run(int port) {
  Port& p = port_at(port);
  const int result = job_ ? job_(p.job) : -1;
  // A job that ended without closing its device leaves no handle behind.
  close_unused(p.job.context.handle);
  p.job.settle_sequence(result);
  if (finished_) finished_(port, result);
  p.running.store(false);
}

bool JobRunner::job_running(int port) const { return port_at(port).running.load(); }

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
