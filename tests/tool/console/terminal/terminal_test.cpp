// The terminal front end: its options, its text bars, and whole runs with
// small jobs on threads of their own.

#include "tool/console/terminal/terminal_front_end.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>

#include "tests/tool/console/fake_console_backend.h"
#include "tool/config/file_slots.h"

namespace tarnbeck {
namespace {

TEST(TerminalOptions, Parsing) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    const char* error_part;
  };
  // The accepted cases give "" as error_part. find("") is always 0, so the text check only matters
  // for refused cases.
  const Case cases[] = {
      {{}, true, ""},
      {{"--help"}, true, ""},
      {{"--console", "--board", "产线A_NAND.ini", "--file", "2=/k/loader.bin", "--devices", "4"}, true, ""},
      {{"--console", "--file", "9=/x"}, false, "N=PATH"},
      {{"--console", "--file", "0=/x"}, false, "N=PATH"},
      {{"--console", "--file", "/x"}, false, "N=PATH"},
      {{"--console", "--devices"}, false, "needs a value"},
      {{"--console", "--devices", "-3"}, false, "a number"},
      {{"--console", "--seconds", "2x"}, false, "a number"},
      {{"--console", "--poll-ms", "0"}, false, "a number"},
      {{"--board", "x.ini", "--file", "1=/x"}, true, ""},  // the window's start
      {{"--file", "9=/x"}, false, "N=PATH"},
      {{"--devices", "3"}, false, "--console"},
      {{"--lines"}, false, "--console"},
      {{"--frobnicate"}, false, "unknown argument"},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto options = parse_options(c.args, error);
    SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args.back());
    EXPECT_EQ(options.has_value(), c.ok);
    EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
  }
  std::string error;
  // Only the first '=' splits the value, so "2=/k/a=b.bin" puts "/k/a=b.bin" in files[1] and
  // leaves files[0] unset.
  const auto o = parse_options({"--console", "--file", "2=/k/a=b.bin", "--devices", "4", "--seconds", "9"}, error);
  ASSERT_TRUE(o);
  EXPECT_EQ(o->files[1], "/k/a=b.bin");
  EXPECT_FALSE(o->files[0]);
  EXPECT_EQ(o->stop_after_devices, 4);
  EXPECT_EQ(o->stop_after_seconds, 9);
}

TEST(TerminalView, TextBars) {
  ProgressRow row;
  row.row_number = "3";
  row.progress_text = "nand.bin50%";
  row.fraction = 0.5f;
  // The row number is right-aligned in two places. A fraction of 0.5 over a width of 10 draws five
  // '#' and five '.'.
  EXPECT_EQ(text_bar(row, 10), "[ 3] [#####.....] nand.bin50%");
  // Success and failure rows carry a fraction of 100.0, yet the bar still fills exactly its width.
  row.fraction = 100.0f;
  row.progress_text = "成功";
  EXPECT_EQ(text_bar(row, 4), "[ 3] [####] 成功");
}

// Runs the front end with output into a temporary file and returns the text.
class TerminalRun : public ::testing::Test {
 protected:
  testing::FakeConsoleBackend backend;
  std::FILE* out = std::tmpfile();
  // The view writes to the temporary file. Its width of 10 matches the ten '#' of a full bar in
  // the run tests.
  TerminalView view{out, false, 10};
  TerminalOptions options;

  // Slot 0's history gives every job /kit/nand.bin. The board is stored under the name of the
  // default file so that loading succeeds. A poll time of 1 ms keeps the runs short.
  void SetUp() override {
    backend.board.advance_model = 1;
    backend.board.history[0] = {"/kit/nand.bin", "", ""};
    backend.files["6325_default.ini"] = backend.board;
    options.console = true;
    options.poll_ms = 1;
    // With the view as message sink, platform::message_box texts land in the same output as the
    // bars. TearDown removes the sink before it closes the file.
    platform::set_message_sink(&view);
  }
  void TearDown() override {
    platform::set_message_sink(nullptr);
    std::fclose(out);
  }
  std::string output() {
    std::fflush(out);
    std::rewind(out);
    std::string text;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, out)) > 0) text.append(buffer, n);
    return text;
  }
  // A file that --file can open, in the test's temporary directory.
  static std::string readable_file(const std::string& name) {
    const std::string path = ::testing::TempDir() + "terminal_" + name;
    std::ofstream(path, std::ios::binary) << "image";
    return path;
  }
  // Trailing newlines are skipped, so "a\nb\n\n" gives "b".
  static std::string last_line(const std::string& text) {
    const std::size_t end = text.find_last_not_of('\n');
    const std::size_t start = text.rfind('\n', end);
    return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
  }
};

TEST_F(TerminalRun, ProgramsDevicesAndEndsWithTheSummary) {
  for (int port : {0, 1, 2}) backend.plug(port, "dev" + std::to_string(port));
  std::vector<std::string> seen_paths(3);
  // The factory gets the front end's ProgressSink and returns the job body. Here port 1 fails and
  // the other ports pass.
  TerminalFrontEnd front_end(
      backend, view, {},
      [&](ProgressSink& progress) {
        return [&](PortJob& job) {
          seen_paths[static_cast<std::size_t>(job.request.port)] = job.request.file_path[0];
          progress.device_progress(job.request.port, DP_BOOT, 100);
          progress.device_progress(job.request.port, DP_STAGE, 0);
          progress.device_progress(job.request.port, DP_PERCENT, 55);  // not a step of ten: not printed
          const bool ok = job.request.port != 1;
          progress.device_progress(job.request.port, DP_RESET, 0);
          progress.device_progress(job.request.port, ok ? DP_SUCCESS : DP_FAILURE, 0);
          return ok ? 0 : -1;
        };
      },
      [] { return std::string("/logs/2026年12月 log.txt"); });
  // The run ends after three devices and then fills the summary.
  options.stop_after_devices = 3;
  TerminalSummary summary;
  ASSERT_EQ(front_end.run(options, summary), 0);
  print_summary(view, summary);
  EXPECT_EQ(summary.passed, 2);
  EXPECT_EQ(summary.failed, 1);
  EXPECT_EQ(summary.counter, 3u);
  EXPECT_EQ(seen_paths, std::vector<std::string>(3, "/kit/nand.bin"));
  const std::string text = output();
  EXPECT_EQ(last_line(text), "devices: 2 passed, 1 failed");
  // Rows are counted from 1, so port 1's failure shows as "[ 2]".
  EXPECT_NE(text.find("[ 2] [##########] 失败"), std::string::npos);
  EXPECT_NE(text.find("[ 1] [##########] BOOT..Please Waite100%"), std::string::npos);
  EXPECT_EQ(text.find("nand.bin55%"), std::string::npos);
  EXPECT_NE(text.find("log: /logs/2026年12月 log.txt"), std::string::npos);
  EXPECT_NE(text.find("counter: 3"), std::string::npos);
  // The closing sequence of the window ran: board saved, closing line logged.
  EXPECT_GE(backend.saves, 1);
  EXPECT_EQ(backend.log.back(), "Update NUM is 0, someone close the tool of the tarnbeck!");
}

// --file 2 replaces only slot 1; slot 0 keeps the history path. Both slots are enabled for the
// job.
TEST_F(TerminalRun, FileOptionsReplaceTheHistoryAndMessagesBecomeLines) {
  backend.plug(4, "dev4");
  // The run refuses a --file it cannot open, so this test writes a real file.
  const std::string loader = readable_file("loader.bin");
  options.files[1] = loader;
  options.stop_after_devices = 1;
  std::array<std::string, kMaxFiles> paths;
  std::array<std::int32_t, kMaxFiles> enabled{};
  TerminalFrontEnd front_end(backend, view, {}, [&](ProgressSink&) {
    return [&](PortJob& job) {
      paths = job.request.file_path;
      enabled = job.request.file_enabled;
      platform::message_box("USB 0::Please choose one file!", "ERROR");
      return -1;
    };
  }, {});
  TerminalSummary summary;
  ASSERT_EQ(front_end.run(options, summary), 0);
  EXPECT_EQ(paths[0], "/kit/nand.bin");
  EXPECT_EQ(paths[1], loader);
  EXPECT_EQ(enabled, (std::array<std::int32_t, kMaxFiles>{1, 1, 0, 0, 0, 0, 0, 0}));
  // A message box becomes a line of "[title] text".
  EXPECT_NE(output().find("[ERROR] USB 0::Please choose one file!\n"), std::string::npos);
}

// A job's message goes through its port's events: the line names the port
// (counted from 1, as the rows are) and keeps the text as the job gave it.
TEST_F(TerminalRun, AJobsMessageNamesItsPort) {
  backend.plug(2, "dev2");
  options.stop_after_devices = 1;
  std::vector<platform::Answer> answers;
  TerminalFrontEnd front_end(backend, view, {}, [&](ProgressSink& progress) {
    return [&](PortJob& job) {
      PortEvents events;
      events.bind(&progress, job.request.port, {});
      answers.push_back(events.message({"CRC error!", "", platform::Buttons::ok, platform::Icon::none}));
      answers.push_back(events.message({"继续吗?", "ERROR", platform::Buttons::yes_no, platform::Icon::none}));
      return 0;
    };
  }, {});
  TerminalSummary summary;
  ASSERT_EQ(front_end.run(options, summary), 0);
  EXPECT_EQ(answers, (std::vector<platform::Answer>{platform::Answer::ok, platform::Answer::yes}));
  const std::string text = output();
  EXPECT_NE(text.find("[port 3] [message] CRC error!\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[port 3] [ERROR] 继续吗?\n"), std::string::npos) << text;
}

TEST_F(TerminalRun, NoFileMeansNoDeviceIsTakenUp) {
  // Both the board and its stored copy lose slot 0's file, so loading brings back no path.
  backend.board.history[0] = {};
  backend.files["6325_default.ini"] = backend.board;
  backend.plug(0, "dev0");
  int jobs = 0;
  TerminalFrontEnd front_end(backend, view, {}, [&](ProgressSink&) {
    return [&](PortJob&) { return ++jobs, 0; };
  }, {});
  // A stop requested before the run lets it return once it has reported that no slot has a file.
  // The status is still 0.
  front_end.request_stop();
  TerminalSummary summary;
  ASSERT_EQ(front_end.run(options, summary), 0);
  EXPECT_EQ(jobs, 0);
  EXPECT_NE(output().find("no file slot has a file"), std::string::npos);
}

TEST_F(TerminalRun, AFileForASlotTheBoardDoesNotHaveIsRefused) {
  // files[5] is "--file 6", but max_file_count is 3, so the run returns 2 before any job.
  options.files[5] = "/x/res.bin";  // the board has three slots
  TerminalFrontEnd front_end(backend, view, {}, {}, {});
  TerminalSummary summary;
  EXPECT_EQ(front_end.run(options, summary), 2);
  EXPECT_NE(output().find("--file 6: the board setting has 3 file slots"), std::string::npos);
}

// A misconfigured run ends at once with the reason and a non-zero status,
// before any device is taken up.
TEST_F(TerminalRun, BoardThatDoesNotLoadOrFileThatCannotBeReadIsRefusedBeforeAnyDevice) {
  struct Case {
    const char* name;
    std::string board;
    std::optional<std::string> file;
    const char* reason;
  };
  const Case cases[] = {
      {"missing board", "nope.ini", std::nullopt, "the board setting nope.ini does not load: no device is taken up"},
      {"missing file", "", "/nonexistent/nand.bin", "--file 1: cannot open /nonexistent/nand.bin for reading"},
  };
  for (const Case& c : cases) {
    backend.plug(0, "dev0");
    options.board = c.board;
    options.files[0] = c.file;
    int jobs = 0;
    TerminalFrontEnd front_end(backend, view, {}, [&](ProgressSink&) {
      return [&](PortJob&) { return ++jobs, 0; };
    }, {});
    TerminalSummary summary;
    // A board that does not load, or a file that cannot be read, ends the run with status 2 and no
    // job.
    EXPECT_EQ(front_end.run(options, summary), 2) << c.name;
    EXPECT_EQ(jobs, 0) << c.name;
    EXPECT_NE(output().find(c.reason), std::string::npos) << c.name;
  }
  EXPECT_NE(output().find("read ini file :  nope.ini ERROR"), std::string::npos);
}

TEST(TerminalExitStatus, IsNonZeroWhenAnyDeviceFailed) {
  struct Case {
    int passed, failed, status;
  };
  // The status is 1 exactly when at least one device failed; passes alone, or no devices at all,
  // give 0.
  for (const Case c : {Case{0, 0, 0}, Case{5, 0, 0}, Case{5, 1, 1}, Case{0, 2, 1}}) {
    TerminalSummary summary;
    summary.passed = c.passed;
    summary.failed = c.failed;
    EXPECT_EQ(exit_status(summary), c.status) << c.passed << "/" << c.failed;
  }
}

}  // namespace
}  // namespace tarnbeck
