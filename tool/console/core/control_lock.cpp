/*
 * Builds timer 3's control lock: every control it sets is enabled exactly when no port is busy.
 */
#include "tool/console/core/control_lock.h"

#include "tool/console/core/dispatcher.h"

namespace tarnbeck {

ControlLock decide_control_lock(bool any_busy, int storage_media, bool normal_mode, int max_file_count) {
  ControlLock lock;
  const bool enabled = !any_busy;
  lock.settings_enabled = enabled;
  if (storage_media == 1) lock.format_box_enabled = enabled;
  // Normal mode opens only slot 0, and only when any slot is usable; other modes open every usable
  // slot, e.g. max_file_count 5 opens 5.
  const int operable = normal_mode ? (usable_slot_count(max_file_count) > 0 ? 1 : 0) : usable_slot_count(max_file_count);
  for (int i = 0; i < operable; ++i) lock.slot_enabled[static_cast<std::size_t>(i)] = enabled;
  return lock;
}

}  // namespace tarnbeck
