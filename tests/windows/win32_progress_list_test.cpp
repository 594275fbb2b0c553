// The progress list of the Windows window on a real (hidden) list view: its
// columns, rows and texts, and the owner drawing of a row into a memory
// bitmap, also after the operator dragged the progress column to the front.
// Needs a display under Wine (see SetUp).
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "tool/console/core/progress_row.h"
#include "tool/console/window/win32/download_list_ctrl.h"
#include "tool/console/window/win32/wide_text.h"

namespace tarnbeck::win32 {
namespace {

class ProgressListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    parent_ = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 900, 300, nullptr, nullptr, nullptr, nullptr);
    // Wine creates windows only with a display; scripts/windows-screenshot
    // runs these tests under Xvfb, where they must not skip.
    if (!parent_) GTEST_SKIP() << "no window can be created here (no display)";
    HWND list = CreateWindowExW(0, WC_LISTVIEWW, L"", WS_CHILD | LVS_REPORT | LVS_OWNERDRAWFIXED, 0, 0, 880, 250,
                                parent_, nullptr, nullptr, nullptr);
    ASSERT_NE(list, nullptr);
    list_.Attach(list);
    list_.SetupColumns();
    for (int port = 0; port < 8; ++port) {
      rows_[static_cast<std::size_t>(port)].row_number = std::to_string(port + 1);
      rows_[static_cast<std::size_t>(port)].progress_text = "0%";
      list_.AddRow(&rows_[static_cast<std::size_t>(port)]);
    }
  }
  void TearDown() override {
    if (parent_) DestroyWindow(parent_);
  }

  std::string heading(int column) const {
    wchar_t text[64] = {};
    LVCOLUMNW info{};
    info.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    info.pszText = text;
    info.cchTextMax = 64;
    SendMessageW(list_.hwnd(), LVM_GETCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&info));
    return narrow(text);
  }
  int width(int column) const {
    return static_cast<int>(SendMessageW(list_.hwnd(), LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column), 0));
  }
  std::string text(int item, int column) const {
    wchar_t buffer[128] = {};
    LVITEMW info{};
    info.iSubItem = column;
    info.pszText = buffer;
    info.cchTextMax = 128;
    SendMessageW(list_.hwnd(), LVM_GETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&info));
    return narrow(buffer);
  }

  // Draws item `item` as the list would into a 32-bit bitmap of one row.
  std::array<COLORREF, 445> draw_row_line(int item) {
    constexpr int kRowWidth = 445, kRowHeight = 22;
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), kRowWidth, -kRowHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    HDC dc = CreateCompatibleDC(nullptr);
    DWORD* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bitmap);
    DRAWITEMSTRUCT draw{};
    draw.CtlType = ODT_LISTVIEW;
    draw.itemID = static_cast<UINT>(item);
    draw.hwndItem = list_.hwnd();
    draw.hDC = dc;
    draw.rcItem = RECT{0, 0, kRowWidth, kRowHeight};
    list_.DrawItem(draw);
    GdiFlush();
    std::array<COLORREF, kRowWidth> line{};
    const int y = 10;  // the bar's full-colour line
    for (int x = 0; x < kRowWidth; ++x) {
      const DWORD v = bits[y * kRowWidth + x];
      line[static_cast<std::size_t>(x)] = RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
    }
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return line;
  }

  HWND parent_ = nullptr;
  CDownloadListCtrl list_;
  std::array<ProgressRow, 8> rows_{};
};

TEST_F(ProgressListTest, HasTheEightColumnsWithTheirHeadingsAndWidths) {
  const std::array<const char*, 8> headings = {"序号", "NAND ID", "NAND EXT ID", "进   度",
                                               "片数", "块数/坏块", "容量(MB)", "页大小(Byte)"};
  const std::array<int, 8> widths = {45, 0, 0, 400, 0, 0, 0, 0};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(heading(i), headings[static_cast<std::size_t>(i)]) << "column " << i;
    EXPECT_EQ(width(i), widths[static_cast<std::size_t>(i)]) << "column " << i;
    EXPECT_EQ(list_.ColumnOf(headings[static_cast<std::size_t>(i)]), i);
  }
  EXPECT_EQ(list_.ColumnOf("no such heading"), -1);
}

TEST_F(ProgressListTest, RowsKeepTheirRecordsAndRedrawWritesTheirTexts) {
  ASSERT_EQ(list_.ItemCount(), 8);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(list_.RowAt(i), &rows_[static_cast<std::size_t>(i)]);
    EXPECT_EQ(text(i, 0), std::to_string(i + 1));
    EXPECT_EQ(text(i, 3), "0%");
  }
  EXPECT_EQ(list_.RowAt(8), nullptr);
  rows_[2].progress_text = "成功";
  EXPECT_EQ(text(2, 3), "0%");  // the list shows a row's texts once it is redrawn
  list_.RedrawRow(2);
  EXPECT_EQ(text(2, 3), "成功");
  list_.RedrawRow(8);  // no such item: nothing happens
}

TEST_F(ProgressListTest, DrawsTheBarInTheProgressColumnAfterTheNumberColumn) {
  rows_[0].fraction = 0.5f;
  rows_[0].progress_text.clear();  // the centred text would cover the pixels looked at
  list_.RedrawRow(0);
  const auto line = draw_row_line(0);
  EXPECT_EQ(line[44], GetSysColor(COLOR_WINDOW));  // the number cell's background
  EXPECT_EQ(line[45], kBarFilledColour);            // the bar starts with its column
  EXPECT_EQ(line[45 + 199], kBarFilledColour);
  EXPECT_EQ(line[45 + 200], kBarEmptyColour);
  EXPECT_EQ(line[444], kBarEmptyColour);
}

TEST_F(ProgressListTest, FollowsTheColumnOrderTheOperatorDraggedTo) {
  std::array<int, 8> order = {3, 0, 1, 2, 4, 5, 6, 7};
  ASSERT_TRUE(SendMessageW(list_.hwnd(), LVM_SETCOLUMNORDERARRAY, 8, reinterpret_cast<LPARAM>(order.data())));
  rows_[1].fraction = 100.0f;
  rows_[1].progress_text.clear();
  list_.RedrawRow(1);
  const auto line = draw_row_line(1);
  EXPECT_EQ(line[0], kBarFilledColour);
  EXPECT_EQ(line[399], kBarFilledColour);
  EXPECT_EQ(line[400], GetSysColor(COLOR_WINDOW));
}

}  // namespace
}  // namespace tarnbeck::win32
