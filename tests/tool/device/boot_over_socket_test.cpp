// A 6430 served by a separate qvsim process, reached through its registry
// instance's symbolic link and the socket transport of the device link.

#include <gtest/gtest.h>

#include "tests/support/qvsim_process.h"
#include "tests/tool/device/device_test_support.h"
#include "tool/device/boot.h"
#include "tool/device/cpu_answer.h"
#include "tool/device/requests.h"

namespace tarnbeck {
namespace {

TEST(BootOverSocket, Simulated6430InAnotherProcessBootsAndConfigures) {
  // The simulator runs as a separate process and prints a line for each device it plugs.
  qvsim::test::QvsimProcess simulator({"--chip", "6430", "--devices", "1"});
  ASSERT_TRUE(simulator.started());
  std::string link;
  while (auto line = simulator.next_line()) {
    // A "plugged " line is 8 characters up to its next field. The link is everything after the
    // first space that follows that field; for example, "plugged X L" yields "L".
    if (line->rfind("plugged ", 0) == 0) {
      link = line->substr(line->find(' ', 8) + 1);
      break;
    }
  }
  ASSERT_FALSE(link.empty());

  device_test::CapturedMessages messages;
  device_test::StagePrograms programs;
  DeviceBuffers buffers;
  DeviceContext context = buffers.new_context(FirstChip::unselected);
  context.cpu_type = 4;
  context.handoff = device_test::valid_template();
  context.handle = platform::device_open(link, nullptr);
  ASSERT_GE(context.handle, 0);

  // The boot runs over the socket link as it would over a local port. It must pick up the
  // simulated CPU's id 0x6430 into the hand-off record.
  EXPECT_EQ(boot_device(context, device_test::quick_boot_setup(programs, 4)), 1);
  EXPECT_TRUE(messages.texts().empty());
  EXPECT_EQ(context.handoff.cpu_id, 0x6430u);
  CpuAnswer answer;
  // After the boot the device answers identification with the stage-two text "Boot6430".
  ASSERT_EQ(read_cpu_answer(context.handle, answer), 1);
  EXPECT_EQ(answer_text(answer), "Boot6430");
  EXPECT_EQ(reset_device(context), 1);
  platform::device_close(context.handle);
}

}  // namespace
}  // namespace tarnbeck
