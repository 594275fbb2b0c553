#pragma once
// The eight per-port job records and their device handles, with a thread
// per running job. The dispatcher refills a port's request, has its device
// opened (the handle stays here until the job takes it over) and starts the
// job; the front ends wire the per-device job in through `JobEntry`, tests
// wire in small jobs of their own.

#include <array>
#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "platform/device_link.h"
#include "tool/console/core/job_ports.h"
#include "tool/jobs/station/port_job.h"
#include "wire/ports.h"

namespace tarnbeck {

// How the runner gets a device's handle and gives back one no job took.
struct DeviceAccess {
  // Opens the device (six attempts); a negative handle when none was had.
  std::function<platform::DeviceHandle(const std::string& device_path)> open;
  std::function<void(platform::DeviceHandle handle)> close;
};

class JobRunner final : public JobPorts {
 public:
  // Runs the whole device on the port's record, refilled from the request
  // and holding the device's handle; 0 done, anything else failed.
  using JobEntry = std::function<int(PortJob& job)>;
  // Called on the job thread after the job returned, before the thread ends.
  using FinishedEntry = std::function<void(int port, int result)>;

  // Without an `open` entry every device counts as opened, with no handle.
  JobRunner(DeviceAccess access, JobEntry job, FinishedEntry finished = {});
  ~JobRunner() override;  // waits for the job threads still running, closes unused handles
  JobRunner(const JobRunner&) = delete;
  JobRunner& operator=(const JobRunner&) = delete;

  // Sets the job entry; only before the first job starts (the entry may
  // need the front end, which needs this object first).
  void set_job(JobEntry job) { job_ = std::move(job); }

  void prepare(int port, const JobRequest& request) override;
  bool open_device(int port, const std::string& device_path) override;
  SequenceFields sequence(int port) const override;
  void set_sequence(int port, SequenceFields fields) override;
  bool start_job(int port) override;
  bool job_running(int port) const override;
  void attach_status(const PortStatusTable& status) override { status_ = &status; }

  // The request last prepared for a port (window thread only).
  const JobRequest& request(int port) const { return port_at(port).job.request; }
  // Waits for every job thread that was started to end.
  void wait_all();
  // Number of jobs that are running now.
  int running_count() const;

 private:
  struct Port {
    PortJob job;
    // Opened by the dispatcher, not yet handed to a job.
    platform::DeviceHandle handle = platform::invalid_device_handle;
    std::atomic<bool> running{false};
    std::thread thread;
  };

  Port& port_at(int port) { return ports_.at(static_cast<std::size_t>(port)); }
  const Port& port_at(int port) const { return ports_.at(static_cast<std::size_t>(port)); }
  void close_unused(platform::DeviceHandle& handle);
  void run(int port);

  DeviceAccess access_;
  JobEntry job_;
  FinishedEntry finished_;
  const PortStatusTable* status_ = nullptr;
  std::array<Port, wire::kPortCount> ports_;
};

}  // namespace tarnbeck
