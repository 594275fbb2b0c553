/*
 * Wraps a report-style list view whose rows its owner paints. The code asks the control for item
 * count, column count, item data and cell texts by message. DrawItem handles each WM_DRAWITEM: it
 * paints background, selection and focus into a memory bitmap, has the virtual DrawItemCells paint
 * the cells there, then copies the row to the screen in one BitBlt. The base DrawItemCells places
 * each cell with ColumnRect and draws its text with DrawCellText. OnItemChanged redraws an item
 * together with its neighbours.
 */
#include "tool/console/window/win32/owner_drawn_list.h"

#include <commctrl.h>

#include <iterator>

namespace tarnbeck::win32 {

int RUzazArerOrav::ItemCount() const { return static_cast<int>(SendMessageW(list_, LVM_GETITEMCOUNT, 0, 0)); }

int RUzazArerOrav::ColumnCount() const {
  HWND header = reinterpret_cast<HWND>(SendMessageW(list_, LVM_GETHEADER, 0, 0));
  // A list without a header counts as having zero columns.
  return header ? static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
}

CtrlItem_Struct* RUzazArerOrav::ItemStruct(int index) const {
  // An out-of-range index or a failed LVM_GETITEMW gives nullptr; otherwise the item's lParam is
  // read as its record pointer.
  if (index < 0 || index >= ItemCount()) return nullptr;
  LVITEMW item{};
  item.mask = LVIF_PARAM;
  item.iItem = index;
  if (!SendMessageW(list_, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return nullptr;
  return reinterpret_cast<CtrlItem_Struct*>(item.lParam);
}

std::wstring RUzazArerOrav::ItemText(int index, int column) const {
  // The control cuts text longer than 511 characters to fit this zero-filled buffer, so the result
  // always ends with a null.
  wchar_t buffer[512] = {};
  LVITEMW item{};
  item.iSubItem = column;
  item.pszText = buffer;
  item.cchTextMax = static_cast<int>(std::size(buffer));
  SendMessageW(list_, LVM_GETITEMTEXTW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
  return buffer;
}

void RUzazArerOrav::OnItemChanged(int index) {
  // With 8 items, index 0 redraws items 0–1, index 3 redraws 2–4 and index 7 redraws 6–7.
  const int first = index > 0 ? index - 1 : index;
  const int last = index < ItemCount() - 1 ? index + 1 : index;
  SendMessageW(list_, LVM_REDRAWITEMS, static_cast<WPARAM>(first), static_cast<LPARAM>(last));
}

RECT RUzazArerOrav::ColumnRect(int column, const RECT& row) const {
  const int count = ColumnCount();
  std::vector<int> order(static_cast<std::size_t>(count));
  // Widths are summed in display order. For example, with order {1,0,2} and widths 50, 80, 100 for
  // columns 0, 1, 2, column 0 spans left+80 to left+130.
  if (count == 0 ||
      !SendMessageW(list_, LVM_GETCOLUMNORDERARRAY, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(order.data()))) {
    return {};
  }
  int x = row.left;
  for (int logical : order) {
    const int width = static_cast<int>(SendMessageW(list_, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(logical), 0));
    if (logical == column) return RECT{x, row.top, x + width, row.bottom};
    x += width;
  }
  return {};
}

void RUzazArerOrav::DrawCellText(HDC dc, const RECT& cell, const std::wstring& text, int column,
                                 bool selected) const {
  // A cell of zero or negative width draws nothing, and that includes the empty rectangle
  // ColumnRect gives for a column it cannot place.
  if (cell.right <= cell.left) return;
  LVCOLUMNW info{};
  info.mask = LVCF_FMT;
  SendMessageW(list_, LVM_GETCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&info));
  UINT align = DT_LEFT;
  if ((info.fmt & LVCFMT_JUSTIFYMASK) == LVCFMT_CENTER) align = DT_CENTER;
  if ((info.fmt & LVCFMT_JUSTIFYMASK) == LVCFMT_RIGHT) align = DT_RIGHT;
  SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  SetBkMode(dc, TRANSPARENT);
  // The text is inset 3 pixels on each side, kept to one line and ended with an ellipsis when too
  // long. DT_NOPREFIX shows "&" literally.
  RECT inner{cell.left + 3, cell.top, cell.right - 3, cell.bottom};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &inner,
            align | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
}

void RUzazArerOrav::DrawItemCells(HDC dc, int index, const RECT& row, bool selected) {
  for (int column = 0; column < ColumnCount(); ++column) {
    DrawCellText(dc, ColumnRect(column, row), ItemText(index, column), column, selected);
  }
}

void RUzazArerOrav::DrawItem(const DRAWITEMSTRUCT& item) {
  const RECT& screen = item.rcItem;
  const int width = screen.right - screen.left;
  const int height = screen.bottom - screen.top;
  // An itemID of -1 means there is no item to draw.
  if (width <= 0 || height <= 0 || item.itemID == static_cast<UINT>(-1)) return;

  HDC buffer = CreateCompatibleDC(item.hDC);
  HBITMAP bitmap = CreateCompatibleBitmap(item.hDC, width, height);
  HGDIOBJ old_bitmap = SelectObject(buffer, bitmap);
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(list_, WM_GETFONT, 0, 0));
  HGDIOBJ old_font = font ? SelectObject(buffer, font) : nullptr;

  const bool selected = (item.itemState & ODS_SELECTED) != 0;
  const bool focused = (item.itemState & ODS_FOCUS) != 0;
  const bool list_has_focus = GetFocus() == list_;
  int background = COLOR_WINDOW;
  // A selected row uses the highlight colour only while the list has focus; otherwise it takes the
  // button face. Unselected rows use the window colour.
  if (selected) background = list_has_focus ? COLOR_HIGHLIGHT : COLOR_BTNFACE;
  const RECT local{0, 0, width, height};
  FillRect(buffer, &local, GetSysColorBrush(background));
  if (focused && list_has_focus) DrawFocusRect(buffer, &local);

  // Cells are laid out from the row's left edge, which the list already
  // moved left by its horizontal scroll position.
  DrawItemCells(buffer, static_cast<int>(item.itemID), local, selected && list_has_focus);
  // The whole row reaches the screen in a single copy, so it is never seen half painted.
  BitBlt(item.hDC, screen.left, screen.top, width, height, buffer, 0, 0, SRCCOPY);

  // The original objects go back into the DC before deletion, because a bitmap still selected into
  // a DC cannot be deleted.
  if (old_font) SelectObject(buffer, old_font);
  SelectObject(buffer, old_bitmap);
  DeleteObject(bitmap);
  DeleteDC(buffer);
}

}  // namespace tarnbeck::win32
