// The console over the tool's real configuration files and production log,
// on a copy of the staged factory kit.

#include "tool/console/wiring/tool_backend.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/paths.h"
#include "tests/support/captured_messages.h"
#include "tests/support/scratch_directory.h"
#include "tool/config/board_settings.h"
#include "tool/console/core/console_model.h"
#include "tool/console/core/job_runner.h"
#include "tool/jobs/station/production_log.h"

namespace tarnbeck {
namespace {

namespace fs = std::filesystem;

// Device slots with no device in any of them, so the backend never sees a plugged port.
class NoDevices final : public DeviceSlots {
 public:
  void update_slots() override {}
  SlotView slot(int) const override { return {}; }
};

class ToolBackendTest : public ::testing::Test {
 protected:
  // The folder name carries the process id, so separate runs of the executable each get their own
  // folder. It is declared before log and backend, which are built from it.
  fs::path dir = fs::path(::testing::TempDir()) / ("console_backend_" + std::to_string(::getpid()));
  NoDevices slots;
  int scans = 0;
  ProductionLog log{dir};
  // The scan callback only counts calls, so a test can check how often the backend asked for a
  // device scan.
  ToolBackend backend{slots, [this] { ++scans; }, log, dir};
  JobRunner jobs{{}, {}};
  test_support::CapturedMessages messages{platform::Answer::ok};

  void SetUp() override {
    const char* bin = std::getenv("TARNBECK_BIN_DIR");
    // The environment variable is only checked for presence here.
    ASSERT_NE(bin, nullptr);
    // Anything left from an earlier run with the same folder name is removed before the kit is
    // copied in.
    fs::remove_all(dir);
    fs::create_directories(dir);
    test_support::copy_staged_kit(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  // Joins every .txt file in the folder, read in binary so bytes are kept as written. The order is
  // whatever the directory iteration gives, so tests only search the result.
  std::string read_log() {
    std::string all;
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (entry.path().extension() != ".txt") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream s;
      s << in.rdbuf();
      all += s.str();
    }
    return all;
  }
};

TEST_F(ToolBackendTest, TheWindowStartsOnTheLastBoardAndSavesWhatItChanges) {
  ConsoleModel model(backend, jobs);
  model.initialise();
  // Initialising performs exactly one device scan and raises no messages.
  EXPECT_EQ(scans, 1);
  EXPECT_TRUE(messages.texts().empty());
  EXPECT_EQ(model.title(), "Morvane生产烧录器 (Version 2.73.6.b)");
  EXPECT_EQ(model.board_name(), "6325_default.ini");
  EXPECT_EQ(model.cpu_index(), 2);
  EXPECT_EQ(backend.selected_ddr_type(), 2);
  EXPECT_EQ(model.slot_count(), 7);
  ASSERT_FALSE(model.board_list().entries.empty());
  EXPECT_EQ(model.board_list().entries.front(), "6325_default.ini");

  // set_format is saved at once, while toggle_mode is not: the file still holds advance_model 1
  // until the close saves 0.
  model.set_format(true);
  model.toggle_mode();
  BoardSettings saved;
  ASSERT_EQ(load_board(dir, "6325_default.ini", saved), 0);
  EXPECT_EQ(saved.format, 1);
  EXPECT_EQ(saved.advance_model, 1);  // the mode is written by the next save
  model.browse(1, "/lines/a/loader.bin");
  messages.answer_with(platform::Answer::yes);
  // Closing with a yes answer returns true and saves the board, including the slot 1 path chosen
  // by browse.
  ASSERT_TRUE(model.request_close());
  ASSERT_EQ(load_board(dir, "6325_default.ini", saved), 0);
  EXPECT_EQ(saved.advance_model, 0);
  EXPECT_EQ(saved.history[1][0], "/lines/a/loader.bin");
  EXPECT_NE(read_log().find("Update NUM is 0, someone close the tool of the tarnbeck!"), std::string::npos);
}

TEST_F(ToolBackendTest, CpuChangeLoadsThatTypesDefaultBoard) {
  ConsoleModel model(backend, jobs);
  model.initialise();
  // Choosing CPU type 4 switches the window to that type's default board and selects the type in
  // the backend.
  model.select_cpu(4);
  EXPECT_TRUE(messages.texts().empty());
  EXPECT_EQ(model.board_name(), "6430(B)_default.ini");
  EXPECT_EQ(backend.board().snapshot().board_file, "6430(B)_default.ini");
  EXPECT_EQ(model.cpu_type(), 4);
  EXPECT_EQ(backend.selected_cpu_type(), 4);
  // A board name with no file behind it raises a read error naming the file.
  model.select_board("missing.ini");
  EXPECT_EQ(messages.texts(), (std::vector<std::string>{"read ini file :  missing.ini ERROR"}));
}

TEST_F(ToolBackendTest, CounterResetIsLoggedAndSaved) {
  ConsoleModel model(backend, jobs);
  model.initialise();
  // Two counted programmings take the counter to 2. The reset then logs that value and saves 0.
  ASSERT_EQ(backend.board().count_and_save(), 0);
  ASSERT_EQ(backend.board().count_and_save(), 0);
  model.reset_counter();
  BoardSettings saved;
  ASSERT_EQ(load_board(dir, "6325_default.ini", saved), 0);
  EXPECT_EQ(saved.programme_count, 0);
  EXPECT_NE(read_log().find("Update NUM is 2, someone clear to 0!"), std::string::npos);
}

}  // namespace
}  // namespace tarnbeck
