#include <gtest/gtest.h>

#include <array>
#include <set>
#include <thread>
#include <vector>

#include "tool/jobs/engine/uid.h"

namespace tarnbeck {
namespace {

// Jobs on several ports make their UIDs at the same moment.
TEST(UidConcurrency, DevicesMadeTogetherGetDifferentRandomBytes) {
  constexpr int kThreads = 4;
  std::vector<UidRandom> drawn(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&drawn, t] { drawn[t] = draw_uid_random(); });
  }
  for (auto& thread : threads) thread.join();
  std::set<std::array<std::uint16_t, 3>> distinct;
  for (const UidRandom& r : drawn) distinct.insert({r.r0, r.r1, r.r2});
  EXPECT_EQ(distinct.size(), drawn.size());
}

}  // namespace
}  // namespace tarnbeck
