#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/profile.h"
#include "tests/tool/config/board_text.h"
#include "tests/tool/config/config_fixture.h"
#include "tool/config/board_settings.h"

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
  BoardSettings b;
  ASSERT_EQ(load_board("count.ini", b), 0);
  constexpr int kThreads = 8;
  constexpr int kDevices = 3;
  std::vector<std::thread> jobs;
  for (int t = 0; t < kThreads; ++t)
    jobs.emplace_back([&] {
      for (int i = 0; i < kDevices; ++i) EXPECT_EQ(count_device_and_save(b), 0);
    });
  for (int i = 0; i < kDevices; ++i) (void)read_programme_count(b);
  for (auto& j : jobs) j.join();
  const int expected = 41 + kThreads * kDevices;
  EXPECT_EQ(read_programme_count(b), expected);
  EXPECT_EQ(platform::profile_read_int(user_board("count.ini"), "UserSetting", "ProgrammeCount", -1), expected);

  EXPECT_EQ(reset_programme_count(b), 0);
  EXPECT_EQ(platform::profile_read_int(user_board("count.ini"), "UserSetting", "ProgrammeCount", -1), 0);
}

// A reset while jobs count: every device counts either in the cleared number
// or after the clearing, never in neither.
TEST_F(BoardCounterTest, ResetWhileJobsCountLosesNoDevice) {
  write_ini(tool_file(), "[HISTORY_BOARD]\nBoard_Name=x\n");
  write_ini(user_board("reset.ini"), board_text(sample_board_keys()));
  BoardSettings b;
  ASSERT_EQ(load_board("reset.ini", b), 0);
  const int start = read_programme_count(b);
  constexpr int kThreads = 4;
  constexpr int kDevices = 20;
  std::vector<std::thread> jobs;
  for (int t = 0; t < kThreads; ++t)
    jobs.emplace_back([&] {
      for (int i = 0; i < kDevices; ++i) EXPECT_EQ(count_device_and_save(b), 0);
    });
  std::int32_t cleared = -1;
  EXPECT_EQ(reset_programme_count(b, &cleared), 0);
  for (auto& j : jobs) j.join();
  EXPECT_EQ(cleared + read_programme_count(b), start + kThreads * kDevices);
  EXPECT_EQ(platform::profile_read_int(user_board("reset.ini"), "UserSetting", "ProgrammeCount", -1),
            read_programme_count(b));
}

}  // namespace
}  // namespace tarnbeck
