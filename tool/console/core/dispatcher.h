#pragma once
// The dispatcher of the main window's timer 0: takes newly linked devices up,
// opens them, hands out sequence numbers from the counter and starts their
// jobs. It runs on the window thread only and is the sole writer of the port
// status table.

#include <array>
#include <cstdint>
#include <string>

#include "tool/console/core/device_slots.h"
#include "tool/console/core/job_ports.h"
#include "tool/console/core/port_status.h"
#include "tool/config/file_slots.h"

namespace tarnbeck {

// The window's state a dispatch reads.
struct DispatchInput {
  int max_file_count = 0;
  std::array<bool, kMaxFiles> ticked{};
  std::array<std::string, kMaxFiles> paths;
  bool format = false;
  bool force_erase = false;
  int cpu_type = 0;
};

class Dispatcher {
 public:
  Dispatcher(DeviceSlots& slots, JobPorts& jobs) : slots_(slots), jobs_(jobs) { jobs_.attach_status(status_); }

  // One timer-0 tick.
  void tick(const DispatchInput& input);

  // The mode button sets every port's state to 0 and leaves busy alone.
  void clear_states();
  // All fields of the table to 0 (window initialisation).
  void clear_table();

  bool any_busy() const;

  PortStatusTable& status() { return status_; }
  const PortStatusTable& status() const { return status_; }

  // m_Counter: the last sequence number handed out.
  std::uint32_t counter() const { return counter_; }
  void set_counter(std::uint32_t value) { counter_ = value; }

 private:
  static JobRequest job_request(const DispatchInput& input, int port);
  void take_up(int port, const std::string& path);
  void assign_sequence_number(int port);

  DeviceSlots& slots_;
  JobPorts& jobs_;
  PortStatusTable status_;
  std::uint32_t counter_ = 0;
};

// Clamps a board's max_file_count to the eight slots the window has.
int usable_slot_count(int max_file_count);

}  // namespace tarnbeck
