/*
 * Tests the flash part database: parsing one value line into a FlashRecord, the key text, lookup
 * in a written NandInfo.cfg, and identify_flash, which reads a part's two IDs through a supplied
 * reader and fills a FlashGeometry. The fixture writes a small database into the program directory
 * and routes message boxes to a capturing sink, so the text of each refusal can be compared.
 * Parsing is tested on strings alone; the other tests need the fixture's file.
 */
#include "tool/config/flash_database.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/message_box.h"
#include "tests/tool/config/config_fixture.h"

namespace tarnbeck {
namespace {

using testing::write_ini;

TEST(FlashValueParser, AcceptsAndRefusesValues) {
  struct Case {
    std::string value;
    bool ok;
    std::size_t index;  // a number to check
    std::uint32_t number;
    std::string name;
  };
  // Thirteen comma-ended numbers: index 7 is the page size, 8 the block size, 9 the spare size, 10
  // the row cycles and 12 the total blocks, as SpecLineGivesTheGeometry reads them; a quoted name
  // must follow.
  const std::string thirteen = "0,0,0,0,0,0,0,2048,131072,64,3,0,4096,";
  // Rules shown by the cases: "4*1024" multiplies to 4096, but a further factor replaces the
  // product, so "4*1024*2" gives 2048; a field whose digits end on a blank reads 0; letters read 0
  // without refusal; a missing closing quote still gives the name; names are cut to 128
  // characters; a twelfth field that is already the name is refused; 4294967295 fits, while
  // 4294967296 and 65536*65536 overflow 32 bits and are refused.
  const Case cases[] = {
      {thirteen + "\"K9F2G08U0B\"", true, 12, 4096, "K9F2G08U0B"},
      {"0,0,0,0,0,0,0,4*1024,1,1,1,1,1,\"x\"", true, 7, 4096, "x"},
      {"0,0,0,0,0,0,0,4*1024*2,1,1,1,1,1,\"x\"", true, 7, 2048, "x"},  // a later factor replaces
      {"1, 2 ,3,4,5,6,7,8,9,10,11,12,13,\"x\"", true, 1, 0, "x"},       // "2 " ends on a blank: dropped
      {" 2048, 0x40 ,a,b,c,d,e,f,g,h,i,j,k,  \"spaced name\" tail", true, 1, 0, "spaced name"},
      {thirteen + "\"unterminated", true, 12, 4096, "unterminated"},
      {thirteen + "\"" + std::string(200, 'n') + "\"", true, 12, 4096, std::string(128, 'n')},
      {"0,0,0,0,0,0,0,2048,131072,64,3,0,\"twelve\"", false, 0, 0, ""},
      {thirteen + "no quote", false, 0, 0, ""},
      {"", false, 0, 0, ""},
      {"4294967296,0,0,0,0,0,0,0,0,0,0,0,0,\"big\"", false, 0, 0, ""},
      {"65536*65536,0,0,0,0,0,0,0,0,0,0,0,0,\"big\"", false, 0, 0, ""},
      {"4294967295,0,0,0,0,0,0,0,0,0,0,0,0,\"max\"", true, 0, 4294967295u, "max"},
      // Only 259 characters are read: the thirteenth comma lies beyond them.
      {std::string(250, ' ') + thirteen + "\"far\"", false, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    FlashRecord record;
    // parse_flash_value returns whether the line was accepted; the record is only checked for
    // accepted lines.
    ASSERT_EQ(parse_flash_value(c.value, record), c.ok);
    if (!c.ok) continue;
    // Each case checks one number, picked by index, besides the name.
    EXPECT_EQ(record.numbers[c.index], c.number);
    EXPECT_EQ(record.name, c.name);
  }
}

TEST(FlashValueParser, SpecLineGivesTheGeometry) {
  FlashRecord r;
  // Field 11 is not one of the geometry values checked here.
  ASSERT_TRUE(parse_flash_value("0,0,0,0,0,0,0,2048,131072,64,3,0,4096,\"part\"", r));
  EXPECT_EQ(r.page_size(), 2048u);
  EXPECT_EQ(r.block_size(), 131072u);
  EXPECT_EQ(r.oob_size(), 64u);
  EXPECT_EQ(r.row_cycles(), 3u);
  EXPECT_EQ(r.total_blocks(), 4096u);
}

// Answers every box with ok, so identify_flash's error boxes never wait for a user, and keeps each
// box's text in order.
class CapturingSink : public platform::MessageSink {
 public:
  platform::Answer message_box(const platform::MessageBoxRequest& r) override {
    boxes.push_back(r.text);
    return platform::Answer::ok;
  }
  void print(std::string_view) override {}
  std::vector<std::string> boxes;
};

class FlashDatabaseTest : public testing::ProgramDirectoryTest {
 protected:
  void SetUp() override {
    ProgramDirectoryTest::SetUp();
    // The sink is installed for every test and removed in TearDown before the base fixture tears
    // down. The database holds three good parts, one with page size 0 and one with only twelve
    // numbers.
    platform::set_message_sink(&sink_);
    write_ini(root_ / "tool_cfg" / "NandInfo.cfg",
              "[NandInfoStart]\n"
              "0xECDA,0x00954410=0,0,0,0,0,0,0,2*1024,128*1024,64,3,0,2048,\"K9F2G08U0B\"\n"
              "0xECD7,0x00B614D5=0,0,0,0,0,0,0,4*1024,512*1024,128,3,0,4096,\"K9LBG08U0D\"\n"
              "0x2C88,0x00A94B04=0,0,0,0,0,0,0,8*1024,2048*1024,448,3,0,4096,\"MT29F64G08\"\n"
              "0x1111,0x00000001=0,0,0,0,0,0,0,0,128*1024,64,3,0,2048,\"zero page\"\n"
              "0x1111,0x00000002=0,0,0,0,0,0,0,2048,131072,64,3,0,\"twelve\"\n");
  }
  void TearDown() override {
    platform::set_message_sink(nullptr);
    ProgramDirectoryTest::TearDown();
  }

  // Builds a FlashIdReader that writes the given ID pair and returns result; per IdentifyFailures,
  // a result of 0 makes identify_flash return 0 without showing a box.
  static FlashIdReader reader(std::uint16_t id, std::uint32_t ext, int result = 1) {
    return [=](std::uint16_t& i, std::uint32_t& e) {
      i = id;
      e = ext;
      return result;
    };
  }

  CapturingSink sink_;
};

TEST_F(FlashDatabaseTest, KeyFormat) {
  EXPECT_EQ(flash_key(0xECDA, 0x954410), "0xECDA,0x00954410");
  EXPECT_EQ(flash_key(0x98, 0), "0x0098,0x00000000");
}

TEST_F(FlashDatabaseTest, LookupFindsPartsAndRefusesUnknownOrMalformed) {
  FlashRecord r;
  // Returns 1 when found, and -1 both for a key not in the file and for a key whose value does not
  // parse (0x1111,2 has twelve numbers).
  ASSERT_EQ(lookup_flash(root_, 0xECDA, 0x00954410, r), 1);
  EXPECT_EQ(r.flash_id, 0xECDA);
  EXPECT_EQ(r.extended_id, 0x00954410u);
  EXPECT_EQ(r.name, "K9F2G08U0B");
  EXPECT_EQ(lookup_flash(root_, 0xECDA, 0x00954411, r), -1);
  EXPECT_EQ(lookup_flash(root_, 0x1111, 2, r), -1);
}

// page_2k is set to 1 for 2 KiB pages and cleared for 4 KiB pages, while 8 KiB pages leave it as
// it was, as the two 0x2C88 cases show.
TEST_F(FlashDatabaseTest, IdentifySetsTheGeometryAndThe2kFlag) {
  struct Case {
    std::uint16_t id;
    std::uint32_t ext;
    std::uint32_t page_2k_before;
    std::uint32_t page_2k_after;
    std::uint32_t page, block, oob, blocks;
  };
  for (const Case& c : {Case{0xECDA, 0x954410, 0, 1, 2048, 131072, 64, 2048},
                        Case{0xECD7, 0xB614D5, 1, 0, 4096, 524288, 128, 4096},
                        Case{0x2C88, 0xA94B04, 1, 1, 8192, 2097152, 448, 4096},  // 8 KiB keeps the flag
                        Case{0x2C88, 0xA94B04, 0, 0, 8192, 2097152, 448, 4096}}) {
    FlashGeometry g;
    g.page_2k = c.page_2k_before;
    // The geometry values come straight from the part's numbers: 128*1024 in the file becomes
    // 131072.
    ASSERT_EQ(identify_flash(root_, reader(c.id, c.ext), g), 1);
    EXPECT_EQ(g.page_size, c.page);
    EXPECT_EQ(g.block_size, c.block);
    EXPECT_EQ(g.oob_size, c.oob);
    EXPECT_EQ(g.row_cycles, 3u);
    EXPECT_EQ(g.total_blocks, c.blocks);
    EXPECT_EQ(g.page_2k, c.page_2k_after);
  }
  EXPECT_TRUE(sink_.boxes.empty());
}

TEST_F(FlashDatabaseTest, IdentifyFailures) {
  FlashGeometry g;
  EXPECT_EQ(identify_flash(root_, reader(0xECDA, 0x954410, 0), g), 0);  // the reader showed its own message
  EXPECT_TRUE(sink_.boxes.empty());

  // The unknown key is reported with upper-case hex and the extended ID unpadded (0X10); the
  // zero-page part is found but refused, its block size 128*1024 shown as 0x20000.
  EXPECT_EQ(identify_flash(root_, reader(0xADDC, 0x10, 1), g), 0);
  EXPECT_EQ(identify_flash(root_, reader(0x1111, 1, 1), g), 0);
  EXPECT_EQ(sink_.boxes, (std::vector<std::string>{"Check ID=0XADDC,ExtID=0X10.in NandInfo.cfg",
                                                   "ERROR:BlockSize = 0x20000, nandpagesize = 0."}));
}

}  // namespace
}  // namespace tarnbeck
