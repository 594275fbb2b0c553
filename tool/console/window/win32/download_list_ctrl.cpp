/*
 * Drives the progress list view. SetupColumns inserts the columns and maps each heading to its
 * index. AddRow ties a ProgressRow to a list item through an owned CtrlItem_Struct stored in the
 * item's lParam and writes the item's texts. RedrawRow rewrites those texts from the row and
 * invalidates the item. DrawItemCells paints each cell, using bar_ for the progress column.
 * SetupColumns has to run before AddRow, since each row's texts are written column by column.
 */
#include "tool/console/window/win32/download_list_ctrl.h"

#include <commctrl.h>

#include "tool/console/window/win32/wide_text.h"

namespace tarnbeck::win32 {
namespace {

struct Column {
  const char* heading;
  int format;
  int width;
};

// Columns of width 0 are present but not visible.
constexpr Column kColumns[kColumnCount] = {
    {"序号", LVCFMT_LEFT, 45},       {"NAND ID", LVCFMT_LEFT, 0},      {"NAND EXT ID", LVCFMT_LEFT, 0},
    {"进   度", LVCFMT_CENTER, 400}, {"片数", LVCFMT_LEFT, 0},         {"块数/坏块", LVCFMT_LEFT, 0},
    {"容量(MB)", LVCFMT_LEFT, 0},    {"页大小(Byte)", LVCFMT_LEFT, 0},
};

// These values are in milliseconds and are passed to the tooltip control as its auto-pop and
// initial delays.
constexpr int kToolTipAutoPopMs = 20000;
constexpr int kToolTipInitialMs = 32000;

}  // namespace

void CDownloadListCtrl::SetupColumns() {
  SetWindowTextW(list_, L"DownloadListCtrl");
  // The mask and the value name the same bits, so only these two extended styles are switched on.
  SendMessageW(list_, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP,
               LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP);
  if (HWND tips = reinterpret_cast<HWND>(SendMessageW(list_, LVM_GETTOOLTIPS, 0, 0))) {
    SendMessageW(tips, TTM_SETDELAYTIME, TTDT_AUTOPOP, kToolTipAutoPopMs);
    SendMessageW(tips, TTM_SETDELAYTIME, TTDT_INITIAL, kToolTipInitialMs);
  }
  for (int i = 0; i < kColumnCount; ++i) {
    std::wstring heading = widen(kColumns[i].heading);
    LVCOLUMNW column{};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    column.fmt = kColumns[i].format;
    column.cx = kColumns[i].width;
    column.pszText = heading.data();
    column.iSubItem = i;
    SendMessageW(list_, LVM_INSERTCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&column));
    // ColumnOf looks up this map and gives -1 for a heading it does not know.
    columns_[kColumns[i].heading] = i;
  }
}

int CDownloadListCtrl::ColumnOf(const std::string& heading) const {
  const auto it = columns_.find(heading);
  return it == columns_.end() ? -1 : it->second;
}

void CDownloadListCtrl::AddRow(ProgressRow* row) {
  // items_ owns the item data, so the pointer kept in lParam stays valid as long as this object
  // holds it.
  auto data = std::make_unique<CtrlItem_Struct>();
  data->row = row;
  CtrlItem_Struct* raw = data.get();
  items_.push_back(std::move(data));
  // Adding the same row twice replaces its by_row_ entry with the newer item.
  by_row_[row] = raw;
  LVITEMW item{};
  item.mask = LVIF_PARAM | LVIF_TEXT;
  // Appends the item after all existing ones.
  item.iItem = ItemCount();
  item.pszText = const_cast<wchar_t*>(L"");
  item.lParam = reinterpret_cast<LPARAM>(raw);
  const int index = static_cast<int>(SendMessageW(list_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
  // If the insert fails, the item data is still kept but no texts are written.
  if (index >= 0) WriteColumnTexts(index, row);
}

ProgressRow* CDownloadListCtrl::RowAt(int index) const {
  const CtrlItem_Struct* data = ItemStruct(index);
  return data ? data->row : nullptr;
}

void CDownloadListCtrl::WriteColumnTexts(int index, const ProgressRow* row) {
  for (int column = 0; column < kColumnCount; ++column) {
    // A null row blanks every column.
    std::wstring text = row ? widen(column_text(*row, column)) : std::wstring();
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = text.data();
    SendMessageW(list_, LVM_SETITEMTEXTW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
  }
}

void CDownloadListCtrl::RedrawRow(int index) {
  // An out-of-range index is ignored.
  if (index < 0 || index >= ItemCount()) return;
  WriteColumnTexts(index, RowAt(index));
  RECT rect{};
  // LVM_GETITEMRECT reads rect.left as the portion wanted; LVIR_BOUNDS asks for the whole item.
  rect.left = LVIR_BOUNDS;
  if (SendMessageW(list_, LVM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&rect))) {
    InvalidateRect(list_, &rect, TRUE);
  }
}

void CDownloadListCtrl::DrawItemCells(HDC dc, int index, const RECT& row_rect, bool selected) {
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(list_, WM_GETFONT, 0, 0));
  for (int column = 0; column < ColumnCount(); ++column) {
    const RECT cell = ColumnRect(column, row_rect);
    if (column != kProgressColumn) {
      DrawCellText(dc, cell, ItemText(index, column), column, selected);
      continue;
    }
    const ProgressRow* row = RowAt(index);
    // A missing row paints an empty bar at fraction 0.
    bar_.paint(dc, cell, row ? row->fraction : 0.0f, ItemText(index, column), font);
  }
}

}  // namespace tarnbeck::win32
