#pragma once
// RUzazArerOrav: a report-style list view drawn by its owner. It keeps one
// record per item (CtrlItem_Struct, stored as the item's data), paints each
// row's background, selection and focus into an off-screen buffer and lets a
// subclass paint the cells, then copies the row to the screen.

#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tool/console/core/progress_row.h"

namespace tarnbeck::win32 {

struct CtrlItem_Struct {
  int type = 1;
  ProgressRow* row = nullptr;
  HBITMAP bitmap = nullptr;  // the base list's picture slot (unused by the progress list)
};

class RUzazArerOrav {
 public:
  virtual ~RUzazArerOrav() = default;

  // Takes over a list view created by the dialog (report style, owner drawn).
  void Attach(HWND list) { list_ = list; }
  HWND hwnd() const { return list_; }

  // WM_DRAWITEM of the list, forwarded by its parent.
  void DrawItem(const DRAWITEMSTRUCT& item);
  // An item changed, was inserted or deleted: redraw it and its neighbours.
  void OnItemChanged(int index);

  int ItemCount() const;
  CtrlItem_Struct* ItemStruct(int index) const;

 protected:
  // The cell texts of one item; the base draws every visible cell as text.
  virtual void DrawItemCells(HDC dc, int index, const RECT& row, bool selected);
  // The rectangle of column `column` in the row (header display order, as the
  // operator may have dragged the headers), or an empty one.
  RECT ColumnRect(int column, const RECT& row) const;
  void DrawCellText(HDC dc, const RECT& cell, const std::wstring& text, int column, bool selected) const;
  std::wstring ItemText(int index, int column) const;
  int ColumnCount() const;

  HWND list_ = nullptr;
};

}  // namespace tarnbeck::win32
