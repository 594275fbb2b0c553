/*
 * Builds one job environment, shared by all jobs, from the backend, card library and log. It then
 * hands out factories that attach that environment and a progress sink to each port job before
 * running PortJobThread.
 */
#include "tool/console/wiring/job_wiring.h"

#include "tool/device/discovery.h"

namespace tarnbeck {

JobWiring::JobWiring(ToolBackend& backend, const CardLibrary& card_library, ProductionLog& log)
    : backend_(backend) {
  environment_.board = &backend_.board();
  environment_.card_library = &card_library;
  environment_.log = &log;
  environment_.program_directory = backend_.program_directory();
  // The SD/MMC job's "烧录前强制开卡" is the format box, which the board's
  // `format` value holds.
  environment_.force_open_card = [this] { return backend_.format(); };
}

DeviceAccess JobWiring::device_access() {
  return {[](const std::string& path) { return open_device_path(path); },
          [](platform::DeviceHandle handle) { (void)close_device_handle(handle); }};
}

std::function<JobRunner::JobEntry(ProgressSink&)> JobWiring::job_factory() {
  return [this](ProgressSink& progress) {
    return [this, &progress](PortJob& job) {
      job.window = &progress;
      job.environment = &environment_;
      return PortJobThread(job);
    };
  };
}

}  // namespace tarnbeck
