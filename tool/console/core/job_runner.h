#pragma once
// A JobPorts over function objects: keeps each port's job setup, device path
// and sequence number, and runs the port's job entry on a thread of its own.
// The front ends wire the per-device job in through `JobEntry`; tests wire in
// small jobs of their own.

#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "tool/console/core/job_ports.h"
#include "wire/ports.h"

namespace tarnbeck {

// What a job thread is given: its port's record, as the dispatcher left it.
struct PortRun {
  int port = 0;
  JobSetup setup;
  std::string device_path;
  std::uint32_t cid_number = 0;
  // The port's entry of the port status table (read-only for the job).
  const PortStatus* status = nullptr;
};

class JobRunner final : public JobPorts {
 public:
  // Opens the device on `port` (six attempts); true when a handle was had.
  using OpenEntry = std::function<bool(int port, const std::string& device_path)>;
  // Runs the whole device; 0 done, anything else failed.
  using JobEntry = std::function<int(const PortRun& run)>;
  // Called on the job thread after the job returned, before the thread ends.
  using FinishedEntry = std::function<void(int port, int result)>;

  JobRunner(OpenEntry open, JobEntry job, FinishedEntry finished = {});
  ~JobRunner() override;  // waits for the job threads still running
  JobRunner(const JobRunner&) = delete;
  JobRunner& operator=(const JobRunner&) = delete;

  // Sets the job entry; only before the first job starts (the entry may
  // need the front end, which needs this object first).
  void set_job(JobEntry job) { job_ = std::move(job); }

  void prepare(int port, const JobSetup& setup) override;
  bool open_device(int port, const std::string& device_path) override;
  SequenceFields sequence(int port) const override;
  void set_sequence(int port, SequenceFields fields) override;
  bool start_job(int port) override;
  bool job_running(int port) const override;
  void attach_status(const PortStatusTable& status) override { status_ = &status; }

  // The setup last prepared for a port (window thread only).
  const JobSetup& setup(int port) const { return ports_.at(static_cast<std::size_t>(port)).setup; }
  // Waits for every job thread that was started to end.
  void wait_all();
  // Number of jobs that are running now.
  int running_count() const;

 private:
  struct Port {
    JobSetup setup;
    std::string device_path;
    mutable std::mutex sequence_mutex;
    SequenceFields sequence;
    std::atomic<bool> running{false};
    std::thread thread;
  };

  void run(int port, PortRun run);

  OpenEntry open_;
  JobEntry job_;
  FinishedEntry finished_;
  const PortStatusTable* status_ = nullptr;
  std::array<Port, wire::kPortCount> ports_;
};

}  // namespace tarnbeck
