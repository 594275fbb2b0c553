#pragma once
// The port status table: one entry per port, written only by the dispatcher on
// the window thread and read by the running jobs (a job that finds `state` 0
// after a file treats its device as gone). The fields are atomics because the
// reads happen on job threads while the window thread writes.

#include <array>
#include <atomic>
#include <cstdint>

#include "wire/ports.h"

namespace tarnbeck {

// The eight ports of the tool, shown as rows 1-8.

enum PortState : std::int32_t {
  kPortEmpty = 0,    // no device, or the device went away
  kPortFailed = 1,   // opening the device or starting its thread failed
  kPortRunning = 2,  // job thread started
  kPortOpening = 3,  // device taken up and being opened
};

struct PortStatus {
  std::atomic<std::int32_t> state{kPortEmpty};
  // 1 from the moment a device is taken up until the port is seen empty.
  std::atomic<std::int32_t> busy{0};
};

using PortStatusTable = std::array<PortStatus, wire::kPortCount>;

}  // namespace tarnbeck
