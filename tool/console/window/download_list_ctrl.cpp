/*
 * Builds the main window's progress list on top of the owner-drawn list. Columns come from
 * kColumns, and each item is tied to a ProgressRow through a CtrlItem_Struct that items_ owns and
 * whose address sits in the item's data. Cell texts come from column_text. The progress column is
 * painted by ProgressBarPainter with the row's fraction, and the size hints follow the height of
 * all rows.
 */
#include "tool/console/window/download_list_ctrl.h"

#include <QEvent>
#include <QHeaderView>
#include <QPainter>

namespace tarnbeck {
namespace {

struct Column {
  const char* heading;
  Qt::AlignmentFlag alignment;
  int width;
};

// Columns of width 0 are present but not visible.
constexpr Column kColumns[kColumnCount] = {
    {"序号", Qt::AlignLeft, 45},       {"NAND ID", Qt::AlignLeft, 0},      {"NAND EXT ID", Qt::AlignLeft, 0},
    {"进   度", Qt::AlignHCenter, 400}, {"片数", Qt::AlignLeft, 0},         {"块数/坏块", Qt::AlignLeft, 0},
    {"容量(MB)", Qt::AlignLeft, 0},    {"页大小(Byte)", Qt::AlignLeft, 0},
};

// The role under which each item stores its CtrlItem_Struct address as a quintptr.
constexpr int kItemDataRole = Qt::UserRole + 1;

}  // namespace

CDownloadListCtrl::CDownloadListCtrl(QWidget* parent) : RUzazArerOrav(parent) {}

void CDownloadListCtrl::SetupColumns() {
  setObjectName("DownloadListCtrl");
  setSelectionBehavior(QAbstractItemView::SelectRows);  // full-row select
  header()->setSectionsMovable(true);                    // header drag and drop
  // The list offers no item tips, so it shows no tooltips at all.
  setColumnCount(kColumnCount);
  QTreeWidgetItem* head = headerItem();
  for (int i = 0; i < kColumnCount; ++i) {
    const QString heading = QString::fromUtf8(kColumns[i].heading);
    head->setText(i, heading);
    head->setTextAlignment(i, kColumns[i].alignment);
    header()->resizeSection(i, kColumns[i].width);
    // Maps each heading to its logical column index. With duplicate headings the last would win,
    // but the headings in kColumns all differ.
    columns_[heading] = i;
  }
}

int CDownloadListCtrl::HeightOfAllRows() const {
  const int rows = topLevelItemCount();
  // Rows have uniform height, so the first row stands for all of them. An empty list uses the font
  // height.
  const int row_height = rows > 0 ? indexRowSizeHint(indexFromItem(topLevelItem(0))) : fontMetrics().height();
  // With a 24 px heading, 8 rows of 20 px and a 1 px frame, the result is 24 + 160 + 2 = 186.
  const int heading = header()->isHidden() ? 0 : header()->sizeHint().height();
  // The visible columns (445 pixels) fit the window's width, so no
  // horizontal scroll bar takes a row's place.
  return heading + rows * row_height + 2 * frameWidth();
}

QSize CDownloadListCtrl::sizeHint() const {
  QSize size = RUzazArerOrav::sizeHint();
  // Only the height is replaced; the width comes from the base.
  size.setHeight(HeightOfAllRows());
  return size;
}

QSize CDownloadListCtrl::minimumSizeHint() const {
  QSize size = RUzazArerOrav::minimumSizeHint();
  size.setHeight(HeightOfAllRows());
  return size;
}

void CDownloadListCtrl::changeEvent(QEvent* event) {
  // The base handles the event first, so the new font is in place when the geometry is recomputed.
  RUzazArerOrav::changeEvent(event);
  // A new list font changes the rows' height, and with it the list's.
  if (event->type() == QEvent::FontChange) updateGeometry();
}

int CDownloadListCtrl::ColumnOf(const QString& heading) const {
  const auto it = columns_.find(heading);
  return it == columns_.end() ? -1 : it->second;
}

void CDownloadListCtrl::AddRow(ProgressRow* row) {
  // unique_ptr keeps each struct's address stable when items_ grows, since the item data and
  // by_row_ hold raw pointers to it.
  auto data = std::make_unique<CtrlItem_Struct>();
  data->row = row;
  CtrlItem_Struct* raw = data.get();
  items_.push_back(std::move(data));
  // Adding the same row twice overwrites this entry, while the first struct stays in items_.
  by_row_[row] = raw;
  auto* item = new QTreeWidgetItem;
  item->setData(0, kItemDataRole, QVariant::fromValue(reinterpret_cast<quintptr>(raw)));
  addTopLevelItem(item);
  WriteColumnTexts(item, row);
  // The size hint grows with each row, so updateGeometry lets the layout resize the list.
  OnItemChanged(topLevelItemCount() - 1);
  updateGeometry();
}

CtrlItem_Struct* CDownloadListCtrl::ItemStruct(int index) const {
  const QTreeWidgetItem* item = topLevelItem(index);
  if (!item) return nullptr;
  // Returns nullptr for an index out of range.
  return reinterpret_cast<CtrlItem_Struct*>(item->data(0, kItemDataRole).value<quintptr>());
}

ProgressRow* CDownloadListCtrl::RowAt(int index) const {
  const CtrlItem_Struct* data = ItemStruct(index);
  return data ? data->row : nullptr;
}

void CDownloadListCtrl::WriteColumnTexts(QTreeWidgetItem* item, const ProgressRow* row) {
  for (int column = 0; column < kColumnCount; ++column) {
    // A null row leaves every cell empty.
    item->setText(column, row ? QString::fromStdString(column_text(*row, column)) : QString());
  }
}

void CDownloadListCtrl::RedrawRow(int index) {
  QTreeWidgetItem* item = topLevelItem(index);
  if (!item) return;
  WriteColumnTexts(item, RowAt(index));
  // Only this item's rectangle is repainted.
  viewport()->update(visualItemRect(item));
}

void CDownloadListCtrl::DrawItemCells(QPainter& painter, int index, const QRect& row_rect,
                                      const QStyleOptionViewItem& option) const {
  const QTreeWidgetItem* item = topLevelItem(index);
  if (!item) return;
  const bool selected = item->isSelected();
  for (int column = 0; column < columnCount(); ++column) {
    const QRect cell = ColumnRect(column, row_rect);
    // Hidden columns of width 0 reach DrawCellText, which skips them.
    if (column != kProgressColumn) {
      DrawCellText(painter, cell, item->text(column), column, selected, option);
      continue;
    }
    const ProgressRow* row = RowAt(index);
    // With no row, the bar is drawn empty at 0. The text on the bar is the progress column's own
    // text.
    bar_.paint(painter, cell, row ? row->fraction : 0.0f, item->text(column), painter.font());
  }
}

}  // namespace tarnbeck
