// Eight devices boot at once, each on its own thread with its own context,
// handle and buffers, as the jobs of eight ports do: every device must end up
// with its own record and images, patched with its own hand-off values.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tests/tool/device/device_test_support.h"
#include "tool/device/boot.h"
#include "wire/handoff_record.h"

namespace tarnbeck {
namespace {

TEST(BootConcurrency, EightDevicesBootAtOnce) {
  device_test::CapturedMessages messages;
  device_test::StagePrograms programs;
  constexpr int kPorts = 8;
  std::vector<std::unique_ptr<device_test::SimulatedPort>> ports;
  for (int port = 0; port < kPorts; ++port) {
    const std::uint32_t cpu_type = 1 + port % 5;
    ports.push_back(std::make_unique<device_test::SimulatedPort>(
        device_test::chip_of_cpu_type(cpu_type), qvsim::FaultPlan{},
        "\\\\?\\USB#Vid_test#concurrent" + std::to_string(port)));
    ports.back()->context.cpu_type = cpu_type;
    ports.back()->context.handoff.nand_ecc_pos = static_cast<std::uint32_t>(100 + port);
    ports.back()->context.handoff.sdram_row_addr = static_cast<std::uint8_t>(10 + port);
  }

  std::vector<int> results(kPorts, -1);
  std::vector<std::thread> jobs;
  for (int port = 0; port < kPorts; ++port) {
    jobs.emplace_back([&, port] {
      DeviceContext& context = ports[port]->context;
      results[port] = boot_device(context, device_test::quick_boot_setup(programs, context.cpu_type));
    });
  }
  for (auto& job : jobs) job.join();

  for (int port = 0; port < kPorts; ++port) {
    SCOPED_TRACE(port);
    EXPECT_EQ(results[port], 1);
    const auto& context = ports[port]->context;
    const auto record = ports[port]->device().handoff_record();
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(wire::decode_handoff(*record).nand_ecc_pos, 100u + port);
    EXPECT_EQ(ports[port]->device().stage_two_image()[8 + 78 - 64], 10 + port);  // sdram_row_addr patched in
    EXPECT_EQ(*record, wire::encode_handoff(context.handoff));
  }
  EXPECT_TRUE(messages.texts().empty());
}

}  // namespace
}  // namespace tarnbeck
