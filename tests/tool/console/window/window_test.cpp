// The main window driven the way an operator drives it (offscreen), and a
// picture of it with rows in several states.

#include "tool/console/window/tarnbeck_tool_dlg.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "tests/support/captured_messages.h"
#include "tests/support/scratch_directory.h"
#include "tests/tool/console/fake_console_backend.h"
#include "tests/tool/console/window/qt_test_app.h"
#include "tool/console/core/job_runner.h"
#include "tool/console/window/download_list_ctrl.h"
#include "tool/device/progress.h"
#include "wire/ports.h"

namespace tarnbeck {
namespace {

// Members are destroyed in reverse declaration order, so the dialog goes before the backend and
// the job runner it was constructed with.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Widgets cannot be made before a QApplication exists.
    testing::qt_app();
    backend.board.storage_media = 1;
    backend.board.programme_count = 12;
    // Slot 0's remembered path gives it the file name nand.bin, which the slot checkbox shows and
    // which the normal-mode browse check compares against.
    backend.board.history[0] = {"/kit/nand.bin", "", ""};
    backend.files["6325_default.ini"] = backend.board;
    // The two board files become the two entries of boardList.
    backend.list = {{"6325_default.ini", "line_b.ini"}, 0};
    dlg = std::make_unique<CTarnbeckToolDlg>(backend, jobs);
    dlg->initialise(false);
  }
  // Looks a widget up by object name. EXPECT rather than ASSERT is used because gtest's ASSERT
  // cannot appear in a function that returns a value; a missing widget is logged by name.
  template <typename W>
  W* find(const char* name) {
    W* w = dlg->findChild<W*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
  }

  testing::FakeConsoleBackend backend;
  JobRunner jobs{{}, {}};
  // Collects the texts and boxes the window raises, so tests read them instead of showing dialogs;
  // answer_with sets the reply given to questions.
  test_support::CapturedMessages messages;
  std::unique_ptr<CTarnbeckToolDlg> dlg;
};

// Each field follows the fake board from SetUp. The counter shows programme_count 12. mediaList
// shows storage_media 1 as "SD/MMC CARD". Slot 0 shows only the file name of /kit/nand.bin. Slot 5
// has no file and reads "not used".
TEST_F(WindowTest, ShowsTheBoardSetting) {
  EXPECT_EQ(dlg->windowTitle(), QString::fromUtf8("Morvane生产烧录器 (Version 2.73.6.b)"));
  EXPECT_EQ(find<QCheckBox>("slotCheck0")->text(), "nand.bin");
  EXPECT_EQ(find<QCheckBox>("slotCheck5")->text(), "not used");
  EXPECT_EQ(find<QComboBox>("cpuList")->currentText(), "Qv6325");
  EXPECT_EQ(find<QComboBox>("mediaList")->currentText(), "SD/MMC CARD");
  EXPECT_EQ(find<QCheckBox>("formatBox")->text(), QString::fromUtf8("烧录前强制开卡"));
  EXPECT_EQ(find<QLineEdit>("counterField")->text(), "12");
  EXPECT_EQ(find<QComboBox>("boardList")->count(), 2);
  EXPECT_EQ(find<QComboBox>("slotList0")->currentText(), "/kit/nand.bin");
  CDownloadListCtrl& list = dlg->progress_list();
  EXPECT_EQ(list.topLevelItemCount(), wire::kPortCount);
  EXPECT_EQ(list.ColumnOf(QString::fromUtf8("进   度")), 3);
  // Row numbers are 1-based text: row index 7 shows "8", and index 8 lies past the last port's
  // row.
  EXPECT_EQ(list.RowAt(7)->row_number, "8");
  EXPECT_EQ(list.RowAt(8), nullptr);
}

TEST_F(WindowTest, ModeButtonSwitchesModes) {
  QPushButton* mode = find<QPushButton>("modeButton");
  EXPECT_EQ(mode->text(), QString::fromUtf8("高级模式>>"));
  EXPECT_FALSE(find<QCheckBox>("slotCheck0")->isEnabled());
  // The lock tick is driven by hand. Until it runs, slot controls stay disabled, and after it the
  // enabled set depends on the mode.
  dlg->OnLockTimer();
  EXPECT_TRUE(find<QCheckBox>("slotCheck0")->isEnabled());
  EXPECT_FALSE(find<QCheckBox>("slotCheck1")->isEnabled());
  QTest::mouseClick(mode, Qt::LeftButton);
  EXPECT_EQ(mode->text(), QString::fromUtf8("普通模式>>"));
  // After the click advance_model is 0, and the enabled slots change: slot 2 becomes enabled while
  // slot 3 stays disabled.
  EXPECT_EQ(backend.board.advance_model, 0);
  EXPECT_TRUE(find<QCheckBox>("slotCheck2")->isEnabled());
  EXPECT_FALSE(find<QCheckBox>("slotCheck3")->isEnabled());
}

TEST_F(WindowTest, NormalModeBrowseRefusesAnotherFileName) {
  // The chooser is replaced so no file dialog opens and the "chosen" file is fixed.
  dlg->set_file_chooser([](QWidget*) { return QString("/kit/loader.bin"); });
  QTest::mouseClick(find<QPushButton>("slotBrowse0"), Qt::LeftButton);  // disabled until the lock tick
  EXPECT_TRUE(messages.texts().empty());
  dlg->OnLockTimer();
  // The chosen name differs from slot 0's nand.bin, so the choice is refused. The slot stays
  // unticked and keeps its earlier path.
  QTest::mouseClick(find<QPushButton>("slotBrowse0"), Qt::LeftButton);
  ASSERT_EQ(messages.boxes().size(), 1u);
  EXPECT_EQ(messages.boxes()[0].text, "Please choose nand.bin !");
  EXPECT_EQ(messages.boxes()[0].caption, "ERROR");
  EXPECT_FALSE(find<QCheckBox>("slotCheck0")->isChecked());
  EXPECT_EQ(find<QComboBox>("slotList0")->currentText(), "/kit/nand.bin");
}

TEST_F(WindowTest, CpuSelectionOutOfRange) {
  // Index -1 reaches the CPU handler as an out-of-range choice. The error text is shown and
  // cpu_type stays 2.
  find<QComboBox>("cpuList")->setCurrentIndex(-1);
  EXPECT_EQ(messages.texts(), (std::vector<std::string>{"CPU 类型出错"}));
  EXPECT_EQ(dlg->model().cpu_type(), 2);
}

TEST_F(WindowTest, CounterReset) {
  QTest::mouseClick(find<QPushButton>("clearButton"), Qt::LeftButton);
  // The reset first asks with OK/Cancel buttons. With the fixture's default answer it goes
  // through, clearing both the field and the saved board file.
  EXPECT_EQ(messages.boxes().at(0).buttons, platform::Buttons::ok_cancel);
  EXPECT_EQ(find<QLineEdit>("counterField")->text(), "0");
  EXPECT_EQ(backend.files["6325_default.ini"].programme_count, 0);
}

TEST_F(WindowTest, BusyPortLocksTheSetting) {
  dlg->model().slot(0).ticked = true;
  // A ticked slot plus a plugged device on port 0 gives the dispatch tick a job to start. Starting
  // it also raises the counter from 12 to 13.
  backend.plug(0, "dev0");
  dlg->OnDispatchTimer();
  dlg->OnLockTimer();
  // While the port is busy the lock tick disables every control that changes the board setting.
  for (const char* name : {"modeButton", "clearButton", "cpuList", "boardList", "mediaList", "serialButton",
                           "debugButton", "logButton", "formatBox", "slotCheck0", "slotBrowse0"}) {
    EXPECT_FALSE(dlg->findChild<QWidget*>(name)->isEnabled()) << name;
  }
  EXPECT_EQ(find<QLineEdit>("counterField")->text(), "13");
  // The job must finish before the unplug, so the next dispatch and lock ticks see an idle port
  // and enable the controls again.
  jobs.wait_all();
  backend.unplug(0);
  dlg->OnDispatchTimer();
  dlg->OnLockTimer();
  EXPECT_TRUE(find<QPushButton>("modeButton")->isEnabled());
  EXPECT_FALSE(find<QCheckBox>("forceEraseBox")->isEnabled());
}

TEST_F(WindowTest, ClosingAsksFirst) {
  messages.answer_with(platform::Answer::no);
  dlg->show();
  // With the answer set to no, neither Escape nor Return may close the window.
  QTest::keyClick(dlg.get(), Qt::Key_Escape);
  EXPECT_TRUE(dlg->isVisible());
  QTest::keyClick(dlg.get(), Qt::Key_Return);
  EXPECT_TRUE(dlg->isVisible());
  messages.answer_with(platform::Answer::yes);
  dlg->close();
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_EQ(messages.texts().size(), 2u);  // the question, asked twice
  // Closing writes a log line that carries the counter value, here still 12.
  EXPECT_EQ(backend.log.front(), "Update NUM is 12, someone close the tool of the tarnbeck!");
}

// The operator sees every port's row as the window opens, without scrolling
// and without enlarging the window.
TEST_F(WindowTest, AllEightRowsAreVisibleAtTheDefaultSize) {
  dlg->show();
  // Geometry is only final once the window is exposed; measuring before that could read sizes from
  // before layout.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
  SCOPED_TRACE("window " + std::to_string(dlg->width()) + "x" + std::to_string(dlg->height()));
  CDownloadListCtrl& list = dlg->progress_list();
  ASSERT_EQ(list.topLevelItemCount(), wire::kPortCount);
  const QRect shown = list.viewport()->rect();
  for (int port = 0; port < wire::kPortCount; ++port) {
    const QRect row = list.visualItemRect(list.topLevelItem(port));
    // Each port's row must have a non-empty rectangle that lies wholly inside the list's viewport,
    // so no row is cut off or needs scrolling.
    EXPECT_FALSE(row.isEmpty()) << "port " << port + 1;
    EXPECT_TRUE(shown.contains(row)) << "port " << port + 1 << " row " << row.top() << ".." << row.bottom()
                                     << " beyond the list's " << shown.height() << " pixels";
  }
}

// --board and --file open the window as if the operator had chosen the files:
// in normal mode slot 1's file brings the others of its folder, all ticked.
TEST_F(WindowTest, OpensOnTheStartBoardWithItsFilesChosen) {
  const test_support::ScratchDirectory scratch;
  const std::filesystem::path folder = scratch.path();
  // Each temporary stream writes the file's name as its content and closes at the end of the
  // statement, so both files exist before the window looks for them.
  for (const char* name : {"boot.img", "system.img"}) std::ofstream(folder / name) << name;
  testing::FakeBoard line = backend.board;
  line.max_file_count = 2;
  line.advance_model = 1;  // normal mode
  line.file_names = {"boot.img", "system.img"};
  // With the history cleared, the ticked paths can only come from the start options and the folder
  // of slot 0's file.
  line.history = {};
  backend.files["line_b.ini"] = line;
  WindowStart start;
  start.board = "line_b.ini";
  start.files[0] = (folder / "boot.img").string();
  // A second dialog is needed because the fixture's dialog was already initialised on the default
  // board.
  auto opened = std::make_unique<CTarnbeckToolDlg>(backend, jobs);
  opened->initialise(false, start);
  EXPECT_EQ(opened->model().board_name(), "line_b.ini");
  for (int slot = 0; slot < 2; ++slot) {
    EXPECT_TRUE(opened->model().slot(slot).ticked) << slot;
    EXPECT_EQ(opened->model().slot(slot).path, (folder / line.file_names[static_cast<std::size_t>(slot)]).string())
        << slot;
  }
  EXPECT_TRUE(messages.boxes().empty());
}

TEST_F(WindowTest, PictureWithRowsInSeveralStates) {
  dlg->OnLockTimer();
  // One list of (code, value) progress events per port, applied in order. Port 6 gets none and
  // keeps its initial row.
  const std::vector<std::vector<std::pair<int, int>>> states = {
      {{DP_BOOT, 0}},
      {{DP_BOOT, 50}},
      {{DP_BOOT, 100}, {DP_RESET, 0}, {DP_STAGE, 0}, {DP_PERCENT, 37}},
      {{DP_STAGE, 1}, {DP_PERCENT, 100}},
      {{DP_RESET, 0}, {DP_SUCCESS, 100}},
      {{DP_RESET, 0}, {DP_FAILURE, 0}},
      {},
      {{DP_STAGE, 2}, {DP_PERCENT, 81}},
  };
  for (int port = 0; port < wire::kPortCount; ++port) {
    for (auto [code, value] : states[static_cast<std::size_t>(port)]) dlg->OnDeviceProgress(port, code, value);
  }
  dlg->resize(980, 660);
  dlg->show();
  // Lets the shown window lay out and paint before its row text is read and the picture grabbed.
  QApplication::processEvents();
  // Stage 0 at 37 percent shows as slot 0's file name followed by the percent.
  EXPECT_EQ(dlg->progress_list().RowAt(2)->progress_text, "nand.bin37%");
  const std::filesystem::path out = std::filesystem::path(TARNBECK_SCREENSHOT_DIR) / "main_window.png";
  // Saving an image does not create missing folders, so the screenshot directory is made first.
  std::filesystem::create_directories(out.parent_path());
  ASSERT_TRUE(dlg->grab().save(QString::fromStdString(out.string())));
}

}  // namespace
}  // namespace tarnbeck
