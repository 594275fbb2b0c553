// The main window's rules that are not drawing: board setting in the
// controls, modes, browse, file check, history, selections, counter, closing.

#include "tool/console/core/console_model.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "tests/support/captured_messages.h"
#include "tests/tool/console/fake_console_backend.h"
#include "tool/console/core/job_runner.h"
#include "tool/config/file_slots.h"

namespace tarnbeck {
namespace {

namespace fs = std::filesystem;

// Fixture pairing a fake backend and a JobRunner with a ConsoleModel built on demand; messages
// captures every box for the whole test.
class ConsoleModelTest : public ::testing::Test {
 protected:
  testing::FakeConsoleBackend backend;
  JobRunner jobs{{}, {}};
  test_support::CapturedMessages messages;
  fs::path dir;

  void SetUp() override {
    // A temporary directory per process and per test, with a kit folder inside, keeps the files
    // made by touch apart between tests.
    dir = fs::path(::testing::TempDir()) / ("console_model_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "kit");
    // Slot 0's history has an empty middle entry and slot 1 only one entry; the default board in
    // files is stored after these are set, so loading it gives these histories.
    backend.board.history[0] = {"/old/nand.bin", "", "/older/nand.bin"};
    backend.board.history[1] = {"/old/loader.bin", "", ""};
    backend.files["6325_default.ini"] = backend.board;
  }
  void TearDown() override { fs::remove_all(dir); }

  // Creates a one-byte file in the kit folder and returns its full path.
  std::string touch(const std::string& name) {
    const fs::path p = dir / "kit" / name;
    std::ofstream(p) << "x";
    return p.string();
  }
  // The trailing '/' lets kit() + name equal the paths the model composes from slot 0's folder.
  std::string kit() const { return (dir / "kit").string() + "/"; }

  std::optional<ConsoleModel> model_;
  // emplace replaces any earlier model, so a loop can start a fresh model for each case.
  ConsoleModel& started() {
    model_.emplace(backend, jobs);
    model_->initialise();
    return *model_;
  }
};

TEST_F(ConsoleModelTest, InitialisationLoadsTheBoardIntoTheControls) {
  backend.list = {{"6325_default.ini", "mine.ini"}, 0};
  backend.board.programme_count = 41;
  backend.files["6325_default.ini"] = backend.board;
  ConsoleModel& model = started();
  // The title joins a fixed prefix with the tool version read through the backend.
  EXPECT_EQ(model.title(), "Morvane生产烧录器 (Version 2.73.6.b)");
  EXPECT_EQ(backend.calls.front(), "scan");
  EXPECT_EQ(backend.calls.back(), "card library");
  EXPECT_EQ(model.counter(), 41u);
  EXPECT_EQ(model.cpu_index(), 2);
  EXPECT_EQ(model.slot(0).label, "nand.bin");
  // Slot 3 lies beyond the board's files, so it is labelled "not used".
  EXPECT_EQ(model.slot(3).label, "not used");
  // The empty middle history entry is left out of the list, and the path is the first entry.
  EXPECT_EQ(model.slot(0).entries, (std::vector<std::string>{"/old/nand.bin", "/older/nand.bin"}));
  EXPECT_EQ(model.slot(0).path, "/old/nand.bin");
  EXPECT_EQ(model.format_box().text, "烧录后格式化");
  EXPECT_TRUE(model.format_box().visible);
  EXPECT_EQ(model.mode_button_text(), std::string("高级模式>>"));
  EXPECT_EQ(model.board_list().entries.size(), 2u);
  EXPECT_TRUE(messages.texts().empty());
}

// The tool file's texts are cut at 127 bytes of the code page, between two
// characters: a Chinese board name must never lose half a character.
TEST_F(ConsoleModelTest, LongTextsAreCutBetweenCharacters) {
  std::string long_chinese;
  for (int i = 0; i < 70; ++i) long_chinese += "产";  // 2 bytes each in the code page, 3 in UTF-8
  struct Case {
    const char* name;
    std::string text;
    std::string kept;
  };
  // Worked numbers: 70 characters are 140 code-page bytes; 63 fill 126 and a 64th would need 128,
  // past 127. In the mixed case one ASCII byte plus 63 characters make exactly 127.
  const Case cases[] = {
      {"Chinese: 63 characters fill 126 bytes", long_chinese, long_chinese.substr(0, 63 * 3)},
      {"ASCII: 127 bytes", std::string(130, 'v'), std::string(127, 'v')},
      {"mixed: one ASCII byte then 63 characters", "v" + long_chinese, "v" + long_chinese.substr(0, 63 * 3)},
      {"short text unchanged", "产线A.ini", "产线A.ini"},
  };
  for (const Case& c : cases) {
    backend.version = c.text;
    backend.board_name = c.text;
    // The board is stored under the cut name, so board_loaded is only true if the model loads the
    // board by that cut name.
    backend.files[c.kept] = backend.board;
    ConsoleModel& model = started();
    EXPECT_EQ(model.title(), "Morvane生产烧录器 " + c.kept) << c.name;
    EXPECT_EQ(model.board_name(), c.kept) << c.name;
    EXPECT_TRUE(model.board_loaded()) << c.name;
  }
}

TEST_F(ConsoleModelTest, BoardValuesOutsideTheirRanges) {
  struct Case {
    const char* name;
    int cpu_type, storage_media, system_used;
    int cpu_index;
    const char* box_text;
    bool box_visible;
  };
  // cpu 7 lies outside the list and selects index 0; a NAND board with system_used 1 hides the
  // box; media 2 is treated as a card and shows the open-card text.
  for (const Case& c : {Case{"cpu_7", 7, 0, 0, 0, "烧录后格式化", true}, Case{"nand_system_1", 1, 0, 1, 1, "烧录后格式化", false},
                        Case{"media_2_is_card", 4, 2, 1, 4, "烧录前强制开卡", true}}) {
    SCOPED_TRACE(c.name);
    backend.board.cpu_type = c.cpu_type;
    backend.board.storage_media = c.storage_media;
    backend.board.system_used = c.system_used;
    backend.files["6325_default.ini"] = backend.board;
    ConsoleModel& model = started();
    EXPECT_EQ(model.cpu_index(), c.cpu_index);
    EXPECT_EQ(model.cpu_type(), c.cpu_index);
    EXPECT_EQ(model.format_box().text, c.box_text);
    EXPECT_EQ(model.format_box().visible, c.box_visible);
  }
}

TEST_F(ConsoleModelTest, AFailedLoadIsReportedAndWorkGoesOn) {
  // The board name is not among the backend's files, so the load fails with one box, yet the slots
  // still get their labels.
  backend.board_name = "gone.ini";
  ConsoleModel& model = started();
  EXPECT_EQ(messages.texts(), (std::vector<std::string>{"read ini file :  gone.ini ERROR"}));
  EXPECT_EQ(model.slot(0).label, "nand.bin");
  EXPECT_FALSE(model.board_loaded());
}

TEST_F(ConsoleModelTest, NormalModeBrowseWantsSlotZerosFileName) {
  ConsoleModel& model = started();
  // In normal mode the first browse must pick a file named nand.bin; any other file gives an error
  // box and leaves the slot, its tick and its history unchanged.
  model.browse(0, touch("loader.bin"));
  EXPECT_EQ(messages.boxes().at(0).text, "Please choose nand.bin !");
  EXPECT_EQ(messages.boxes().at(0).caption, "ERROR");
  EXPECT_EQ(model.slot(0).path, "/old/nand.bin");
  EXPECT_FALSE(model.slot(0).ticked);
  EXPECT_EQ(backend.board.history[0][0], "/old/nand.bin");
}

TEST_F(ConsoleModelTest, NormalModeBrowseFillsTheOtherSlotsFromTheFolder) {
  ConsoleModel& model = started();
  const std::string nand = touch("nand.bin");
  touch("loader.bin");
  // def_boot.bin is missing: a warning, slot 0 keeps the new path, and the other slots stay
  // unticked and unfilled.
  model.browse(0, nand);
  EXPECT_EQ(model.slot(2).path, "");
  EXPECT_EQ(messages.boxes().at(0).text, "Your choiced file def_boot.bin did not exist !");
  EXPECT_EQ(messages.boxes().at(0).caption, "Warring");
  EXPECT_EQ(model.slot(0).path, nand);  // slot 0 was taken before the check
  EXPECT_FALSE(model.slot(1).ticked);

  touch("def_boot.bin");
  model.browse(0, nand);
  EXPECT_EQ(messages.boxes().size(), 1u);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(model.slot(i).ticked);
  EXPECT_EQ(model.slot(2).path, kit() + "def_boot.bin");
  EXPECT_EQ(backend.board.history[1], (FileHistory{kit() + "loader.bin", "/old/loader.bin", ""}));
  // Each browse pushes its path on top and drops the last entry, even a repeat, so two browses
  // leave nand twice; slot 1 was only filled by the second browse, so it shifted once.
  EXPECT_EQ(backend.board.history[0], (FileHistory{nand, nand, "/old/nand.bin"}));
}

TEST_F(ConsoleModelTest, AdvancedBrowseTakesAnyFile) {
  ConsoleModel& model = started();
  // From normal to advanced mode, where browse takes any path with no name check.
  model.toggle_mode();
  model.browse(0, "/any/where.img");
  EXPECT_TRUE(messages.texts().empty());
  EXPECT_EQ(model.slot(0).path, "/any/where.img");
  EXPECT_EQ(model.slot(0).entries.front(), "/any/where.img");
  EXPECT_TRUE(model.slot(0).ticked);
}

TEST_F(ConsoleModelTest, AStartFileForASlotTheBoardDoesNotUseIsLeftOut) {
  backend.board.advance_model = 0;  // advanced mode: each slot takes its own file
  backend.files["6325_default.ini"] = backend.board;
  WindowStart start;
  start.files[1] = "/any/loader.bin";
  start.files[5] = "/any/extra.bin";  // the board has 3 files
  model_.emplace(backend, jobs);
  // open_on is used here instead of initialise; slot 5 lies beyond the board's three files, so its
  // start file is dropped without a box and never reaches the history.
  model_->open_on(start);
  EXPECT_TRUE(model_->slot(1).ticked);
  EXPECT_FALSE(model_->slot(5).ticked);
  EXPECT_EQ(model_->slot(5).path, "");
  EXPECT_EQ(backend.board.history[5][0], "");
  EXPECT_TRUE(messages.texts().empty());
}

TEST_F(ConsoleModelTest, FileCheckOnTicking) {
  ConsoleModel& model = started();
  model.toggle_mode();  // advanced
  // Ticking a slot with no file shows a box but leaves the tick on.
  model.set_ticked(1, true);
  EXPECT_EQ(messages.texts(), (std::vector<std::string>{"Your choiced file did not exist ~_~ !"}));
  EXPECT_TRUE(model.slot(1).ticked);
  EXPECT_EQ(model.slot(1).path, "");

  model.browse(1, touch("loader.bin"));
  model.set_ticked(1, false);
  // With an existing file, ticking again shows no further box.
  model.set_ticked(1, true);
  EXPECT_EQ(messages.texts().size(), 1u);
  EXPECT_EQ(model.slot(1).path, kit() + "loader.bin");
}

TEST_F(ConsoleModelTest, NormalModeFileCheckUsesSlotZerosFolder) {
  const std::string nand = touch("nand.bin");
  touch("loader.bin");
  backend.board.history[0] = {nand, "", ""};
  backend.files["6325_default.ini"] = backend.board;
  ConsoleModel& model = started();
  // In normal mode ticking slot 0 checks the other files in slot 0's folder; this box ends with
  // "!!", unlike browse's single "!", and the other slots stay unticked until all files exist.
  model.set_ticked(0, true);
  EXPECT_EQ(messages.texts(), (std::vector<std::string>{"Your choiced file def_boot.bin did not exist !!"}));
  EXPECT_FALSE(model.slot(1).ticked);
  touch("def_boot.bin");
  model.set_ticked(0, true);
  EXPECT_EQ(messages.texts().size(), 1u);
  EXPECT_TRUE(model.slot(2).ticked);
  EXPECT_EQ(model.slot(1).path, kit() + "loader.bin");
}

TEST_F(ConsoleModelTest, HistorySelectionMovesTheEntryToTheTop) {
  backend.board.history[1] = {"/a/loader.bin", "/b/loader.bin", "/c/loader.bin"};
  backend.files["6325_default.ini"] = backend.board;
  ConsoleModel& model = started();
  model.toggle_mode();
  // Slot 1 has no empty entries, so list index 2 is history entry 2; it moves to the top, the
  // others shift down, and the list selection resets to 0.
  model.select_history(1, 2);
  EXPECT_EQ(backend.board.history[1], (FileHistory{"/c/loader.bin", "/a/loader.bin", "/b/loader.bin"}));
  EXPECT_EQ(model.slot(1).path, "/c/loader.bin");
  EXPECT_EQ(model.slot(1).selected, 0);
  EXPECT_TRUE(model.slot(1).ticked);
  // Slot 0's list skips the empty middle entry: list entry 1 is history entry 2.
  model.select_history(0, 1);
  EXPECT_EQ(backend.board.history[0], (FileHistory{"/older/nand.bin", "/old/nand.bin", ""}));
}

TEST_F(ConsoleModelTest, ModeButtonFlipsAndClearsTicks) {
  ConsoleModel& model = started();
  model.slot(0).ticked = true;
  // advance_model 0 is advanced mode and 1 is normal; every switch clears the ticks. Advanced mode
  // enables only the board's three file slots, normal mode none, and lock_tick then enables slot 0
  // alone.
  model.toggle_mode();
  EXPECT_EQ(backend.board.advance_model, 0);
  EXPECT_EQ(model.mode_button_text(), std::string("普通模式>>"));
  EXPECT_FALSE(model.slot(0).ticked);
  for (int i = 0; i < kMaxFiles; ++i) EXPECT_EQ(model.slot(i).enabled, i < 3) << i;
  model.toggle_mode();
  EXPECT_EQ(backend.board.advance_model, 1);
  for (int i = 0; i < kMaxFiles; ++i) EXPECT_FALSE(model.slot(i).enabled) << i;
  model.lock_tick();
  EXPECT_TRUE(model.slot(0).enabled);
  EXPECT_FALSE(model.slot(1).enabled);
}

TEST_F(ConsoleModelTest, CpuSelection) {
  // Fields not named here keep the fake board's defaults.
  backend.files["6430(B)_default.ini"] = testing::FakeBoard{.cpu_type = 4, .programme_count = 7};
  backend.list = {{"6430(B)_default.ini"}, 0};
  ConsoleModel& model = started();
  // Each of -1, 6 and 9 is refused with its own box and the type stays 2.
  for (int bad : {-1, 6, 9}) model.select_cpu(bad);
  EXPECT_EQ(messages.texts(), std::vector<std::string>(3, "CPU 类型出错"));
  EXPECT_EQ(model.cpu_type(), 2);

  backend.calls.clear();
  // Choosing the board's own type only passes the type on: no save, load or list.
  model.select_cpu(2);  // the board's own type
  EXPECT_EQ(backend.calls, (std::vector<std::string>{"cpu 2"}));
  backend.calls.clear();

  // A new type saves the current board, loads that type's default board, and lists boards last.
  model.select_cpu(4);
  EXPECT_EQ(backend.calls.at(0), "cpu 4");
  EXPECT_EQ(backend.calls.at(1), "save 6325_default.ini");
  EXPECT_EQ(backend.calls.at(2), "load 6430(B)_default.ini");
  EXPECT_EQ(backend.calls.back(), "list 6430(B)_default.ini");
  EXPECT_EQ(model.cpu_type(), 4);
  EXPECT_EQ(model.counter(), 7u);
  EXPECT_EQ(model.board_name(), "6430(B)_default.ini");
}

TEST_F(ConsoleModelTest, BoardSelection) {
  backend.files["mine.ini"] = testing::FakeBoard{.cpu_type = 2, .storage_media = 1};
  ConsoleModel& model = started();
  backend.calls.clear();
  // An empty name and the current board's name both do nothing at all.
  for (const char* same : {"", "6325_default.ini"}) model.select_board(same);
  EXPECT_TRUE(backend.calls.empty());
  model.select_board("mine.ini");
  // A new board saves the old one, loads the new one, then passes on its CPU type and its storage
  // medium.
  EXPECT_EQ(backend.calls, (std::vector<std::string>{"save 6325_default.ini", "load mine.ini", "cpu 2", "ddr 1"}));
  EXPECT_EQ(model.storage_media_index(), 1);
  model.select_board("missing.ini");
  EXPECT_EQ(messages.texts(), (std::vector<std::string>{"read ini file :  missing.ini ERROR"}));
}

TEST_F(ConsoleModelTest, StorageMediumAndFormatBox) {
  backend.board.system_used = 1;
  backend.board.format = true;
  backend.files["6325_default.ini"] = backend.board;
  ConsoleModel& model = started();
  EXPECT_FALSE(model.format_box().visible);
  // Choosing a medium neither saves nor unticks format; set_format saves once, writing both the
  // new format and the medium chosen before it.
  model.select_storage_media(1);
  EXPECT_EQ(model.format_box().text, "烧录前强制开卡");
  EXPECT_TRUE(model.format_box().visible && model.format_box().checked);
  EXPECT_EQ(backend.saves, 0);
  model.set_format(false);
  EXPECT_EQ(backend.saves, 1);
  EXPECT_FALSE(backend.files["6325_default.ini"].format);
  EXPECT_EQ(backend.files["6325_default.ini"].storage_media, 1);
}

TEST_F(ConsoleModelTest, CounterReset) {
  backend.board.programme_count = 23;
  backend.files["6325_default.ini"] = backend.board;
  ConsoleModel& model = started();
  // Cancel leaves the counter and saves nothing; ok zeroes it, saves, and logs the old value.
  messages.answer_with(platform::Answer::cancel);
  model.reset_counter();
  EXPECT_EQ(model.counter(), 23u);
  EXPECT_EQ(backend.saves, 0);
  messages.answer_with(platform::Answer::ok);
  model.reset_counter();
  EXPECT_EQ(messages.boxes().at(0).text, " 是否要清零计数器？");
  EXPECT_EQ(messages.boxes().at(0).caption, "Clear");
  EXPECT_EQ(model.counter(), 0u);
  EXPECT_EQ(backend.files["6325_default.ini"].programme_count, 0);
  EXPECT_EQ(backend.log, (std::vector<std::string>{"Update NUM is 23, someone clear to 0!"}));
}

TEST_F(ConsoleModelTest, ClosingSequence) {
  backend.board.programme_count = 5;
  backend.board.format = true;
  backend.files["6325_default.ini"] = backend.board;
  ConsoleModel& model = started();
  messages.answer_with(platform::Answer::no);
  // Answering no refuses the close and saves nothing.
  EXPECT_FALSE(model.request_close());
  EXPECT_EQ(backend.saves, 0);
  // The dispatcher's counter ahead of the saved count adds the second log line and the final box
  // on close.
  model.dispatcher().set_counter(6);  // a number handed out but never used up
  messages.answer_with(platform::Answer::yes);
  EXPECT_TRUE(model.request_close());
  EXPECT_EQ(backend.saves, 1);
  EXPECT_EQ(backend.log, (std::vector<std::string>{"Update NUM is 5, someone close the tool of the tarnbeck!",
                                                   "ERROR: Update m_Counter is 6, have not writer SN !!!!"}));
  const auto boxes = messages.boxes();
  EXPECT_EQ(boxes.at(0).text, "你确定要关闭烧录工具吗？");
  EXPECT_EQ(boxes.at(0).buttons, platform::Buttons::yes_no);
  EXPECT_EQ(boxes.back().text, "USB TOOL HAVE UNUSED CID AT OPEN CARD");
}

TEST_F(ConsoleModelTest, DispatchHandsTheWindowsSlotsToTheJobs) {
  ConsoleModel& model = started();
  model.toggle_mode();
  model.browse(1, "/x/loader.bin");
  model.slot(1).ticked = true;
  backend.board.format = true;
  // The job request is built at dispatch from the slots' ticks and paths and from the board as it
  // is then, so the format set after start is carried.
  model.dispatch_tick();
  const JobRequest& setup = jobs.request(0);
  EXPECT_EQ(setup.file_enabled[1], 1);
  EXPECT_EQ(setup.file_enabled[0], 0);
  EXPECT_EQ(setup.file_path[1], "/x/loader.bin");
  EXPECT_TRUE(setup.format_after);
  EXPECT_EQ(setup.cpu_type, 2);
}

TEST_F(ConsoleModelTest, StageLabelsComeFromTheBoard) {
  ConsoleModel& model = started();
  // On row 2, the call with 4 returns false; the call with 5 and 40 returns true and sets the
  // row's text to the file label followed by the percentage.
  EXPECT_FALSE(model.progress(2, 4, 1));
  EXPECT_TRUE(model.progress(2, 5, 40));
  EXPECT_EQ(model.rows().row(2).progress_text, "loader.bin40%");
}

}  // namespace
}  // namespace tarnbeck
