// The control-lock decision of timer 3.

#include "tool/console/core/control_lock.h"
#include "tool/config/file_slots.h"

#include <gtest/gtest.h>

namespace tarnbeck {
namespace {

using Slots = std::array<std::optional<bool>, kMaxFiles>;
// kLeft is the empty value the decision returns for an entry it does not set. In these cases that
// means every slot at or beyond the clamped file count, and the format box whenever the storage
// medium is not 1.
constexpr std::nullopt_t kLeft = std::nullopt;

struct Case {
  const char* name;
  bool busy;
  int storage_media;
  bool normal_mode;
  int max_file_count;
  bool settings;
  std::optional<bool> format_box;
  Slots slots;
};

TEST(ControlLock, Decisions) {
  // In every row, settings and each slot below min(max_file_count, 8) are enabled exactly when not
  // busy. For example, idle_advanced_sd with a count of 2 gives {true, true} and then six empty
  // entries, while a count of 12 fills all eight.
  const Case cases[] = {
      {"idle_normal", false, 0, true, 3, true, kLeft, {true, kLeft, kLeft, kLeft, kLeft, kLeft, kLeft, kLeft}},
      {"busy_normal", true, 0, true, 3, false, kLeft, {false, kLeft, kLeft, kLeft, kLeft, kLeft, kLeft, kLeft}},
      {"busy_advanced_sd", true, 1, false, 3, false, false, {false, false, false, kLeft, kLeft, kLeft, kLeft, kLeft}},
      {"idle_advanced_sd", false, 1, false, 2, true, true, {true, true, kLeft, kLeft, kLeft, kLeft, kLeft, kLeft}},
      {"busy_media_2_keeps_format_box", true, 2, false, 1, false, kLeft, {false, kLeft, kLeft, kLeft, kLeft, kLeft, kLeft, kLeft}},
      {"count_above_8_clamped", false, 0, false, 12, true, kLeft, {true, true, true, true, true, true, true, true}},
      {"count_0_no_slot", true, 0, true, 0, false, kLeft, {kLeft, kLeft, kLeft, kLeft, kLeft, kLeft, kLeft, kLeft}},
  };
  for (const Case& c : cases) {
    // Tags every failed expectation with the case name, so a failure in the shared loop points to
    // its row.
    SCOPED_TRACE(c.name);
    const ControlLock lock = decide_control_lock(c.busy, c.storage_media, c.normal_mode, c.max_file_count);
    EXPECT_EQ(lock.settings_enabled, c.settings);
    EXPECT_EQ(lock.format_box_enabled, c.format_box);
    EXPECT_EQ(lock.slot_enabled, c.slots);
  }
}

}  // namespace
}  // namespace tarnbeck
