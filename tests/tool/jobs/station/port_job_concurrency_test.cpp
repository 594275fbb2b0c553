// Eight jobs at once on eight simulated devices: every log line arrives,
// the counter rises by exactly eight, every flash holds its image.

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "tests/support/captured_messages.h"
#include "tests/tool/jobs/station/job_bench.h"
#include "wire/ports.h"

namespace tarnbeck {
namespace {

using test_support::CapturedMessages;
using job_testing::JobBench;
using job_testing::small_part;

TEST(PortJobsAtOnce, EightNandJobsLoseNothing) {
  test_support::CapturedMessages boxes;
  JobBench bench;
  const std::string image = bench.image("nand.bin", 150000);
  std::array<std::shared_ptr<qvsim::NandFlash>, wire::kPortCount> flashes;
  for (int port = 0; port < wire::kPortCount; ++port) {
    flashes[static_cast<std::size_t>(port)] = std::make_shared<qvsim::NandFlash>(small_part());
    bench.plug(port, flashes[static_cast<std::size_t>(port)]);
    bench.prepare(port, {{0, image}, {1, image}}, static_cast<std::uint32_t>(port + 1));
  }
  const std::int32_t count_before = bench.board.programme_count();

  std::array<int, wire::kPortCount> results{};
  std::vector<std::thread> threads;
  for (int port = 0; port < wire::kPortCount; ++port) {
    threads.emplace_back([&, port] { results[static_cast<std::size_t>(port)] = PortJobThread(bench.job(port)); });
  }
  for (auto& thread : threads) thread.join();

  EXPECT_TRUE(boxes.texts().empty()) << ::testing::PrintToString(boxes.texts());
  for (int result : results) EXPECT_EQ(result, 0);
  EXPECT_EQ(bench.board.programme_count(), count_before + wire::kPortCount);

  // Eight lines per device (two files with their ranges, three service
  // pages, the reset), each device's lines under its own UID and in order.
  const std::vector<std::string> lines = bench.log_lines();
  EXPECT_EQ(lines.size(), 8u * wire::kPortCount);
  std::map<std::string, std::vector<std::string>> by_device;
  for (const auto& line : lines) {
    const auto colon = line.find(':', 9);
    ASSERT_NE(colon, std::string::npos) << line;
    by_device[line.substr(0, colon)].push_back(line.substr(colon));
  }
  EXPECT_EQ(by_device.size(), static_cast<std::size_t>(wire::kPortCount)) << "every device has a UID of its own";
  for (const auto& [uid, device_lines] : by_device) {
    ASSERT_EQ(device_lines.size(), 8u) << uid;
    EXPECT_EQ(device_lines.front(), ": Update nand.bin succeeded!");
    EXPECT_EQ(device_lines.back(), ": system reset!");
  }
  const std::string bytes = platform::testing::read_bytes(image);
  for (const auto& flash : flashes) {
    EXPECT_EQ(0, std::memcmp(flash->raw_page(70).data(), bytes.data() + 70 * 2048, 2048));
  }
  // The saved board carries the count.
  BoardSettings saved;
  ASSERT_EQ(load_board(bench.root(), "6320_default.ini", saved), 0);
  EXPECT_EQ(saved.programme_count, count_before + wire::kPortCount);
}

}  // namespace
}  // namespace tarnbeck
