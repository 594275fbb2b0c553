// The Windows main window opened with --board and --file: the real dialog
// runs modally over an in-memory board setting, and what it shows is read
// back from its controls through window messages, as a station's automation
// would read it. Needs a display under Wine (see SetUp).
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

#include "tests/support/captured_messages.h"
#include "tests/support/scratch_directory.h"
#include "tests/tool/console/fake_console_backend.h"
#include "tool/console/core/job_runner.h"
#include "tool/console/window/win32/control_ids.h"
#include "tool/console/window/win32/dialog_controls.h"
#include "tool/console/window/win32/tarnbeck_tool_dlg.h"
#include "tool/console/window/win32/wide_text.h"

namespace tarnbeck::win32 {
namespace {

struct ShownSlot {
  std::string label;
  bool ticked = false;
  std::string file;  // the drop-down list's selected entry
};

struct ShownWindow {
  bool seen = false;
  std::string caption;
  std::string board;
  std::array<ShownSlot, kMaxFiles> slots;
};

std::string selected_entry(HWND list) {
  const LRESULT at = SendMessageW(list, CB_GETCURSEL, 0, 0);
  if (at == CB_ERR) return {};
  const LRESULT length = SendMessageW(list, CB_GETLBTEXTLEN, static_cast<WPARAM>(at), 0);
  if (length == CB_ERR) return {};
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  SendMessageW(list, CB_GETLBTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(length));
  return narrow(text);
}

ShownWindow read_window(HWND dialog) {
  ShownWindow shown;
  shown.seen = true;
  shown.caption = window_text_utf8(dialog);
  shown.board = selected_entry(GetDlgItem(dialog, kIdBoardList));
  for (int i = 0; i < kMaxFiles; ++i) {
    ShownSlot& slot = shown.slots[static_cast<std::size_t>(i)];
    HWND check = GetDlgItem(dialog, kIdSlotCheck + i);
    slot.label = window_text_utf8(check);
    slot.ticked = SendMessageW(check, BM_GETCHECK, 0, 0) == BST_CHECKED;
    slot.file = selected_entry(GetDlgItem(dialog, kIdSlotList + i));
  }
  return shown;
}

// The main window is a dialog of this thread whose caption starts "Morvane".
BOOL CALLBACK match_main_window(HWND hwnd, LPARAM found) {
  wchar_t class_name[16] = {};
  GetClassNameW(hwnd, class_name, 16);
  if (std::wstring(class_name) == kDialogClass && window_text_utf8(hwnd).rfind("Morvane", 0) == 0) {
    *reinterpret_cast<HWND*>(found) = hwnd;
    return FALSE;
  }
  return TRUE;
}

// A thread timer's procedure runs inside the dialog's own message loop: once
// the window has initialised, it reads the controls and closes the window.
ShownWindow* g_reading = nullptr;

void CALLBACK read_and_close(HWND, UINT, UINT_PTR timer, DWORD) {
  HWND dialog = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), match_main_window, reinterpret_cast<LPARAM>(&dialog));
  if (!dialog || !g_reading) return;
  KillTimer(nullptr, timer);
  *g_reading = read_window(dialog);
  EndDialog(dialog, IDCANCEL);
}

// The board list selects the board the window opened on, as the tool file's
// list does.
class ListingBackend : public testing::FakeConsoleBackend {
 public:
  int list_boards(const std::string& current, BoardList& out) override {
    const int result = FakeConsoleBackend::list_boards(current, out);
    for (std::size_t i = 0; i < out.entries.size(); ++i) {
      if (out.entries[i] == current) out.selected = static_cast<int>(i);
    }
    return result;
  }
};

class WindowStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Wine creates windows only with a display; scripts/windows-screenshot
    // runs these tests under Xvfb, where they must not skip.
    HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    if (!probe) GTEST_SKIP() << "no window can be created here (no display)";
    DestroyWindow(probe);
    for (const char* name : {"boot.img", "system.img", "data.img"}) {
      test_support::write_bytes(scratch / name, name);
    }
    backend.board.history[0] = {"/kit/nand.bin", "", ""};
    backend.files["6325_default.ini"] = backend.board;
    testing::FakeBoard line = backend.board;
    line.max_file_count = 3;
    line.file_names = {"boot.img", "system.img", "data.img"};
    line.history = {};
    backend.files["line_b.ini"] = line;
    backend.list = {{"6325_default.ini", "line_b.ini"}, 0};
  }

  // The image file `name` in the scratch folder, named as the window names a
  // file it takes from the folder of slot 1's file.
  std::string image(const char* name) const { return scratch.path().string() + "/" + name; }

  void use_mode(const char* board, bool normal) { backend.files[board].advance_model = normal ? 1 : 0; }

  ShownWindow open(const WindowStart& start) {
    ShownWindow shown;
    g_reading = &shown;
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, read_and_close);
    CTarnbeckToolDlg dlg(backend, jobs);
    dlg.DoModal(start);
    KillTimer(nullptr, timer);
    g_reading = nullptr;
    return shown;
  }

  test_support::ScratchDirectory scratch;
  ListingBackend backend;
  JobRunner jobs{{}, {}};
  test_support::CapturedMessages messages;
};

// In normal mode slot 1's file brings the other files of its folder, all
// ticked, as a browse of slot 1 does.
TEST_F(WindowStartTest, NormalModeShowsTheStartBoardWithTheFolderOfSlotOnesFileTicked) {
  use_mode("line_b.ini", true);
  WindowStart start;
  start.board = "line_b.ini";
  start.files[0] = image("boot.img");
  const ShownWindow shown = open(start);
  ASSERT_TRUE(shown.seen);
  EXPECT_EQ(shown.caption, "Morvane生产烧录器 (Version 2.73.6.b)");
  EXPECT_EQ(shown.board, "line_b.ini");
  const std::array<const char*, 3> names = {"boot.img", "system.img", "data.img"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(shown.slots[i].label, names[i]) << i;
    EXPECT_TRUE(shown.slots[i].ticked) << i;
    EXPECT_EQ(shown.slots[i].file, image(names[i])) << i;
  }
  EXPECT_EQ(shown.slots[3].label, "not used");
  EXPECT_FALSE(shown.slots[3].ticked);
  EXPECT_TRUE(messages.boxes().empty());
}

// In advanced mode each file is its own slot's choice; the others stay as
// the board left them, unticked.
TEST_F(WindowStartTest, AdvancedModeTicksOnlyTheSlotsGivenAFile) {
  use_mode("line_b.ini", false);
  WindowStart start;
  start.board = "line_b.ini";
  start.files[2] = image("data.img");
  const ShownWindow shown = open(start);
  ASSERT_TRUE(shown.seen);
  EXPECT_EQ(shown.board, "line_b.ini");
  EXPECT_FALSE(shown.slots[0].ticked);
  EXPECT_FALSE(shown.slots[1].ticked);
  EXPECT_TRUE(shown.slots[2].ticked);
  EXPECT_EQ(shown.slots[2].file, image("data.img"));
  EXPECT_TRUE(messages.boxes().empty());
}

// Without a start the window opens as it always did: the tool file's last
// board, its newest files shown, nothing ticked.
TEST_F(WindowStartTest, WithoutAStartOpensOnTheLastBoardWithNothingTicked) {
  const ShownWindow shown = open({});
  ASSERT_TRUE(shown.seen);
  EXPECT_EQ(shown.board, "6325_default.ini");
  EXPECT_EQ(shown.slots[0].label, "nand.bin");
  EXPECT_EQ(shown.slots[0].file, "/kit/nand.bin");
  for (const ShownSlot& slot : shown.slots) EXPECT_FALSE(slot.ticked) << slot.label;
}

}  // namespace
}  // namespace tarnbeck::win32
