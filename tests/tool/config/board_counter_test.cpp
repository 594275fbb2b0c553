#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/profile.h"
#include "tests/tool/config/board_text.h"
#include "tests/tool/config/config_fixture.h"
#include "tool/config/board_record.h"

namespace tarnbeck {
namespace {

using testing::board_text;
using testing::sample_board_keys;
using testing::write_ini;

using BoardCounterTest = testing::ProgramDirectoryTest;

// Jobs that finish together each count their device and save the board: no
// count may be lost, in memory or in the file.
TEST_F(BoardCounterTest, ConcurrentCountingLosesNoDevice) {
  write_ini(tool_file(), "[HISTORY_BOARD]\nBoard_Name=x\n");
  write_ini(user_board("count.ini"), board_text(sample_board_keys()));
  BoardRecord b(root_);
  ASSERT_EQ(b.load("count.ini"), 0);
  constexpr int kThreads = 8;
  constexpr int kDevices = 3;
  std::vector<std::thread> jobs;
  for (int t = 0; t < kThreads; ++t)
    jobs.emplace_back([&] {
      for (int i = 0; i < kDevices; ++i) EXPECT_EQ(b.count_and_save(), 0);
    });
  for (int i = 0; i < kDevices; ++i) (void)b.programme_count();
  for (auto& j : jobs) j.join();
  const int expected = 41 + kThreads * kDevices;
  EXPECT_EQ(b.programme_count(), expected);
  EXPECT_EQ(platform::profile_read_int(user_board("count.ini"), "UserSetting", "ProgrammeCount", -1), expected);

  EXPECT_EQ(b.reset_and_save(), 0);
  EXPECT_EQ(platform::profile_read_int(user_board("count.ini"), "UserSetting", "ProgrammeCount", -1), 0);
}

// A reset while jobs count: every device counts either in the cleared number
// or after the clearing, never in neither.
TEST_F(BoardCounterTest, ResetWhileJobsCountLosesNoDevice) {
  write_ini(tool_file(), "[HISTORY_BOARD]\nBoard_Name=x\n");
  write_ini(user_board("reset.ini"), board_text(sample_board_keys()));
  BoardRecord b(root_);
  ASSERT_EQ(b.load("reset.ini"), 0);
  const int start = b.programme_count();
  constexpr int kThreads = 4;
  constexpr int kDevices = 20;
  std::vector<std::thread> jobs;
  for (int t = 0; t < kThreads; ++t)
    jobs.emplace_back([&] {
      for (int i = 0; i < kDevices; ++i) EXPECT_EQ(b.count_and_save(), 0);
    });
  std::int32_t cleared = -1;
  EXPECT_EQ(b.reset_and_save(&cleared), 0);
  for (auto& j : jobs) j.join();
  EXPECT_EQ(cleared + b.programme_count(), start + kThreads * kDevices);
  EXPECT_EQ(platform::profile_read_int(user_board("reset.ini"), "UserSetting", "ProgrammeCount", -1),
            b.programme_count());
}

}  // namespace
}  // namespace tarnbeck
