// The stations without a display, end to end: `tarnbeck --console --sn` and
// `--read-sectors` against the qvsim program, with the staged factory kit.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/qvsim_process.h"

// Declared here so posix_spawn hands the child this process's environment, including
// TARNBECK_DRIVE_C and TARNBECK_BIN_DIR.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string, because
// the stream ends at once.
std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs tarnbeck with `input` as its standard input; output goes to a file.
// Returns the exit status, or -1 when it had not ended after two minutes (a
// guard against a hang; it is then killed).
int run_tarnbeck(std::vector<std::string> args, const std::string& input, const fs::path& work,
                 std::string& output) {
  const fs::path in_file = work / "stdin.txt";
  const fs::path out_file = work / "stdout.txt";
  // The input is staged in a file so the child reads it as ordinary standard input and reaches end
  // of file after the last line.
  std::ofstream(in_file, std::ios::binary) << input;
  const std::string program = std::string(std::getenv("TARNBECK_BIN_DIR")) + "/tarnbeck";
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  // The argv pointers point into the strings in `args`, so `args` must stay alive and unchanged
  // until the spawn is done.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, in_file.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Standard error is duplicated onto the same file as standard output, so `output` holds both
  // streams in the order they were written.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // A failed spawn returns -1, the same value as a hang, so callers see it as a failed run.
  if (spawned != 0) return -1;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  // Polls with WNOHANG instead of blocking, so the two-minute deadline can be checked about every
  // 50 ms.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      // The child has been killed and reaped. Its partial output is still handed back so the
      // failing assertion can print it.
      output = file_text(out_file);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  output = file_text(out_file);
  // A child ended by a signal also gives -1, so only a normal exit status can match an expected 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Each test must call start_simulator first, because work() dereferences sim_, which stays null
// until then.
class StationEndToEnd : public ::testing::Test {
 protected:
  // One 6430 with an SD card; `extra` adds qvsim options.
  void start_simulator(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--chip", "6430", "--media", "sd", "--devices", "1"};
    args.insert(args.end(), extra.begin(), extra.end());
    sim_ = std::make_unique<qvsim::test::QvsimProcess>(args);
    // These ASSERTs return only from this helper, so tests wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop there too.
    ASSERT_TRUE(sim_->started());
    ASSERT_TRUE(sim_->wait_for("ready"));
    ::setenv("TARNBECK_DRIVE_C", (work() / "c").c_str(), 1);
    // Drive C points at work()/c. The station files its reports in its PASS and FAIL folders, so
    // both must exist before tarnbeck runs.
    fs::create_directories(work() / "c" / "PASS");
    fs::create_directories(work() / "c" / "FAIL");
  }
  // Cleared so that a later test does not inherit this test's drive C folder.
  void TearDown() override { ::unsetenv("TARNBECK_DRIVE_C"); }
  // The simulator process owns the scratch folder that every file of the test lives in.
  const fs::path& work() const { return sim_->directory(); }

  std::unique_ptr<qvsim::test::QvsimProcess> sim_;
  // The board settings file name that each run passes to tarnbeck with --board.
  const std::string board = "6430(B)_default.ini";
};

// The first scanned line is rejected with the re-scan prompt. The second is accepted, programmed,
// and gets a PASS report.
TEST_F(StationEndToEnd, SerialStationWritesAScannedNumberAndItsReport) {
  ASSERT_NO_FATAL_FAILURE(start_simulator());
  std::string output;
  // The board's mask is "QV6430-000001": the last five positions are free.
  ASSERT_EQ(run_tarnbeck({"--console", "--sn", "--board", board, "--devices", "1"},
                         "QV6430-00000\nQV6430-00000154321\n", work(), output),
            0)
      << output;
  EXPECT_NE(output.find("请扫描序列号："), std::string::npos) << output;
  EXPECT_NE(output.find("SN号不合法，请重新扫描序列号:"), std::string::npos) << output;
  EXPECT_NE(output.find("完成！"), std::string::npos) << output;
  // The report is named after the accepted serial number, with the .KRL extension, in the PASS
  // folder.
  const std::string report = file_text(work() / "c" / "PASS" / "QV6430-00000154321.KRL");
  // Only the start and end are compared, because the middle holds the system date and time of the
  // run.
  EXPECT_TRUE(report.starts_with("#|01.P/N:QV6430-00000154321|02.DEVICE_NAME:NV480 |03.SYSTEM_DATE:")) << report;
  EXPECT_TRUE(report.ends_with("|05.SN PROGRAM:PASS |06.TIME SYNC:PASS |#")) << report;
}

// The card already holds a serial number, so no scan is read (the input is empty). The time is
// still synced, and no report is written to either folder.
TEST_F(StationEndToEnd, SerialStationReportsAStoredNumberWithoutAReport) {
  ASSERT_NO_FATAL_FAILURE(start_simulator({"--card-serial", "QV6430-00000111111"}));
  std::string output;
  ASSERT_EQ(run_tarnbeck({"--console", "--sn", "--board", board, "--devices", "1"}, "", work(), output), 0) << output;
  EXPECT_NE(output.find("该设备序列号已烧过，序列号：QV6430-00000111111"), std::string::npos) << output;
  EXPECT_NE(output.find("同步时间完成，正在复位"), std::string::npos) << output;
  EXPECT_TRUE(fs::is_empty(work() / "c" / "PASS"));
  EXPECT_TRUE(fs::is_empty(work() / "c" / "FAIL"));
}

TEST_F(StationEndToEnd, SectorReadWritesDemoBin) {
  ASSERT_NO_FATAL_FAILURE(start_simulator());
  std::string output;
  const fs::path folder = work() / "out";
  fs::create_directories(folder);
  ASSERT_EQ(run_tarnbeck({"--console", "--read-sectors", "10", "2", folder.string(), "--board", board}, "",
                         work(), output),
            0)
      << output;
  EXPECT_EQ(fs::file_size(folder / "demo.bin"), 1536u);
  EXPECT_NE(output.find("数据读取完成!"), std::string::npos) << output;
}

}  // namespace
