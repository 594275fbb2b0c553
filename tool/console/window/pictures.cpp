/*
 * Draws the window icon and the banner with QPainter, without image files. The icon is laid out on
 * a 32-unit grid scaled to the requested size. The banner is a diagonal gradient with eight bars
 * on the right and the icon on the left.
 */
#include "tool/console/window/pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace tarnbeck {
namespace {

// A chip with eight pins a side and a downward arrow: programming a device.
QPixmap icon_pixmap(int size) {
  QPixmap pm(size, size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  // For a 16 px icon s is 0.5, so a pin 2 units wide becomes 1 px.
  const double s = size / 32.0;
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(152, 148, 133));
  // Each of the four passes draws one pin on each side, at 7, 12, 17 and 22 units.
  for (int i = 0; i < 4; ++i) {
    p.drawRect(QRectF((7 + i * 5) * s, 3 * s, 2 * s, 4 * s));
    p.drawRect(QRectF((7 + i * 5) * s, 25 * s, 2 * s, 4 * s));
    p.drawRect(QRectF(3 * s, (7 + i * 5) * s, 4 * s, 2 * s));
    p.drawRect(QRectF(25 * s, (7 + i * 5) * s, 4 * s, 2 * s));
  }
  p.setBrush(QColor(49, 106, 197));
  p.drawRoundedRect(QRectF(6 * s, 6 * s, 20 * s, 20 * s), 3 * s, 3 * s);
  QPainterPath arrow;
  arrow.moveTo(14 * s, 9 * s);
  arrow.lineTo(18 * s, 9 * s);
  arrow.lineTo(18 * s, 15 * s);
  arrow.lineTo(22 * s, 15 * s);
  arrow.lineTo(16 * s, 22 * s);
  arrow.lineTo(10 * s, 15 * s);
  arrow.lineTo(14 * s, 15 * s);
  arrow.closeSubpath();
  p.setBrush(Qt::white);
  p.drawPath(arrow);
  return pm;
}

}  // namespace

QIcon tool_icon() {
  QIcon icon;
  // Qt picks the nearest of the three sizes when the icon is shown.
  for (int size : {16, 32, 48}) icon.addPixmap(icon_pixmap(size));
  return icon;
}

QPixmap banner_picture(int width, int height) {
  // The pixmap is not filled first, because the gradient covers all of it.
  QPixmap pm(width, height);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient g(0, 0, width, height);
  g.setColorAt(0, QColor(49, 106, 197));
  g.setColorAt(1, QColor(20, 45, 95));
  p.fillRect(pm.rect(), g);
  // Eight bars of different lengths: eight devices on the line at once.
  const int rows = 8;
  // The height is split into 17 equal slots, 8 bars and 9 gaps; a height of 68 gives gap 4.
  const double gap = height / (rows * 2.0 + 1);
  for (int i = 0; i < rows; ++i) {
    const double y = gap + i * 2 * gap;
    // (i*37)%8 gives 0, 5, 2, 7, 4, 1, 6, 3 for i = 0..7, so the bars run from 0.35 to 0.90 of the
    // track length.
    const double len = (0.35 + 0.55 * ((i * 37) % 8) / 7.0) * (width - 2 * gap - height);
    // A faint full-length track is drawn first, then the brighter part over it.
    p.fillRect(QRectF(height, y, width - height - gap, gap), QColor(255, 255, 255, 40));
    p.fillRect(QRectF(height, y, len, gap), QColor(255, 255, 255, 170));
  }
  // The icon fills the left height-by-height square, inset by one gap on every side.
  p.drawPixmap(QRect(int(gap), int(gap), int(height - 2 * gap), int(height - 2 * gap)),
               icon_pixmap(int(height - 2 * gap)));
  return pm;
}

}  // namespace tarnbeck
