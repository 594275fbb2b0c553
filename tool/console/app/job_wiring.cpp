#include "tool/console/app/job_wiring.h"

#include "tool/device/discovery.h"

namespace tarnbeck {

JobRunner::OpenEntry JobWiring::open_entry() {
  return [this](int port, const std::string& path) {
    const platform::DeviceHandle handle = open_device_path(path);
    std::lock_guard lock(mutex_);
    handles_.at(static_cast<std::size_t>(port)) = handle;
    return handle >= 0;
  };
}

std::function<JobRunner::JobEntry(ProgressSink&)> JobWiring::job_factory() {
  return [this](ProgressSink& progress) {
    return [this, &progress](const PortRun& run) { return run_job(run, progress); };
  };
}

platform::DeviceHandle JobWiring::take_handle(int port) {
  std::lock_guard lock(mutex_);
  const platform::DeviceHandle handle = handles_.at(static_cast<std::size_t>(port));
  handles_.at(static_cast<std::size_t>(port)) = -1;
  return handle;
}

int JobWiring::run_job(const PortRun& run, ProgressSink& progress) {
  // The per-device programming job joins here (PortJobThread over the port's
  // PortJob, filled from `run` and backend_.board()). Until then a device is
  // reported as failed and its handle closed, so that its sequence number is
  // handed on and nothing claims a device was programmed.
  platform::DeviceHandle handle = take_handle(run.port);
  if (handle >= 0) close_device_handle(handle);
  progress.device_progress(run.port, DP_RESET, 0);
  progress.device_progress(run.port, DP_FAILURE, 0);
  (void)backend_;
  return -1;
}

}  // namespace tarnbeck
