/*
 * Checks that parse_options accepts each console station mode and the general command line, and
 * that it refuses incomplete or conflicting lines. An accepted line yields an options object whose
 * fields the tests read. A refused line must yield no value and a non-empty error. The usage text
 * is checked for every option.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tool/console/terminal/terminal_options.h"

namespace tarnbeck {
namespace {

TEST(StationOptions, NameOneStationModeOfTheConsole) {
  std::string error;
  // --sn enables both --overwrite and --devices, and the device count is parsed as a number.
  auto sn = parse_options({"--console", "--sn", "--overwrite", "--devices", "3"}, error);
  ASSERT_TRUE(sn) << error;
  EXPECT_TRUE(sn->serial_station);
  EXPECT_TRUE(sn->allow_overwrite);
  EXPECT_EQ(sn->stop_after_devices, 3);

  // --read-sectors takes three values in order: first sector, count and folder.
  auto read = parse_options({"--console", "--read-sectors", "10", "2", "/tmp/out"}, error);
  ASSERT_TRUE(read && read->read_sectors) << error;
  EXPECT_EQ(read->read_sectors->first, 10);
  EXPECT_EQ(read->read_sectors->count, 2);
  EXPECT_EQ(read->read_sectors->folder, "/tmp/out");

  // The load and start addresses are kept as the given strings, not converted to numbers.
  auto load = parse_options({"--console", "--load", "code.bin", "--load-addr", "0x80002000", "--start-addr",
                             "0x80002010"},
                            error);
  ASSERT_TRUE(load && load->load_file) << error;
  EXPECT_EQ(*load->load_file, "code.bin");
  EXPECT_EQ(load->load_address, "0x80002000");
  EXPECT_EQ(load->start_address, "0x80002010");
}

TEST(StationOptions, RefuseIncompleteOrConflictingUse) {
  // Each line fails for one reason: a missing --console, two modes, a missing value, a negative or
  // non-numeric number, or an option used without the mode it belongs to.
  const std::vector<std::vector<std::string>> refused = {
      {"--sn"},                                                  // without --console
      {"--console", "--sn", "--load", "x.bin"},                  // two modes
      {"--console", "--read-sectors", "10", "2"},                // no folder
      {"--console", "--read-sectors", "10", "-1", "/tmp"},       // negative count
      {"--console", "--read-sectors", "-3", "1", "/tmp"},        // negative first sector
      {"--console", "--read-sectors", "10", "2x", "/tmp"},
      {"--console", "--load-addr", "0x80002000"},                // address without --load
      {"--console", "--overwrite"},                              // overwrite without --sn
      {"--console", "--load"},
  };
  for (const auto& args : refused) {
    // A fresh error string per case makes the non-empty check depend on this call alone.
    std::string error;
    EXPECT_FALSE(parse_options(args, error)) << args.back();
    EXPECT_FALSE(error.empty()) << args.back();
  }
}

// The command line as a whole: help, unknown words, repeated options and
// paths that start with "/" (the Windows build runs under Wine with Unix
// paths, which must never read as Windows-style options).
TEST(ConsoleOptions, HelpUnknownWordsAndPaths) {
  std::string error;
  auto help = parse_options({"--help"}, error);
  ASSERT_TRUE(help) << error;
  EXPECT_TRUE(help->help);
  for (const char* option : {"--console", "--board NAME", "--file N=PATH", "--devices N", "--seconds S",
                             "--poll-ms MS", "--lines", "--sn", "--overwrite", "--read-sectors FIRST COUNT DIR",
                             "--load FILE", "--load-addr A", "--start-addr B", "--help"})
    EXPECT_NE(usage_text().find(option), std::string::npos) << option;

  // --file N=PATH is counted from 1, so "1=" fills files[0] and "3=" fills files[2]. Of the two
  // --poll-ms values, 60 is kept.
  auto line = parse_options({"--console", "--board", "/boards/b.ini", "--file", "1=/img/a.bin", "--file",
                             "3=/img/c.bin", "--poll-ms", "50", "--poll-ms", "60"},
                            error);
  ASSERT_TRUE(line) << error;
  EXPECT_EQ(line->board, "/boards/b.ini");
  EXPECT_EQ(line->files[0], "/img/a.bin");
  EXPECT_EQ(line->files[2], "/img/c.bin");
  EXPECT_EQ(line->poll_ms, 60) << "the last of a repeated option counts";

  // A stray word, a second value after --file, slot 9, a poll time of 0 and --devices without a
  // value are all refused.
  const std::vector<std::vector<std::string>> refused = {
      {"--bogus"},
      {"--console", "extra"},
      {"--console", "--file", "1=a.bin", "2=b.bin"},
      {"--console", "--file", "9=a.bin"},
      {"--console", "--poll-ms", "0"},
      {"--console", "--devices"},
      {"--board", "b.ini"},
  };
  for (const auto& args : refused) {
    EXPECT_FALSE(parse_options(args, error)) << args.back();
    EXPECT_FALSE(error.empty()) << args.back();
  }
}

}  // namespace
}  // namespace tarnbeck
