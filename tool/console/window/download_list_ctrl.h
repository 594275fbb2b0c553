#pragma once
// CDownloadListCtrl: the progress list of the main window, one row per port,
// whose progress cell is a shaded bar with the job's text centred on it.

#include <map>
#include <memory>
#include <vector>

#include "tool/console/window/owner_drawn_list.h"
#include "tool/console/window/progress_bar_painter.h"

namespace tarnbeck {

class CDownloadListCtrl : public RUzazArerOrav {
  Q_OBJECT
 public:
  explicit CDownloadListCtrl(QWidget* parent = nullptr);

  // Names the list, sets its styles and creates the columns (once).
  void SetupColumns();
  // Wraps the row in a new item at the end of the list.
  void AddRow(ProgressRow* row);
  // Writes the item's column texts from its row and repaints it.
  void RedrawRow(int index);
  // The row of the item at `index`, or nullptr.
  ProgressRow* RowAt(int index) const;
  // The column index of a heading, -1 when there is none.
  int ColumnOf(const QString& heading) const;

  // Tall enough for the heading and every row, so that the window's natural
  // size shows all eight ports without scrolling.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void DrawItemCells(QPainter& painter, int index, const QRect& row_rect,
                     const QStyleOptionViewItem& option) const override;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  int HeightOfAllRows() const;
  void WriteColumnTexts(QTreeWidgetItem* item, const ProgressRow* row);
  CtrlItem_Struct* ItemStruct(int index) const;

  std::vector<std::unique_ptr<CtrlItem_Struct>> items_;
  std::map<const ProgressRow*, CtrlItem_Struct*> by_row_;
  std::map<QString, int> columns_;
  mutable ProgressBarPainter bar_;
};

}  // namespace tarnbeck
