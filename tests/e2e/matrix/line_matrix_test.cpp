// The production line across the whole family: for every CPU type, one
// device with each simulated NAND part and one with an SD card (the 6540
// only with SD), each through `tarnbeck --console` on the kit's default board
// of its CPU type; and one device that comes through the line twice. Every
// device must pass, and the simulator's trace must hold no note: no request
// was refused, no fault happened. SD faults given on the simulator's command
// line fail the SD job as a card with a bad sector does.
//
// Small images and no modelled time keep the whole matrix fast.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/profile.h"
#include "tests/support/qvsim_process.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_directory.h"

namespace {

namespace fs = std::filesystem;

struct LineCase {
  const char* chip;     // qvsim --chip
  const char* board;    // the kit's default board of the CPU type
  const char* nand;     // the NAND part, or null for an SD card
};

fs::path bin_directory() {
  const char* bin = std::getenv("TARNBECK_BIN_DIR");
  return bin ? fs::path(bin) : fs::current_path();
}

std::string make_image(const fs::path& file, std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string data(size, '\0');
  for (char& c : data) c = static_cast<char>(random());
  std::ofstream(file, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
  return file.string();
}

// The trace lines that carry a note; a trace without any request at all
// counts as one such line (the device was never reached).
std::vector<std::string> noted_requests(const fs::path& trace) {
  std::vector<std::string> noted;
  std::ifstream in(trace);
  int requests = 0;
  for (std::string line; std::getline(in, line); ++requests) {
    if (line.find("\"note\"") != std::string::npos) noted.push_back(line);
  }
  if (requests == 0) noted.push_back("no request traced in " + trace.string());
  return noted;
}

class LineMatrix : public ::testing::TestWithParam<LineCase> {
 protected:
  // One copy of the program with its files for the whole matrix: the tests
  // change board files and the production log beside it, never the build's.
  static void SetUpTestSuite() {
    kit_ = new fs::path(fs::temp_directory_path() / ("line-matrix-" + std::to_string(::getpid())));
    fs::remove_all(*kit_);
    fs::create_directories(*kit_);
    const fs::path bin = bin_directory();
    fs::copy_file(bin / "tarnbeck", *kit_ / "tarnbeck");
    test_support::copy_staged_kit(*kit_);
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    fs::remove_all(*kit_, ignored);
    delete kit_;
    kit_ = nullptr;
  }

  static fs::path board_path(const std::string& board) {
    return *kit_ / "tool_cfg" / "default_board_setting" / board;
  }

  // Starts qvsim for the case (`extra` adds options), tracing into trace_.
  void start_line(const LineCase& c, const std::string& name, std::vector<std::string> extra) {
    trace_ = *kit_ / "traces" / (name + ".jsonl");
    fs::create_directories(trace_.parent_path());
    fs::remove(trace_);
    std::vector<std::string> args = {"--chip", c.chip, "--media", c.nand ? "nand" : "sd", "--trace", trace_.string()};
    if (c.nand) args.insert(args.end(), {"--nand", c.nand});
    args.insert(args.end(), extra.begin(), extra.end());
    sim_ = std::make_unique<qvsim::test::QvsimProcess>(args);
    ASSERT_TRUE(sim_->started());
    ASSERT_TRUE(sim_->wait_for("ready"));
  }

  // Runs `tarnbeck --console` on the case's board until `devices` devices are
  // done; its output.
  std::string run_tool(const LineCase& c, int devices, int& exit_status) {
    // SD cases run the SD job on the same default board.
    platform::profile_write_string(board_path(c.board), "UserSetting", "StorageMedia", c.nand ? "0" : "1");
    std::vector<std::string> args = {(*kit_ / "tarnbeck").string(), "--console", "--lines", "--board", c.board,
                                     "--devices", std::to_string(devices), "--seconds", "60", "--poll-ms", "50"};
    const fs::path images = sim_->directory();
    if (c.nand) {
      // nand.bin longer than one block piece of the 2 KiB configuration
      // (64 or 128 pages); loader.bin and vfat.bin a few pages.
      args.insert(args.end(), {"--file", "1=" + make_image(images / "nand.bin", 300 * 1024, 1)});
      args.insert(args.end(), {"--file", "2=" + make_image(images / "loader.bin", 20 * 1024 + 7, 2)});
      args.insert(args.end(), {"--file", "7=" + make_image(images / "vfat.bin", 9000, 7)});
    } else {
      args.insert(args.end(), {"--file", "1=" + make_image(images / "system.img", 70 * 1024 + 3, 1)});
    }
    const fs::path output = images / "tarnbeck.out";
    exit_status = test_support::run_to_end(args, output);
    return test_support::read_bytes(output);
  }

  static fs::path* kit_;
  std::unique_ptr<qvsim::test::QvsimProcess> sim_;
  fs::path trace_;
};

fs::path* LineMatrix::kit_ = nullptr;

std::string case_name(const LineCase& c) {
  std::string name = std::string(c.chip) + "_" + (c.nand ? c.nand : "SD");
  return name;
}

TEST_P(LineMatrix, OneDevicePasses) {
  const LineCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(start_line(c, case_name(c), {"--devices", "1"}));
  int status = -1;
  const std::string printed = run_tool(c, 1, status);
  EXPECT_EQ(status, 0) << printed;
  EXPECT_EQ(test_support::last_line(printed), "devices: 1 passed, 0 failed") << printed;
  EXPECT_EQ(noted_requests(trace_), std::vector<std::string>{});
}

std::vector<LineCase> all_cases() {
  const std::pair<const char*, const char*> chips[] = {{"6210", "6210_default.ini"},   {"6320", "6320_default.ini"},
                                                       {"6325", "6325_default.ini"},   {"6105B", "6105B_default.ini"},
                                                       {"6430", "6430(B)_default.ini"}};
  std::vector<LineCase> cases;
  for (const auto& [chip, board] : chips) {
    for (const char* part : {"K9F2G08U0B", "K9GAG08U0M", "K9GBG08U0A"}) cases.push_back({chip, board, part});
    cases.push_back({chip, board, nullptr});
  }
  cases.push_back({"6540", "6540_default.ini", nullptr});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryCpuTypeAndMedium, LineMatrix, ::testing::ValuesIn(all_cases()),
                         [](const ::testing::TestParamInfo<LineCase>& info) { return case_name(info.param); });

// A reworked device: the line hands the tool the same board (same flash) a
// second time, which must pass again, service pages and all.
class ReworkLine : public LineMatrix {};

TEST_P(ReworkLine, TheSameDeviceTwicePassesTwice) {
  const LineCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(start_line(c, "rework_" + case_name(c),
                                     {"--line", "1", "--stop-after", "2", "--rework", "--replace-delay", "50",
                                      "--absent", "600"}));
  int status = -1;
  const std::string printed = run_tool(c, 2, status);
  EXPECT_EQ(status, 0) << printed;
  EXPECT_EQ(test_support::last_line(printed), "devices: 2 passed, 0 failed") << printed;
  EXPECT_EQ(noted_requests(trace_), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(LargePage6430, ReworkLine,
                         ::testing::Values(LineCase{"6430", "6430(B)_default.ini", "K9GAG08U0M"}),
                         [](const ::testing::TestParamInfo<LineCase>& info) { return case_name(info.param); });

// Two devices at once, a CRC mismatch on the second only: the console's
// message line names the port of the device it is about, so an operator can
// tell which of eight devices said it.
class TwoDeviceLine : public LineMatrix {};

TEST_P(TwoDeviceLine, AMessageNamesThePortOfItsDevice) {
  const LineCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(start_line(c, "two_ports_" + case_name(c),
                                     {"--devices", "2", "--fault", "crc=1", "--fault-port", "1"}));
  int status = -1;
  const std::string printed = run_tool(c, 2, status);
  std::vector<std::string> crc_lines;
  std::istringstream lines(printed);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("CRC error!") != std::string::npos) crc_lines.push_back(line);
  }
  EXPECT_EQ(crc_lines, std::vector<std::string>{"[port 2] [message] CRC error!"}) << printed;
  // One retry at the same page writes it: both devices pass.
  EXPECT_EQ(test_support::last_line(printed), "devices: 2 passed, 0 failed") << printed;
}

INSTANTIATE_TEST_SUITE_P(SmallPage6320, TwoDeviceLine,
                         ::testing::Values(LineCase{"6320", "6320_default.ini", "K9F2G08U0B"}),
                         [](const ::testing::TestParamInfo<LineCase>& info) { return case_name(info.param); });

}  // namespace

// SD faults from the simulator's command line reach the SD job the way a
// card with a bad sector does. The kit's default board reads every SD write
// back; its first file starts at sector 0 and fits in one piece.
class SdFaultLine : public LineMatrix {
 protected:
  static constexpr LineCase sd_case{"6430", "6430(B)_default.ini", nullptr};

  std::string run_with_fault(const std::string& name, const std::string& fault, const char* read_back,
                             int& status) {
    platform::profile_write_string(board_path(sd_case.board), "Fileset", "ReadBackCheck", read_back);
    start_line(sd_case, name, {"--devices", "1", "--fault", fault});
    if (HasFatalFailure()) return {};
    const std::string printed = run_tool(sd_case, 1, status);
    platform::profile_write_string(board_path(sd_case.board), "Fileset", "ReadBackCheck", "1");
    return printed;
  }

  // Whether the trace holds a request the device refused as a breach of its
  // contract (injected faults are noted, but are no breach).
  bool breach_traced() const {
    std::ifstream in(trace_);
    for (std::string line; std::getline(in, line);)
      if (line.find("\"breach\":true") != std::string::npos) return true;
    return false;
  }
  bool injected(const std::string& note) const {
    std::ifstream in(trace_);
    for (std::string line; std::getline(in, line);)
      if (line.find(note) != std::string::npos) return true;
    return false;
  }
};

TEST_F(SdFaultLine, AFailingSectorFailsTheJobAfterOneRewrite) {
  int status = -1;
  const std::string printed = run_with_fault("sd_fail_read_back", "sd-fail=100", "1", status);
  // Nothing was stored, so the read-back differs from the first byte on,
  // once more after the one rewrite.
  EXPECT_NE(printed.find(" Check Error at addr==0   r=0 e="), std::string::npos) << printed;
  EXPECT_EQ(printed.find("SD program succeeded!"), std::string::npos) << printed;
  EXPECT_EQ(test_support::last_line(printed), "devices: 0 passed, 1 failed") << printed;
  EXPECT_NE(status, 0);
  EXPECT_TRUE(injected("injected SD write failure"));
  EXPECT_FALSE(breach_traced());
}

TEST_F(SdFaultLine, WithoutReadBackTheWriteStatusFailsTheJob) {
  int status = -1;
  const std::string printed = run_with_fault("sd_fail", "sd-fail=100", "0", status);
  EXPECT_EQ(printed.find("Check Error"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("SD program succeeded!"), std::string::npos) << printed;
  EXPECT_EQ(test_support::last_line(printed), "devices: 0 passed, 1 failed") << printed;
  EXPECT_TRUE(injected("injected SD write failure"));
  EXPECT_FALSE(breach_traced());
}

TEST_F(SdFaultLine, AReadCorruptedOnceIsMadeGoodByTheRewrite) {
  int status = -1;
  const std::string printed = run_with_fault("sd_corrupt_once", "sd-corrupt-read=3@1", "1", status);
  EXPECT_EQ(printed.find("Check Error"), std::string::npos) << printed;
  EXPECT_EQ(test_support::last_line(printed), "devices: 1 passed, 0 failed") << printed;
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(injected("injected SD read corruption"));
  EXPECT_FALSE(breach_traced());
}

TEST_F(SdFaultLine, AReadCorruptedEveryTimeNamesTheByteThatDiffers) {
  int status = -1;
  const std::string printed = run_with_fault("sd_corrupt", "sd-corrupt-read=3", "1", status);
  // The image run_tool writes: byte 3 x 512 as written and as read back.
  const std::string image = test_support::read_bytes(sim_->directory() / "system.img");
  ASSERT_GT(image.size(), 3u * 512);
  const unsigned expected = static_cast<unsigned char>(image[3 * 512]);
  char line[80];
  std::snprintf(line, sizeof line, " Check Error at addr==%d   r=%x e=%x ", 3 * 512, expected ^ 0xFFu, expected);
  EXPECT_NE(printed.find(line), std::string::npos) << line << "\n" << printed;
  EXPECT_EQ(test_support::last_line(printed), "devices: 0 passed, 1 failed") << printed;
  EXPECT_FALSE(breach_traced());
}
