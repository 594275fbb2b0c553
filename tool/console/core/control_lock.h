#pragma once
// The decision of timer 3: which setting controls are usable now.

#include <array>
#include <optional>

#include "tool/console/core/port_status.h"
#include "tool/config/file_slots.h"

namespace tarnbeck {

struct ControlLock {
  // The mode button, the counter field, "清除", the CPU list, "烧写序列号",
  // the board-setting list, the storage-medium list, "查看烧录日志" and "进入调试".
  bool settings_enabled = true;
  // The format box; touched only when the board's storage_media is 1.
  std::optional<bool> format_box_enabled;
  // Each slot's check box, list and browse button; unset = left as it is.
  std::array<std::optional<bool>, kMaxFiles> slot_enabled{};
};

// "烧录前整片擦除" is not part of the decision: it stays disabled.
ControlLock decide_control_lock(bool any_busy, int storage_media, bool normal_mode, int max_file_count);

}  // namespace tarnbeck
