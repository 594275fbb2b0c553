/*
 * Checks ProductionLog against a controllable clock. The fixture points the log at a fresh
 * temporary directory and gives it a lambda that returns now_, so each test sets the time with
 * at() before it appends. The tests read the resulting files back as raw bytes. They check the
 * monthly file names, the space-padded line prefixes, append-only GBK output with CRLF endings,
 * and a return of 0 when the file cannot be opened.
 */
#include "tool/jobs/station/production_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace tarnbeck {
namespace {

// Binary mode keeps the CR bytes of each CRLF, so the comparisons see exactly what was written.
std::string read_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class ProductionLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  void at(int y, int mo, int d, int h, int mi, int s, int ms) {
    platform::LocalTime t;
    t.year = y;
    t.month = mo;
    t.day = d;
    t.hour = h;
    t.minute = mi;
    t.second = s;
    t.millisecond = ms;
    now_ = t;
  }
  // A random suffix gives each fixture its own directory. TearDown removes it through an
  // error_code, so a failed removal does not throw.
  static std::filesystem::path unique_directory() {
    std::random_device rd;
    return std::filesystem::temp_directory_path() / ("tarnbeck-log-test-" + std::to_string(rd()));
  }

  std::filesystem::path dir_ = unique_directory();
  // Members initialise in declaration order, so dir_ and now_ exist before log_ is built. The
  // lambda reads now_ whenever the log asks for the time, so later at() calls move the log's
  // clock.
  platform::LocalTime now_{2026, 1, 1, 0, 0, 0, 0, 0};
  ProductionLog log_{dir_, [this] { return now_; }};
};

TEST_F(ProductionLogTest, NamesAndPrefixesAreSpacePadded) {
  platform::LocalTime t;
  t.year = 2026;
  t.month = 3;
  t.day = 7;
  t.hour = 9;
  t.minute = 5;
  t.second = 0;
  t.millisecond = 42;
  // Fields are padded to a fixed width. Month 3 becomes " 3", hour 9 becomes " 9", minute 5
  // becomes " 5", and millisecond 42 becomes "  42" in a three-wide field.
  EXPECT_EQ(log_file_name(t), "2026年 3月 log.txt");
  EXPECT_EQ(log_line_prefix(t), "2026/ 3/ 7  9: 5: 0:  42 : ");
}

TEST_F(ProductionLogTest, LinesGoToTheFileOfTheirMonthAcrossTheYearEnd) {
  // One millisecond before the new year and the instant after it go to different files, chosen by
  // year and month.
  at(2026, 12, 31, 23, 59, 59, 999);
  ASSERT_EQ(log_.append_log("nandUID: 07ea 0c1f: Update nand.bin succeeded!"), 1);
  at(2027, 1, 1, 0, 0, 0, 0);
  ASSERT_EQ(log_.append_log(": system reset!"), 1);
  EXPECT_EQ(read_bytes(dir_ / "2026年12月 log.txt"),
            "2026/12/31 23:59:59: 999 : nandUID: 07ea 0c1f: Update nand.bin succeeded!\r\n");
  EXPECT_EQ(read_bytes(dir_ / "2027年 1月 log.txt"), "2027/ 1/ 1  0: 0: 0:   0 : : system reset!\r\n");
}

TEST_F(ProductionLogTest, AppendsNeverTruncatesAndWritesGbkWithCrLf) {
  at(2026, 5, 20, 10, 11, 12, 13);
  const auto file = dir_ / "2026年 5月 log.txt";
  std::ofstream(file, std::ios::binary) << "earlier line\r\n";
  ASSERT_EQ(log_.append_log(": 成功"), 1);
  // The embedded '\n' is written as "\r\n" too, so one append produces two physical lines but
  // still returns 1.
  ASSERT_EQ(log_.append_log("two\nlines"), 1);
  EXPECT_EQ(read_bytes(file),
            "earlier line\r\n"
            "2026/ 5/20 10:11:12:  13 : : \xB3\xC9\xB9\xA6\r\n"
            "2026/ 5/20 10:11:12:  13 : two\r\nlines\r\n");
}

TEST_F(ProductionLogTest, UnopenableFileDropsTheLine) {
  // This directory is never created, so opening fails and append_log reports 0 instead of
  // throwing.
  ProductionLog nowhere(dir_ / "no" / "such" / "directory", [this] { return now_; });
  EXPECT_EQ(nowhere.append_log("lost"), 0);
}

TEST_F(ProductionLogTest, TheCurrentFileFollowsTheClock) {
  at(2026, 11, 30, 23, 59, 59, 999);
  // current_file is computed from the clock at call time, with nothing appended, so crossing
  // midnight into December changes the name.
  EXPECT_EQ(log_.current_file(), dir_ / std::filesystem::path(u8"2026年11月 log.txt"));
  at(2026, 12, 1, 0, 0, 0, 0);
  EXPECT_EQ(log_.current_file(), dir_ / std::filesystem::path(u8"2026年12月 log.txt"));
}

}  // namespace
}  // namespace tarnbeck
