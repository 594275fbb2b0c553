#pragma once
// CDownloadListCtrl: the progress list of the main window, one row per port.
// Each row shows the port's number and a wide progress cell: a shaded bar
// whose filled part grows with the job's progress, with the job's text
// centred on it.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tool/console/core/progress_row.h"
#include "tool/console/window/win32/owner_drawn_list.h"
#include "tool/console/window/win32/progress_bar_painter.h"

namespace tarnbeck::win32 {

class CDownloadListCtrl : public RUzazArerOrav {
 public:
  // Once, from window initialisation: the list's name, extended styles,
  // tooltip delays and its eight columns.
  void SetupColumns();
  // Adds a row as the last item and writes its column texts.
  void AddRow(ProgressRow* row);
  // Writes all eight column texts of the item from its row and invalidates
  // the item with background erase.
  void RedrawRow(int index);
  ProgressRow* RowAt(int index) const;
  // The column index of a heading, or -1.
  int ColumnOf(const std::string& heading) const;

 protected:
  void DrawItemCells(HDC dc, int index, const RECT& row, bool selected) override;

 private:
  void WriteColumnTexts(int index, const ProgressRow* row);

  ProgressBarPainter bar_;
  std::vector<std::unique_ptr<CtrlItem_Struct>> items_;
  std::map<const ProgressRow*, CtrlItem_Struct*> by_row_;
  std::map<std::string, int> columns_;
};

}  // namespace tarnbeck::win32
