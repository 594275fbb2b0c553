#pragma once
// What the dispatcher asks of one port's job when it takes a device up: the
// window's file paths and ticks, the board's format and erase choices, the
// window's CPU type and the device's path. The sequence number is not part
// of it: it lives in the port's device context, where the dispatcher and the
// finished job both reach it under the record's lock.

#include <array>
#include <cstdint>
#include <string>

#include "tool/config/file_slots.h"

namespace tarnbeck {

struct JobRequest {
  int port = 0;
  std::array<std::string, kMaxFiles> file_path;
  std::array<std::int32_t, kMaxFiles> file_enabled{};
  bool format_after = false;  // board setting `format`
  bool erase_before = false;  // board setting `force_erase`
  std::uint32_t cpu_type = 0;  // the window's CPU type
  std::string device_path;
};

// The two sequence-number fields of a port's device context.
struct SequenceFields {
  std::int32_t cid_state = 0;  // 0 none, 1 in use by the running job, 2 freed by a failed job
  std::uint32_t cid_number = 0;
};

inline bool operator==(const SequenceFields& a, const SequenceFields& b) {
  return a.cid_state == b.cid_state && a.cid_number == b.cid_number;
}

}  // namespace tarnbeck
