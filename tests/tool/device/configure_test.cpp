/*
 * Tests flash configuration against a simulated device. Each test boots a device of one CPU type,
 * then sets the context's flash geometry by hand and clears the request trace, so the trace holds
 * only what the tested call sends. The hand-off record the device stored is decoded and compared
 * with what configure_flash, configure_flash_2k or configure_defaults should have sent. Captured
 * messages are checked for the failure texts, and a refused record must produce no configuration
 * request at all.
 */
#include "tool/device/configure.h"

#include <gtest/gtest.h>

#include "tests/tool/device/device_test_support.h"
#include "tool/device/requests.h"
#include "wire/handoff_record.h"
#include "wire/requests.h"

namespace tarnbeck {
namespace {

using device_test::CapturedMessages;
using device_test::SimulatedPort;
using device_test::StagePrograms;

// A booted device of the given CPU type with the geometry the flash database
// would have given: 4 KiB pages, 128 spare bytes, 64 pages per block.
class Configuring : public ::testing::Test {
 protected:
  // The geometry is written after boot_device, so it replaces anything the boot left in the
  // context. The trace is cleared last, so configurations_sent counts only requests made after
  // boot.
  void boot(std::uint32_t cpu_type) {
    port.reset();  // its registration must be gone before the next one takes the path
    port = std::make_unique<SimulatedPort>(device_test::chip_of_cpu_type(cpu_type));
    DeviceContext& c = port->context;
    c.cpu_type = cpu_type;
    // A failed assertion here ends only this helper. The calling test keeps running, and its later
    // expectations then fail.
    ASSERT_EQ(boot_device(c, device_test::quick_boot_setup(programs, cpu_type)), 1);
    c.page_size = 4096;
    // A block of 64 pages of 4096 bytes is 262144 bytes, which the record reports as 64 pages per
    // block.
    c.block_size = 64 * 4096;
    c.oob_size = 128;
    c.row_cycles = 5;
    port->clear_trace();
  }
  // Decodes whatever the simulated device last stored. If nothing was stored, it flags a failure
  // and returns a default record, so the caller's comparisons still run.
  wire::HandOffConfig received() const {
    const auto record = port->device().handoff_record();
    EXPECT_TRUE(record.has_value());
    return record ? wire::decode_handoff(*record) : wire::HandOffConfig{};
  }
  std::size_t configurations_sent() const {
    return device_test::requests_with_code(port->trace(), wire::QV6210_USB_IOCTL_CONFIGRATION).size();
  }

  CapturedMessages messages;
  StagePrograms programs;
  std::unique_ptr<SimulatedPort> port;
};

TEST_F(Configuring, FlashGeometryGoesIntoTheRecord) {
  boot(4);
  ASSERT_EQ(configure_flash(port->context, 4, nullptr), 1);
  const wire::HandOffConfig record = received();
  EXPECT_EQ(record.nand_row_cycles, 5u);
  EXPECT_EQ(record.nand_page_size, 4096u);
  EXPECT_EQ(record.nand_pages_per_block, 64u);
  EXPECT_EQ(record.nand_oob_size, 128u);
  // The record on the device equals the context's copy, so the call leaves in context.handoff
  // exactly what it sent.
  EXPECT_EQ(record, port->context.handoff);
  EXPECT_TRUE(messages.texts().empty());
}

TEST_F(Configuring, TwoKiBVariantForcesThePageSizeField) {
  boot(1);
  ASSERT_EQ(configure_flash_2k(port->context, 1, nullptr), 1);
  EXPECT_EQ(received().nand_page_size, 2048u);
  EXPECT_EQ(received().nand_pages_per_block, 64u);  // block size / the real page size
}

TEST_F(Configuring, OperatorCpuType0AppliesDefaultsAndReadsTheDescriptions) {
  boot(1);
  port->context.handoff.nand_ecc_pos = 99;
  int reads = 0;
  // The reader runs after the defaults are applied, so anything it writes, such as the BCH bit
  // count, wins over a default.
  const DescriptionReader reader = [&](DeviceContext& context) {
    ++reads;
    EXPECT_EQ(context.handoff.nand_ecc_pos, 6u);  // defaults first
    context.handoff.nand_bch_bit = 24;
  };
  ASSERT_EQ(configure_flash(port->context, 0, reader), 1);
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(received().nand_bch_bit, 24u);
  EXPECT_EQ(received().nand_page_size, 2048u);  // the default, not the measured 4096
}

TEST_F(Configuring, RefusedRecordIsNotSentAndNamed) {
  struct Case {
    int (*configure)(DeviceContext&, std::uint32_t, const DescriptionReader&);
    const char* message;
  };
  // Both entry points refuse the same record and differ only in their final message.
  for (const Case& c : {Case{configure_flash, "Flash original Configure fail!"},
                        Case{configure_flash_2k, "API_Init 2K Configure fail!"}}) {
    SCOPED_TRACE(c.message);
    boot(4);
    port->context.oob_size = 16;  // large pages need more than 16 spare bytes
    EXPECT_EQ(c.configure(port->context, 4, nullptr), 0);
    EXPECT_EQ(configurations_sent(), 0u);
    // The check's own message comes first, followed by the caller's.
    EXPECT_EQ(messages.texts(), (std::vector<std::string>{"check cfg failed!", c.message}));
    // The messages are cleared so the second case sees only its own texts.
    messages.clear();
  }
}

TEST_F(Configuring, DefaultsAreSentUncheckedOnlyForCpuType0) {
  boot(0);
  port->context.handoff.ext_clk = 99;  // replaced by the default
  port->context.handoff.nand_oob_size = 0;  // kept, and invalid for 2 KiB pages: no check
  ASSERT_EQ(configure_defaults(port->context), 1);
  ASSERT_EQ(configurations_sent(), 1u);
  EXPECT_EQ(received().ext_clk, 12);
  EXPECT_EQ(received().nand_oob_size, 0u);

  // For CPU types 1 to 5, configure_defaults reports success without sending anything.
  for (std::uint32_t cpu_type = 1; cpu_type <= 5; ++cpu_type) {
    port->clear_trace();
    port->context.cpu_type = cpu_type;
    EXPECT_EQ(configure_defaults(port->context), 1);
    EXPECT_EQ(configurations_sent(), 0u);
  }
  // Type 6 lies past the known types, so the call returns -1 and names the error.
  port->context.cpu_type = 6;
  EXPECT_EQ(configure_defaults(port->context), -1);
  EXPECT_EQ(messages.texts(), std::vector<std::string>{"cpu id version error!"});
}

}  // namespace
}  // namespace tarnbeck
