/*
 * Checks the readers of a CPU type's hardware and NAND description files. Each test writes
 * HardwareCfg.ini or MiniOSNandcfg.ini under root_/6320, the folder of CPU type 1, and reads it
 * into a handoff record whose bytes were all first set to 0xAA. Fields that still hold the marker
 * show what a reader left untouched, and the sink records message boxes. The readers return 1 on
 * success and -1 on a missing key or a refused type.
 */
#include "tool/config/descriptions.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/message_box.h"
#include "tests/tool/config/config_fixture.h"
#include "tool/config/cpu_types.h"
#include "wire/handoff_record.h"

namespace tarnbeck {
namespace {

using testing::write_ini;

// Records each box's text and answers it with ok; printed text is dropped.
class CapturingSink : public platform::MessageSink {
 public:
  platform::Answer message_box(const platform::MessageBoxRequest& r) override {
    boxes.push_back(r.text);
    return platform::Answer::ok;
  }
  void print(std::string_view) override {}
  std::vector<std::string> boxes;
};

class DescriptionsTest : public testing::ProgramDirectoryTest {
 protected:
  // The sink is installed before any reading and removed before the directory goes, so boxes from
  // every test land in sink_.
  void SetUp() override {
    ProgramDirectoryTest::SetUp();
    platform::set_message_sink(&sink_);
    record_ = marked();
  }
  void TearDown() override {
    platform::set_message_sink(nullptr);
    ProgramDirectoryTest::TearDown();
  }
  std::filesystem::path directory() const { return cpu_type_directory(root_, 1); }

  CapturingSink sink_;
  // A record whose every field holds a marker, to see what a reading changed.
  static wire::HandOffConfig marked() {
    // A 32-bit field decoded from these bytes reads 0xAAAAAAAA, and a byte field reads 0xAA, until
    // a reader sets it.
    std::array<std::uint8_t, wire::kHandOffSize> bytes;
    bytes.fill(0xAA);
    return wire::decode_handoff(bytes);
  }
  wire::HandOffConfig record_{};
};

constexpr const char* kHardware =
    "[PLL]\nEXTCLK=24\nCPUSPEED=360\nPHMDIV=3\nBOUDRATE=57600\nUSEUART=1\n"
    "[SDRAM]\nBUSWIDTH=32\nBANKS=2\nROWADDR=12\nCOLADDR=8\nISMOBILE=1\nISBUSSHARE=0\n";

// cpu_clk_ratio is CPUSPEED / EXTCLK, here 360 / 24 = 15. BUSWIDTH 32 gives sdram_bus_16 0, and
// BANKS 2 gives sdram_banks_div4 0.
TEST_F(DescriptionsTest, HardwareDescriptionFillsClockAndSdramFields) {
  write_ini(root_ / "6320" / "HardwareCfg.ini", kHardware);
  ASSERT_EQ(read_hardware_description(directory(), record_), 1);
  EXPECT_EQ(record_.ext_clk, 24);
  EXPECT_EQ(record_.cpu_clk_ratio, 15);
  EXPECT_EQ(record_.phm_div, 3);
  EXPECT_EQ(record_.baud_rate, 57600u);
  EXPECT_EQ(record_.use_uart, 1);
  EXPECT_EQ(record_.sdram_bus_16, 0);
  EXPECT_EQ(record_.sdram_banks_div4, 0);
  EXPECT_EQ(record_.sdram_row_addr, 12);
  EXPECT_EQ(record_.sdram_col_addr, 8);
  EXPECT_EQ(record_.sdram_mobile, 1);
  EXPECT_EQ(record_.sdram_bus_share, 0);
  EXPECT_EQ(record_.nand_bus_width, 0xAAAAAAAAu);  // NAND fields untouched
}

TEST_F(DescriptionsTest, FirstMissingKeyStopsTheReading) {
  // USEUART is missing: BOUDRATE (read before it) is set, the SDRAM keys are not.
  write_ini(root_ / "6320" / "HardwareCfg.ini",
            "[PLL]\nEXTCLK=12\nCPUSPEED=336\nPHMDIV=4\nBOUDRATE=9600\n[SDRAM]\nBUSWIDTH=16\n");
  EXPECT_EQ(read_hardware_description(directory(), record_), -1);
  EXPECT_EQ(record_.baud_rate, 9600u);
  EXPECT_EQ(record_.use_uart, 0xAA);
  EXPECT_EQ(record_.sdram_bus_16, 0xAA);

  record_ = marked();
  // EXTCLK 0 fails the reading with -1 before a ratio is stored.
  write_ini(root_ / "6320" / "HardwareCfg.ini", "[PLL]\nEXTCLK=0\nCPUSPEED=336\n");
  EXPECT_EQ(read_hardware_description(directory(), record_), -1);
  EXPECT_EQ(record_.cpu_clk_ratio, 0xAA);  // no division by zero
}

// NAND type 0 reads PAGENUMBER, OOBSIZE and BADBLACKPOS but not BCHBIT. Type 4 reads BADBLACKPAGE,
// BCHBIT, WPPIN, BLOCKPERCHIP and BCHSTYLE but not the page number or OOB size. Type 5 is refused
// with -1.
TEST_F(DescriptionsTest, NandKeysDependOnTheCpuType) {
  write_ini(root_ / "6320" / "MiniOSNandcfg.ini",
            "[NAND]\nBUSWIDTH=8\nROWCYCLES=3\nFORCEERASE=1\nPAGENUMBER=128\nOOBSIZE=224\nECCPOS=7\n"
            "BADBLACKPOS=5\nBADBLACKPAGE=2\nBCHBIT=24\nWPPIN=9\nBLOCKPERCHIP=4096\nBCHSTYLE=2\n");
  ASSERT_EQ(read_nand_description(directory(), 0, record_), 1);
  EXPECT_EQ(record_.nand_page_number, 128u);
  EXPECT_EQ(record_.nand_oob_size, 224u);
  EXPECT_EQ(record_.nand_bad_block_pos, 5u);
  EXPECT_EQ(record_.nand_bch_bit, 0xAAAAAAAAu);  // not a type-0 key

  record_ = marked();
  ASSERT_EQ(read_nand_description(directory(), 4, record_), 1);
  EXPECT_EQ(record_.nand_page_number, 0xAAAAAAAAu);
  EXPECT_EQ(record_.nand_oob_size, 0xAAAAAAAAu);
  EXPECT_EQ(record_.nand_bad_block_page, 2u);
  EXPECT_EQ(record_.nand_bch_bit, 24u);
  EXPECT_EQ(record_.nand_wp_pin, 9u);
  EXPECT_EQ(record_.nand_blocks_per_chip, 4096u);
  EXPECT_EQ(record_.nand_bch_style, 2u);

  EXPECT_EQ(read_nand_description(directory(), 5, record_), -1);
}

// read_descriptions stores sdram_size only when it computes one: type 1 gives 64 MiB from these
// keys, type 0 keeps the caller's 7, and type 5 shows one box and returns -1.
TEST_F(DescriptionsTest, ReadingByCpuTypeComputesTheSdramSize) {
  write_ini(root_ / "6320" / "HardwareCfg.ini",
            "[PLL]\nEXTCLK=12\nCPUSPEED=336\nPHMDIV=4\nBOUDRATE=57600\nUSEUART=0\n"
            "[SDRAM]\nBUSWIDTH=32\nBANKS=4\nROWADDR=13\nCOLADDR=9\nISMOBILE=0\nISBUSSHARE=1\n");
  std::int32_t sdram_size = 0;
  EXPECT_EQ(read_descriptions(directory(), 1, record_, sdram_size), 1);
  EXPECT_EQ(sdram_size, 64 * 1024 * 1024);  // the defaults' 64 MiB

  sdram_size = 7;
  EXPECT_EQ(read_descriptions(directory(), 0, record_, sdram_size), 1);
  EXPECT_EQ(sdram_size, 7);
  EXPECT_TRUE(sink_.boxes.empty());
  EXPECT_EQ(read_descriptions(directory(), 5, record_, sdram_size), -1);
  EXPECT_EQ(sink_.boxes, std::vector<std::string>{"cpu id version error!"});

  // A size that does not fit the context's field leaves it alone.
  write_ini(root_ / "6320" / "HardwareCfg.ini",
            "[PLL]\nEXTCLK=12\nCPUSPEED=336\nPHMDIV=4\nBOUDRATE=57600\nUSEUART=0\n"
            "[SDRAM]\nBUSWIDTH=32\nBANKS=4\nROWADDR=200\nCOLADDR=9\nISMOBILE=0\nISBUSSHARE=1\n");
  // ROWADDR 200 still reads successfully, but the size it gives is not stored, so sdram_size stays
  // 7.
  EXPECT_EQ(read_descriptions(directory(), 1, record_, sdram_size), 1);
  EXPECT_EQ(sdram_size, 7);
}

}  // namespace
}  // namespace tarnbeck
