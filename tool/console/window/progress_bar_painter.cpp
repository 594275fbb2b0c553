/*
 * Paints one progress cell. The bar is built in a pixmap as a filled part and an empty part, each
 * shaded line by line with factors cached per height. The pixmap is then copied to the cell, and
 * the text is drawn centred in white over it.
 */
#include "tool/console/window/progress_bar_painter.h"

#include <QFontMetrics>
#include <QPixmap>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarnbeck {

const std::vector<double>& ProgressBarPainter::shading(int height) {
  if (height == height_) return factors_;
  height_ = height;
  // n is the number of line pairs, height/2 rounded up. For height 5, n is 3 and the factors are
  // sin 0, sin 45° and sin 90°, that is 0, 0.71 and 1, so the outermost lines are black.
  const int n = std::max(0, (height + 1) / 2);
  factors_.assign(static_cast<std::size_t>(n), 1.0);
  // A bar one or two pixels high has a single line pair: it is drawn at full
  // colour, since the edge darkening has nowhere to go.
  if (n >= 2) {
    for (int i = 0; i < n; ++i) {
      factors_[static_cast<std::size_t>(i)] = std::sin(i * (std::numbers::pi / 2) / (n - 1));
    }
  }
  return factors_;
}

void ProgressBarPainter::paint_part(QPainter& painter, const QRect& part, const QColor& colour) {
  if (part.width() <= 0 || part.height() <= 0) return;
  // Pure black is filled directly, since shading could only give black again.
  if (colour.red() == 0 && colour.green() == 0 && colour.blue() == 0) {
    painter.fillRect(part, colour);
    return;
  }
  const std::vector<double>& t = shading(part.height());
  for (std::size_t i = 0; i < t.size(); ++i) {
    // Adding 0.5 rounds to the nearest value, and factors between 0 and 1 keep each channel within
    // 0..255.
    const auto shade = [&](int c) { return static_cast<int>(static_cast<unsigned char>(c * t[i] + 0.5)); };
    const QColor line(shade(colour.red()), shade(colour.green()), shade(colour.blue()));
    const int offset = static_cast<int>(i);
    painter.fillRect(QRect(part.left(), part.top() + offset, part.width(), 1), line);
    // Line i is drawn from the top and from the bottom. With an odd height, the middle line is
    // drawn twice in the same colour.
    painter.fillRect(QRect(part.left(), part.bottom() - offset, part.width(), 1), line);
  }
}

void ProgressBarPainter::paint(QPainter& painter, const QRect& cell, float fraction, const QString& text,
                               const QFont& font) {
  const int w = cell.width();
  // The bar leaves the cell's last line unpainted.
  const int h = cell.height() - 1;
  if (w <= 0 || h <= 0) return;
  QPixmap bar(w, h);
  {
    QPainter bp(&bar);
    // f is the filled width, and the empty part takes the remaining w - f pixels.
    const int f = filled_width(fraction, w);
    paint_part(bp, QRect(0, 0, f, h), kBarFilledColour);
    paint_part(bp, QRect(f, 0, w - f, h), kBarEmptyColour);
  }
  painter.drawPixmap(cell.topLeft(), bar);

  painter.save();
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.setBackgroundMode(Qt::TransparentMode);
  const QRect text_rect(cell.left(), cell.top(), w, h);
  // The text is elided at the right to the full cell width.
  const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideRight, w);
  painter.drawText(text_rect, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, shown);
  painter.restore();
}

}  // namespace tarnbeck
