#pragma once
// RUzazArerOrav: a report-style list whose items are painted by the list
// itself. It keeps one CtrlItem_Struct per item, paints each row's background
// (selected, focused or plain) into an off-screen buffer of the row, lets the
// derived list paint its cells on top, and copies the row to the screen.

#include <QTreeWidget>
#include <map>
#include <memory>
#include <vector>

#include "tool/console/core/progress_row.h"

namespace tarnbeck {

struct CtrlItem_Struct {
  int type = 1;
  ProgressRow* row = nullptr;
  QPixmap* bitmap = nullptr;  // not used by the progress list
};

class RUzazArerOrav : public QTreeWidget {
  Q_OBJECT
 public:
  explicit RUzazArerOrav(QWidget* parent = nullptr);

  // Redraws an item and its neighbours after it changed, was inserted or
  // deleted: from the item before it (when there is one) to the item after it
  // (when it is not the last).
  void OnItemChanged(int index);

 protected:
  // Paints the cells of item `index` onto the row buffer; `row_rect` is the
  // row's rectangle in buffer coordinates. The default writes every visible
  // column's text.
  virtual void DrawItemCells(QPainter& painter, int index, const QRect& row_rect,
                             const QStyleOptionViewItem& option) const;
  void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  // The left edge and width of a column, adding up the widths of the header
  // items in display order.
  QRect ColumnRect(int column, const QRect& row_rect) const;
  void DrawCellText(QPainter& painter, const QRect& cell, const QString& text, int column, bool selected,
                    const QStyleOptionViewItem& option) const;
};

}  // namespace tarnbeck
