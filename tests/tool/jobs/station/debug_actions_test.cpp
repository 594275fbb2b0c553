/*
 * Tests the debug port's actions against a simulated device. These are parsing the load and start
 * addresses typed as text, the read worker that copies a range of card sectors into demo.bin under
 * the slot path, and the load worker that sends a file to SDRAM in 0x3000-byte blocks and starts
 * it. Every read-worker run, passed or failed, ends with the device reset to its boot ROM.
 */
#include "tool/jobs/station/debug_actions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/device_link.h"
#include "sim/faults.h"
#include "tests/tool/jobs/station/sn_test_support.h"
#include "tool/device/discovery.h"
#include "tool/device/requests.h"
#include "wire/requests.h"

namespace tarnbeck {
namespace {

TEST(ParseAddresses, HexadecimalWhenEitherTextHasThePrefix) {
  struct Case {
    const char* load_text;
    const char* start_text;
    std::uint32_t load, start;
  };
  // Both texts are read as hex when either starts with 0x. Hex skips the first two characters of
  // each text whatever they are, takes at most 8 digits, and gives 0 for an upper-case or other
  // non-hex digit. Otherwise decimal stops at the first non-digit, and -1 wraps to 0xFFFFFFFF.
  const Case cases[] = {
      {"0x80002000", "0x80002010", 0x80002000u, 0x80002010u},
      {"0x8000200A", "0x80002000", 0u, 0x80002000u},  // upper-case digit
      {"0x80002000", "80", 0x80002000u, 0u},           // start read as hex after skipping "80"
      {"0x80002000", "8010", 0x80002000u, 0x10u},
      {"0x800020001", "0x1", 0x80002000u, 0x1u},       // at most 8 digits
      {"0x", "0xg", 0u, 0u},
      {"12", "0x10", 0u, 0x10u},                       // only the start has the prefix: "12" -> ""
      {"2147491840", "2147491856", 0x80002000u, 0x80002010u},
      {"4096abc", "-1", 4096u, 0xFFFFFFFFu},
      {"", "x", 0u, 0u},
  };
  for (const auto& c : cases) {
    // Starting at 7 shows that both outputs are written even when nothing parses.
    std::uint32_t load = 7, start = 7;
    parse_addresses(c.load_text, c.start_text, load, start);
    EXPECT_EQ(load, c.load) << c.load_text << " / " << c.start_text;
    EXPECT_EQ(start, c.start) << c.load_text << " / " << c.start_text;
  }
}

class DebugPortTest : public ::testing::Test {
 protected:
  DebugPortTest() { prepare_port0(port, sim.path(), 4); }

  // SDRAM takes code once stage two runs.
  void boot_to_stage_two() {
    // A copy of the port's context is opened, booted and closed. port.context is left for the load
    // worker, which opens the device itself through opener().
    DeviceContext context = port.context;
    ASSERT_EQ(open_device(context), 1);
    context.handoff = sn_test::valid_template();
    ASSERT_EQ(boot_device(context, boot.setup()), 1);
    close_device(context);
  }

  DeviceOpener opener() const {
    // Only index 0 finds the simulated device; any other index fails with -1.
    return [path = sim.path()](int index) { return index == 0 ? platform::device_open(path, nullptr) : -1; };
  }

  sn_test::CapturedMessages messages;
  sn_test::QuickBoot boot;
  sn_test::SimulatedDevice sim;
  sn_test::ScratchDirectory folder;
  DebugPort port;
};

TEST_F(DebugPortTest, ReadWritesFirstToFirstPlusCountInclusive) {
  std::vector<std::uint8_t> sectors(20 * 512);
  // Adding i / 512 mixes in the sector number, so sectors differ and a read from the wrong offset
  // shows up.
  for (std::size_t i = 0; i < sectors.size(); ++i) sectors[i] = static_cast<std::uint8_t>(i * 13 + i / 512);
  sim.card().put_sectors(0, sectors);
  port.slot_path = folder.path().string();

  struct Case {
    std::int32_t first, count;
  };
  for (const Case c : {Case{10, 2}, Case{10, 0}}) {
    ASSERT_TRUE(set_read_range(port, c.first, c.count));
    ASSERT_EQ(run_read_worker(port, sn_test::valid_template(), boot.setup()), 1);
    const std::string demo = sn_test::file_text(folder.path() / "demo.bin");
    // The range is inclusive: count 2 from sector 10 gives sectors 10 to 12, and count 0 still
    // gives one sector.
    const std::size_t expected = (static_cast<std::size_t>(c.count) + 1) * 512;
    ASSERT_EQ(demo.size(), expected) << c.count;
    EXPECT_TRUE(std::equal(demo.begin(), demo.end(), reinterpret_cast<const char*>(sectors.data()) + 10 * 512));
    EXPECT_EQ(sim.card().last_init_parameter(), 3u);
    EXPECT_EQ(sim.device().state(), qvsim::SocState::boot_rom);  // reset at the end
    EXPECT_EQ(messages.texts().back(), "数据读取完成!\n你可以打开路径下demo.bin查看数据");
  }
}

TEST_F(DebugPortTest, ReadRefusesNegativeRangesAndReportsPathProblems) {
  EXPECT_FALSE(set_read_range(port, 10, -1));
  EXPECT_FALSE(set_read_range(port, -1, 3));
  // The last sector, first + count, would pass INT32_MAX.
  EXPECT_FALSE(set_read_range(port, INT32_MAX, 1));

  ASSERT_TRUE(set_read_range(port, 0, 0));
  port.slot_path.clear();
  EXPECT_EQ(run_read_worker(port, sn_test::valid_template(), boot.setup()), -1);
  EXPECT_EQ(messages.texts().back(), "请检查路径是否选择.");

  port.slot_path = (folder.path() / "missing").string();
  EXPECT_EQ(run_read_worker(port, sn_test::valid_template(), boot.setup()), -1);
  EXPECT_EQ(messages.texts().back(), "无法打开数据写入文件!\n检查路径是否选择.");
  EXPECT_EQ(sim.device().state(), qvsim::SocState::boot_rom);  // every failure ends with the reset
}

TEST_F(DebugPortTest, ReadStopsAtTheFirstSectorThatCannotBeRead) {
  port.slot_path = folder.path().string();
  ASSERT_TRUE(set_read_range(port, 10, 4));
  qvsim::FaultPlan plan;
  // The third sector read from first 10 is sector 12, and the worker stops there with -1.
  ASSERT_EQ(qvsim::add_fault(plan, "fail=0x22001C:13@3"), "");  // the third sector read
  sim.device().set_faults(plan);
  EXPECT_EQ(run_read_worker(port, sn_test::valid_template(), boot.setup()), -1);
  EXPECT_EQ(messages.texts().back(), "Read sector 12 failed!");
  EXPECT_EQ(sim.device().state(), qvsim::SocState::boot_rom);
}

// At most 171 full blocks go to SDRAM: a file with fewer than 172 full blocks
// sends its remainder (rounded up to 4 bytes) as a last block, a longer one
// is cut after the 171st block.
TEST_F(DebugPortTest, LoadSendsAtMost171BlocksAndStartsTheCode) {
  struct Case {
    std::size_t file_size;
    std::size_t last_block;  // 0 = none
  };
  // 171 * 0x3000 + 10 gives 171 full blocks and a last block of 12 bytes, the 10 rounded up to 4.
  // 172 * 0x3000 + 10 is cut after 171 blocks, dropping both the 172nd block and the rest.
  for (const Case c : {Case{171 * 0x3000 + 10, 12}, Case{172 * 0x3000 + 10, 0}}) {
    SCOPED_TRACE(c.file_size);
    std::vector<std::uint8_t> code(c.file_size);
    for (std::size_t i = 0; i < code.size(); ++i) code[i] = static_cast<std::uint8_t>(i ^ (i >> 9));
    sn_test::write_file(folder.path() / "code.bin", code);
    port.slot_path = (folder.path() / "code.bin").string();
    port.load = {0, 0x80002000u, 0x80002010u};
    boot_to_stage_two();
    // Blocks written while booting come before this count and are left out.
    const std::size_t blocks_before = sim.device().ram_blocks().size();

    ASSERT_EQ(run_load_worker(port, opener()), 1);
    const auto all_blocks = sim.device().ram_blocks();
    const std::vector<qvsim::SocDevice::RamBlock> blocks(all_blocks.begin() + static_cast<std::ptrdiff_t>(blocks_before),
                                                          all_blocks.end());
    ASSERT_EQ(blocks.size(), c.last_block == 0 ? 171u : 172u);
    for (std::size_t i = 0; i < 171; ++i) {
      EXPECT_EQ(blocks[i].address, 0x80002000u + i * 0x3000);
      ASSERT_EQ(blocks[i].bytes.size(), 0x3000u);
      EXPECT_TRUE(std::equal(blocks[i].bytes.begin(), blocks[i].bytes.end(), code.begin() + i * 0x3000)) << i;
    }
    if (c.last_block != 0) {
      EXPECT_EQ(blocks[171].address, 0x80002000u + 171 * 0x3000);
      EXPECT_EQ(blocks[171].bytes.size(), c.last_block);
    }
    EXPECT_EQ(sim.device().last_started_entry(), 0x80002010u);
  }
}

TEST_F(DebugPortTest, LoadOfAMissingFileStartsNothing) {
  port.slot_path = (folder.path() / "missing.bin").string();
  port.load = {0, 0x80002000u, 0x80002010u};
  EXPECT_EQ(run_load_worker(port, opener()), -1);
  // A missing file fails before the start request is ever sent.
  for (const auto& record : sim.trace()) EXPECT_NE(record.code, wire::QV6210_USB_IOCTL_PROG_START2);

  sim.device().unplug();
  // Once unplugged, opener() cannot open the device and the worker reports that instead.
  EXPECT_EQ(run_load_worker(port, opener()), -1);
  EXPECT_EQ(messages.texts().back(), "Open Device file!");
}

}  // namespace
}  // namespace tarnbeck
