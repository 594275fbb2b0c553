#pragma once
// How the front ends open a device and run a port's job. The dispatcher
// opens the device on the window thread (six attempts) and the job takes the
// handle over; the job reports through the front end's progress sink.

#include <array>
#include <mutex>

#include "platform/device_link.h"
#include "tool/console/core/job_runner.h"
#include "tool/console/wiring/tool_backend.h"
#include "tool/jobs/progress.h"

namespace tarnbeck {

class JobWiring {
 public:
  explicit JobWiring(ToolBackend& backend) : backend_(backend) {}

  JobRunner::OpenEntry open_entry();
  std::function<JobRunner::JobEntry(ProgressSink&)> job_factory();

 private:
  int run_job(const PortRun& run, ProgressSink& progress);
  platform::DeviceHandle take_handle(int port);

  ToolBackend& backend_;
  std::mutex mutex_;
  std::array<platform::DeviceHandle, kConsolePorts> handles_{-1, -1, -1, -1, -1, -1, -1, -1};
};

}  // namespace tarnbeck
