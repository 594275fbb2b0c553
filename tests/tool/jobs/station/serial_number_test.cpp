/*
 * Exercises the serial-number helpers. IsValidSerial is checked against a mask and against
 * file-name safety. fill_serial_sector and stored_serial_text are checked on a raw sector.
 * WriteReport is checked as it writes a one-line .KRL report into PASS or FAIL under a scratch
 * drive C, using a fixed clock. The report tests create those folders themselves, because
 * WriteReport returns false and writes nothing when they are missing.
 */
#include "tool/jobs/station/serial_number.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>

#include "platform/clock.h"
#include "tests/tool/jobs/station/sn_test_support.h"

namespace tarnbeck {
namespace {

// One IsValidSerial input, with a label printed on failure. valid is the expected int result, 1 or
// 0.
struct SerialCase {
  const char* label;
  std::string_view number;
  std::string_view mask;
  int valid;
};

TEST(IsValidSerial, FollowsLengthFirstCharacterAndMask) {
  // The first five characters must match literally, and '*' accepts any character at its position.
  constexpr std::string_view kFixedFive = "ABCDE*************";
  // The length must be exactly 18. A mask shorter than the number checks only its own positions.
  // The first character is refused when it is '-' or a non-ASCII byte, even under '*'. An empty
  // number fails even against an empty mask.
  const SerialCase cases[] = {
      {"18 characters matching the fixed part", "ABCDE0123456789012", kFixedFive, 1},
      {"differs only past the fixed part", "ABCDEzzzzzzzzzzzz-", kFixedFive, 1},
      {"17 characters", "ABCDE012345678901", kFixedFive, 0},
      {"19 characters", "ABCDE01234567890123", kFixedFive, 0},
      {"differs in the fifth fixed position", "ABCDF0123456789012", kFixedFive, 0},
      {"differs in the first fixed position", "XBCDE0123456789012", kFixedFive, 0},
      {"leading '-' under a '*' mask", "-BCDE0123456789012", "******************", 0},
      {"leading digit under a '*' mask", "9BCDE0123456789012", "******************", 1},
      {"leading non-ASCII byte", "\xB0\xA1" "CDE0123456789012", "******************", 0},
      {"shorter mask: positions past its end accept anything", "AB-_+=.,.,.,.,.,.!", "AB", 1},
      {"shorter mask still checks its own positions", "AC0000000000000000", "AB", 0},
      {"empty mask", "a00000000000000000", "", 1},
      {"a card holding zero bytes reads as an empty number", "", "", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidSerial(c.number, c.mask), c.valid) << c.label;
}

// The number names the report file, so "*" positions must not let a path
// through: it has to stay one plain name inside c:\PASS\ or c:\FAIL\.
TEST(IsValidSerial, RefusesNumbersThatAreNotAPlainFileName) {
  constexpr std::string_view kAny = "******************";
  using namespace std::string_view_literals;
  // '/', '\\', "..", NUL, line feed and 0x7F are refused in any position, while a single '.'
  // passes. The sv literal keeps the embedded NUL inside the view. A 0x5C byte that follows a GBK
  // lead byte is not taken as a backslash.
  const SerialCase cases[] = {
      {"climbs out with '/'", "A/../../x000000000", kAny, 0},
      {"backslash", "A\\000000000000000x", kAny, 0},
      {"'..' alone", "AB..CDEFGHIJKLMNOP", kAny, 0},
      {"NUL byte", "ABCDEFGH\0JKLMNOPQ"sv, kAny, 0},
      {"line feed", "ABCDEFGH\nJKLMNOPQ", kAny, 0},
      {"delete character", "ABCDEFGH\x7fJKLMNOPQ", kAny, 0},
      {"a single dot is fine", "ABCDEFGH.JKLMNOPQR", kAny, 1},
      {"GBK character whose second byte is 0x5C", "A\x81\x5C" "000000000000000", kAny, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidSerial(c.number, c.mask), c.valid) << c.label;
}

TEST(SerialSector, HoldsTheNumberThenZeros) {
  std::array<std::uint8_t, kSectorBytes> sector;
  // Filling with 0xEE shows whether fill_serial_sector zeroes every byte after the number, not
  // just the next one.
  sector.fill(0xEE);
  fill_serial_sector("ABCDE0123456789012", sector.data());
  EXPECT_EQ(std::string(sector.begin(), sector.begin() + 18), "ABCDE0123456789012");
  EXPECT_TRUE(std::all_of(sector.begin() + 18, sector.end(), [](std::uint8_t b) { return b == 0; }));
  EXPECT_EQ(stored_serial_text(sector.data()), "ABCDE0123456789012");

  // With no zero byte present, stored_serial_text stops after 18 characters, so a sector full of
  // '7' reads as eighteen of them.
  sector.fill('7');  // no terminating zero within the sector's first 18 bytes
  EXPECT_EQ(stored_serial_text(sector.data()), std::string(18, '7'));
}

class ReportFile : public ::testing::Test {
 protected:
  // The report prints this time as 03/07/2026 and 09/05, that is month/day/year and hour/minute,
  // with the seconds dropped.
  const platform::FixedClock clock{platform::LocalTime{2026, 3, 7, 9, 5, 41, 0, 0}};

  sn_test::DriveC drive_c;
  sn_test::CapturedMessages messages;
};

TEST_F(ReportFile, IsOneLineByteForByteInThePassOrFailFolder) {
  std::filesystem::create_directories(drive_c.root() / "PASS");
  std::filesystem::create_directories(drive_c.root() / "FAIL");
  struct Case {
    bool serial_written, clock_set;
    const char* folder;
    const char* pieces;
  };
  // serial_written and clock_set drive pieces 05 and 06. The report lands in PASS only when both
  // are true, and in FAIL otherwise.
  const Case cases[] = {
      {true, true, "PASS", "05.SN PROGRAM:PASS |06.TIME SYNC:PASS |"},
      {false, true, "FAIL", "05.SN PROGRAM:FAIL |06.TIME SYNC:PASS |"},
      {true, false, "FAIL", "05.SN PROGRAM:PASS |06.TIME SYNC:FAIL |"},
  };
  for (const auto& c : cases) {
    const auto file = drive_c.root() / c.folder / "ABCDE0123456789012.KRL";
    {  // an older, longer report is replaced whole
      std::ofstream old(file, std::ios::binary);
      old << std::string(400, 'x');
    }
    ASSERT_TRUE(WriteReport("ABCDE0123456789012", c.serial_written, c.clock_set, clock));
    EXPECT_EQ(sn_test::file_text(file),
              std::string("#|01.P/N:ABCDE0123456789012|02.DEVICE_NAME:NV480 |03.SYSTEM_DATE:03/07/2026|"
                          "04.SYSTEM_TIME:09/05|") +
                  c.pieces + "#")
        << c.folder;
    // Removing the report leaves each case's folder holding only what that case writes.
    std::filesystem::remove(file);
  }
  // A successful report shows no message box.
  EXPECT_TRUE(messages.texts().empty());
}

TEST_F(ReportFile, IsNeverWrittenOutsideThePassAndFailFolders) {
  // A PASS/A folder exists, so a number beginning "A/" would have somewhere real to land. The
  // checks show that nothing reaches it, FAIL, or the drive root.
  std::filesystem::create_directories(drive_c.root() / "PASS" / "A");
  std::filesystem::create_directories(drive_c.root() / "FAIL");
  EXPECT_FALSE(WriteReport("A/../../x000000000", true, true, clock));
  EXPECT_FALSE(WriteReport("..", true, true, clock));
  EXPECT_FALSE(std::filesystem::exists(drive_c.root() / "x000000000.KRL"));
  EXPECT_TRUE(std::filesystem::is_empty(drive_c.root() / "PASS" / "A"));
  EXPECT_TRUE(std::filesystem::is_empty(drive_c.root() / "FAIL"));
}

TEST_F(ReportFile, IsSkippedSilentlyWhenTheFolderIsMissing) {
  // Neither folder exists here. Both the pass and fail outcomes return false, create nothing and
  // show no message.
  EXPECT_FALSE(WriteReport("ABCDE0123456789012", true, true, clock));
  EXPECT_FALSE(WriteReport("ABCDE0123456789012", false, true, clock));
  EXPECT_TRUE(std::filesystem::is_empty(drive_c.root()));
  EXPECT_TRUE(messages.texts().empty());
}

}  // namespace
}  // namespace tarnbeck
