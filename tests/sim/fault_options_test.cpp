// The faults of the qvsim command line: each medium's faults reach the
// device's plan (the Kavix card's reach the card on every port), and faults
// for a medium the device lacks are refused.

#include <gtest/gtest.h>

#include "sim/options.h"

namespace qvsim {
namespace {

std::optional<Options> parse(std::vector<std::string> args, std::string& error) { return parse_options(args, error); }

TEST(FaultOptions, SdFaultsReachTheDevicesPlan) {
  std::string error;
  const auto options = parse({"--media", "sd", "--fault", "sd-fail=2048", "--fault", "sd-corrupt-read=7@1",
                              "--fault", "crc=1", "--fault-port", "1"},
                             error);
  ASSERT_TRUE(options) << error;
  const FaultPlan& plan = options->bay.spec.faults;
  EXPECT_EQ(plan.sd.failing_sectors, (std::set<std::uint64_t>{2048}));
  EXPECT_EQ(plan.sd.corrupt_read_sectors, (std::map<std::uint64_t, unsigned>{{7, 1}}));
  EXPECT_EQ(plan.crc_mismatch_on_programs, (std::set<unsigned>{1}));
  EXPECT_EQ(options->bay.fault_port, 1u);
  EXPECT_EQ(options->bay.instances, 2u) << "the fault port must exist";
}

TEST(FaultOptions, KavixFaultsMoveIntoTheCardNotTheDevicesPlan) {
  std::string error;
  const auto options = parse({"--card", "kavix", "--fault", "kavix-scan-stall", "--fault", "sd-fail=0"}, error);
  ASSERT_TRUE(options) << error;
  ASSERT_TRUE(options->bay.spec.kavix);
  EXPECT_TRUE(options->bay.spec.kavix->scan_stall);
  EXPECT_TRUE(options->bay.spec.faults.kavix.empty()) << "made with the card, on every port";
  EXPECT_EQ(options->bay.spec.faults.sd.failing_sectors, (std::set<std::uint64_t>{0}));
}

TEST(FaultOptions, FaultsForAMediumTheDeviceLacksAreRefused) {
  const std::vector<std::vector<std::string>> cases = {
      {"--fault", "sd-fail=5"},
      {"--media", "nand", "--fault", "sd-corrupt-read=5"},
      {"--fault", "sd-fail"},
      {"--media", "sd", "--fault", "sd-fail=-1"},
  };
  for (const auto& args : cases) {
    std::string error;
    EXPECT_FALSE(parse(args, error)) << args.back();
    EXPECT_NE(error.find("sd-"), std::string::npos) << error;
  }
  std::string error;
  EXPECT_TRUE(parse({"--media", "both", "--fault", "sd-fail=5"}, error)) << error;
}

TEST(FaultOptions, TheHelpListsEveryFaultOnce) {
  const std::string usage = usage_text();
  for (const char* form : {"  --fault SPEC          fail=CODE[:OP][@N]  ", " sd-fail=S  ", " sd-corrupt-read=S[@N]  ",
                           " kavix-scan-stall  ", " corrupt-read=P  "}) {
    const auto at = usage.find(form);
    ASSERT_NE(at, std::string::npos) << form;
    EXPECT_EQ(usage.find(form, at + 1), std::string::npos) << form;
  }
}

// The command line as a whole: each --fault takes one value, the last of a
// repeated single option counts, and a value starting with "/" is a path.
TEST(FaultOptions, EachFaultOptionTakesOneValue) {
  std::string error;
  EXPECT_FALSE(parse({"--fault", "crc=1", "crc=2"}, error));
  EXPECT_FALSE(error.empty());
  const auto options = parse({"--chip", "6320", "--chip", "6210", "--trace", "/tmp/trace.jsonl", "--fault", "crc=1",
                              "--fault", "crc=2"},
                             error);
  ASSERT_TRUE(options) << error;
  EXPECT_EQ(options->bay.spec.chip, Chip::qv6210);
  EXPECT_EQ(options->trace_file, "/tmp/trace.jsonl");
  EXPECT_EQ(options->bay.spec.faults.crc_mismatch_on_programs, (std::set<unsigned>{1, 2}));
}

}  // namespace
}  // namespace qvsim
