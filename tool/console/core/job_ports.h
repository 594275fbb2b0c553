#pragma once
// What the dispatcher needs of the eight per-port job records: refill one
// before its device is taken up, open the device into it, read and write its
// sequence number, start its thread. The real per-device job implements this
// over its PortJob records; tests use a small table of their own.

#include <array>
#include <cstdint>
#include <string>

#include "tool/console/core/port_status.h"
#include "tool/config/file_slots.h"

namespace tarnbeck {

// The two sequence-number fields of a port's device context.
struct SequenceFields {
  std::int32_t cid_state = 0;  // 0 none, 1 in use by the running job, 2 freed by a failed job
  std::uint32_t cid_number = 0;
};

inline bool operator==(const SequenceFields& a, const SequenceFields& b) {
  return a.cid_state == b.cid_state && a.cid_number == b.cid_number;
}

// The values the dispatcher copies from the window into a port's job record
// before a device is taken up on it.
struct JobSetup {
  std::array<std::string, kMaxFiles> file_path;
  std::array<std::int32_t, kMaxFiles> file_enabled{};
  bool format_after = false;  // board setting `format`
  bool erase_before = false;  // board setting `force_erase`
  int cpu_type = 0;           // the window's CPU type
  int port = 0;               // port_index and notify_port
};

class JobPorts {
 public:
  virtual ~JobPorts() = default;
  // Refills the port's record; called only while no job runs on the port.
  virtual void prepare(int port, const JobSetup& setup) = 0;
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
