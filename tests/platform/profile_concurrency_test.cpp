#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/profile.h"
#include "tests/support/scratch_directory.h"

namespace platform {
namespace {

// Several jobs write their own keys into one settings file at once while
// another thread keeps reading: nobody's key may be lost, and a reader must
// never see a half-written file (the key written first stays visible).
TEST(ProfileConcurrency, WritersKeepEachOthersKeysAndReadersSeeWholeFiles) {
  testing::ScratchDirectory scratch;
  const auto file = scratch / "board.ini";
  testing::write_bytes(file, "[Board]\r\nAlways=here\r\n");
  constexpr int kWriters = 4;
  constexpr int kRounds = 25;

  std::atomic<bool> writing{true};
  std::atomic<int> torn_reads{0};
  std::thread reader([&] {
    while (writing.load()) {
      if (profile_read_string(file, "Board", "Always", "lost", 16) != "here") torn_reads.fetch_add(1);
    }
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int round = 0; round < kRounds; ++round)
        ASSERT_TRUE(profile_write_string(file, "Board", "Port" + std::to_string(w) + "_" + std::to_string(round),
                                         std::to_string(round)));
    });
  }
  for (auto& writer : writers) writer.join();
  writing.store(false);
  reader.join();

  EXPECT_EQ(torn_reads.load(), 0);
  for (int w = 0; w < kWriters; ++w)
    for (int round = 0; round < kRounds; ++round)
      EXPECT_EQ(profile_read_int(file, "Board", "Port" + std::to_string(w) + "_" + std::to_string(round), -1),
                round);
}

}  // namespace
}  // namespace platform
