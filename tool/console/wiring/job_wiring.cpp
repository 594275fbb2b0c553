#include "tool/console/wiring/job_wiring.h"

#include "tool/device/discovery.h"
#include "wire/ports.h"
#include "tool/config/file_slots.h"

namespace tarnbeck {

static_assert(wire::kPortCount == wire::kPortCount, "every port of the window has a job record");
static_assert(kMaxFiles == kMaxFiles, "the window's file slots are the job's");

namespace {

// The port's record as the dispatcher fills it before the thread starts:
// the window's file paths and ticks, the board's format and erase choices,
// the window's CPU type, the device path and the sequence number.
PortJobSetup job_setup_of(const PortRun& run) {
  PortJobSetup setup;
  setup.file_path = run.setup.file_path;
  setup.file_enabled = run.setup.file_enabled;
  setup.format_after = run.setup.format_after;
  setup.erase_before = run.setup.erase_before;
  setup.cpu_type = static_cast<std::uint32_t>(run.setup.cpu_type);
  setup.device_path = run.device_path;
  setup.cid_number = run.cid_number;
  return setup;
}

}  // namespace

JobWiring::JobWiring(ToolBackend& backend) : backend_(backend) {
  environment_.board = &backend_.board();
  // The SD/MMC job's "烧录前强制开卡" is the format box, which the board's
  // `format` value holds.
  environment_.force_open_card = [this] { return backend_.format(); };
}

JobWiring::~JobWiring() {
  for (int port = 0; port < wire::kPortCount; ++port) {
    platform::DeviceHandle handle = take_handle(port);
    if (handle >= 0) close_device_handle(handle);
  }
}

JobRunner::OpenEntry JobWiring::open_entry() {
  return [this](int port, const std::string& path) {
    const platform::DeviceHandle handle = open_device_path(path);
    std::lock_guard lock(mutex_);
    platform::DeviceHandle& slot = handles_.at(static_cast<std::size_t>(port));
    // A handle left over from an open whose job never started is not leaked.
    if (slot >= 0) close_device_handle(slot);
    slot = handle;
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
  // The runner starts at most one thread per port, so the port's record
  // belongs to this thread until the job returns.
  PortJob& job = port_jobs().at(static_cast<std::size_t>(run.port));
  const std::atomic<std::int32_t>* port_state = run.status != nullptr ? &run.status->state : nullptr;
  prepare_port_job(job, run.port, job_setup_of(run), &progress, port_state, &environment_);
  job.context.handle = take_handle(run.port);
  return PortJobThread(job);
}

}  // namespace tarnbeck
