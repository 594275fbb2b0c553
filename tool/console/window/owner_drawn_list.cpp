/*
 * Makes a QTreeWidget behave as a flat report list whose rows it paints itself. drawRow paints
 * each row's background and focus frame into a pixmap, lets the virtual DrawItemCells paint the
 * cells on it, and then copies the pixmap to the screen. ColumnRect places a logical column by
 * walking the header in display order, which follows moved and hidden sections and horizontal
 * scrolling.
 */
#include "tool/console/window/owner_drawn_list.h"

#include <QHeaderView>
#include <QPainter>
#include <QPixmap>

namespace tarnbeck {

RUzazArerOrav::RUzazArerOrav(QWidget* parent) : QTreeWidget(parent) {
  setRootIsDecorated(false);
  setUniformRowHeights(true);
  setItemsExpandable(false);
  // A minimum of 0 lets columns be sized to width 0 and so be present but unseen.
  header()->setMinimumSectionSize(0);
  // No stretching, so each column keeps exactly the width it was given.
  header()->setStretchLastSection(false);
}

void RUzazArerOrav::OnItemChanged(int index) {
  // For three items, index 0 redraws items 0 and 1, and index 2 redraws items 1 and 2.
  const int first = index > 0 ? index - 1 : index;
  const int last = index < topLevelItemCount() - 1 ? index + 1 : index;
  for (int i = first; i <= last; ++i) {
    if (QTreeWidgetItem* item = topLevelItem(i)) viewport()->update(visualItemRect(item));
  }
}

QRect RUzazArerOrav::ColumnRect(int column, const QRect& row_rect) const {
  const QHeaderView* h = header();
  // Subtracting the header offset shifts the cells when the list is scrolled sideways.
  int x = row_rect.left() - h->offset();
  for (int visual = 0; visual < h->count(); ++visual) {
    const int logical = h->logicalIndex(visual);
    const int width = h->isSectionHidden(logical) ? 0 : h->sectionSize(logical);
    if (logical == column) return QRect(x, row_rect.top(), width, row_rect.height());
    x += width;
  }
  // A column not in the header gets an empty rectangle, which DrawCellText skips.
  return {};
}

void RUzazArerOrav::DrawCellText(QPainter& painter, const QRect& cell, const QString& text, int column, bool selected,
                                 const QStyleOptionViewItem& option) const {
  if (cell.width() <= 0) return;
  painter.save();
  painter.setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
  // Only the header's horizontal alignment is kept; vertical centring is always applied.
  const Qt::Alignment align = Qt::Alignment(headerItem()->textAlignment(column)) & Qt::AlignHorizontal_Mask;
  // The text is inset 3 px on each side and elided at the right to fit.
  const QRect inner = cell.adjusted(3, 0, -3, 0);
  const QString shown = painter.fontMetrics().elidedText(text, Qt::ElideRight, inner.width());
  painter.drawText(inner, align | Qt::AlignVCenter | Qt::TextSingleLine, shown);
  painter.restore();
}

void RUzazArerOrav::DrawItemCells(QPainter& painter, int index, const QRect& row_rect,
                                  const QStyleOptionViewItem& option) const {
  const QTreeWidgetItem* item = topLevelItem(index);
  if (!item) return;
  const bool selected = item->isSelected();
  for (int column = 0; column < columnCount(); ++column) {
    DrawCellText(painter, ColumnRect(column, row_rect), item->text(column), column, selected, option);
  }
}

void RUzazArerOrav::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QRect rect = option.rect;
  if (rect.isEmpty()) return;
  QPixmap buffer(rect.size());
  {
    QPainter p(&buffer);
    p.setFont(font());
    const bool selected = selectionModel() && selectionModel()->isSelected(index);
    // Rows are compared by number only, which suffices because the list is flat.
    const bool focused = currentIndex().row() == index.row() && hasFocus();
    QColor background = option.palette.color(QPalette::Base);
    // A selected row in an unfocused list is shaded with Midlight instead of Highlight.
    if (selected) background = option.palette.color(hasFocus() ? QPalette::Highlight : QPalette::Midlight);
    p.fillRect(QRect(QPoint(0, 0), rect.size()), background);
    if (focused) {
      p.setPen(QPen(option.palette.color(QPalette::Highlight), 1, Qt::DotLine));
      p.drawRect(QRect(QPoint(0, 0), rect.size()).adjusted(0, 0, -1, -1));
    }
    // The cells are painted in buffer coordinates, with the origin at the row's top-left corner.
    DrawItemCells(p, index.row(), QRect(QPoint(0, 0), rect.size()), option);
  }
  // The inner painter has already ended at the close of the block, which must happen before the
  // pixmap is drawn.
  painter->drawPixmap(rect.topLeft(), buffer);
}

}  // namespace tarnbeck
