#pragma once
// How the front ends open a device and run a port's job. The dispatcher
// opens the device on the window thread (six attempts) and the job runner
// keeps the handle until the port's record is refilled for the job;
// PortJobThread then runs on the port's thread, reporting through the front
// end's progress sink.

#include <functional>

#include "tool/console/core/job_runner.h"
#include "tool/console/wiring/tool_backend.h"
#include "tool/jobs/station/port_job.h"
#include "tool/device/progress.h"

namespace tarnbeck {

class JobWiring {
 public:
  JobWiring(ToolBackend& backend, const CardLibrary& card_library, ProductionLog& log);
  JobWiring(const JobWiring&) = delete;
  JobWiring& operator=(const JobWiring&) = delete;

  static DeviceAccess device_access();
  std::function<JobRunner::JobEntry(ProgressSink&)> job_factory();

 private:
  ToolBackend& backend_;
  JobEnvironment environment_;
};

}  // namespace tarnbeck
