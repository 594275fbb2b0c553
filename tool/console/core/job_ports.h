#pragma once
// What the dispatcher needs of the eight per-port job records: refill one's
// request before its device is taken up, open the device into it, read and
// write its sequence number, start its thread. The job runner implements
// this over its PortJob records; tests use a small table of their own.

#include <string>

#include "tool/console/core/port_status.h"
#include "tool/jobs/station/job_request.h"

namespace tarnbeck {

class JobPorts {
 public:
  virtual ~JobPorts() = default;
  // Refills the port's request; called only while no job runs on the port.
  virtual void prepare(int port, const JobRequest& request) = 0;
  // Sets device_number 0 and device_path, then opens the device (at most six
  // attempts); the handle goes into the port's context.
  virtual bool open_device(int port, const std::string& device_path) = 0;
  // The sequence-number fields; the job thread writes them when it ends, so
  // implementations make these reads and writes safe across threads.
  virtual SequenceFields sequence(int port) const = 0;
  virtual void set_sequence(int port, SequenceFields fields) = 0;
  // Starts the port's job thread; false when no thread could be created.
  virtual bool start_job(int port) = 0;
  // True while a job thread of the port has not yet ended.
  virtual bool job_running(int port) const = 0;
  // The port status table the jobs read (a job that finds its port's state
  // 0 after a file treats the device as gone); given once by the dispatcher.
  virtual void attach_status(const PortStatusTable& /*status*/) {}
};

}  // namespace tarnbeck
