#pragma once
// How the front ends open a device and run a port's job. The dispatcher
// opens the device on the window thread (six attempts) and the job takes the
// handle over: the port's PortJob is refilled from what the dispatcher left
// for the port, gets the handle, and PortJobThread runs on the port's thread,
// reporting through the front end's progress sink.

#include <array>
#include <functional>
#include <mutex>

#include "platform/device_link.h"
#include "tool/console/core/job_runner.h"
#include "tool/console/wiring/tool_backend.h"
#include "tool/jobs/port_job.h"
#include "tool/device/progress.h"
#include "wire/ports.h"

namespace tarnbeck {

class JobWiring {
 public:
  explicit JobWiring(ToolBackend& backend);
  // Closes the handles of devices that were opened but never handed to a job.
  ~JobWiring();
  JobWiring(const JobWiring&) = delete;
  JobWiring& operator=(const JobWiring&) = delete;

  JobRunner::OpenEntry open_entry();
  std::function<JobRunner::JobEntry(ProgressSink&)> job_factory();

 private:
  int run_job(const PortRun& run, ProgressSink& progress);
  platform::DeviceHandle take_handle(int port);

  ToolBackend& backend_;
  JobEnvironment environment_;
  std::mutex mutex_;
  std::array<platform::DeviceHandle, wire::kPortCount> handles_{-1, -1, -1, -1, -1, -1, -1, -1};
};

}  // namespace tarnbeck
