/*
 * Eight threads append 1000 lines each through one ProductionLog with a frozen clock. The test
 * then reads the month file back line by line. It checks that every line carries the full prefix,
 * parses back to a port and an index, keeps that port's order and ends correctly. It also checks
 * that exactly 8000 lines arrived.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tool/jobs/station/production_log.h"

namespace tarnbeck {
namespace {

// Eight jobs finishing at once: every line arrives whole, none is lost, and
// each job's lines keep their order.
TEST(ProductionLogThreads, EightWritersLoseAndTearNothing) {
  std::random_device rd;
  const auto dir = std::filesystem::temp_directory_path() / ("tarnbeck-log-threads-" + std::to_string(rd()));
  std::filesystem::create_directories(dir);
  platform::LocalTime t;
  t.year = 2026;
  t.month = 7;
  t.day = 1;
  // Only year, month and day are set. The expected prefix shows the remaining fields printing as
  // zero.
  ProductionLog log(dir, [t] { return t; });

  constexpr int kThreads = 8;
  constexpr int kLines = 1000;
  std::vector<std::thread> jobs;
  for (int p = 0; p < kThreads; ++p)
    jobs.emplace_back([p, &log] {
      for (int i = 0; i < kLines; ++i)
        EXPECT_EQ(log.append_log("port " + std::to_string(p) + " line " + std::to_string(i) + " 成功"), 1);
    });
  for (auto& j : jobs) j.join();

  std::ifstream in(dir / "2026年 7月 log.txt", std::ios::binary);
  const std::string prefix = "2026/ 7/ 1  0: 0: 0:   0 : port ";
  std::vector<int> next(kThreads, 0);
  std::string line;
  int total = 0;
  // getline splits on '\n' only, so each line keeps the '\r' of its CRLF, which the expected text
  // includes.
  while (std::getline(in, line)) {
    ++total;
    ASSERT_EQ(line.compare(0, prefix.size(), prefix), 0) << line;
    int port = -1;
    int index = -1;
    ASSERT_EQ(std::sscanf(line.c_str() + prefix.size(), "%d line %d", &port, &index), 2) << line;
    ASSERT_GE(port, 0);
    ASSERT_LT(port, kThreads);
    // next[port] holds the index that port's next line must carry. The post-increment checks it
    // and advances it, so a missing or reordered line within one port fails here.
    EXPECT_EQ(index, next[static_cast<std::size_t>(port)]++);
    EXPECT_EQ(line, prefix + std::to_string(port) + " line " + std::to_string(index) + " \xB3\xC9\xB9\xA6\r");
  }
  EXPECT_EQ(total, kThreads * kLines);

  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tarnbeck
