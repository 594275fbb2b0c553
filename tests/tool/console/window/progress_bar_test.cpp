// The shaded bar of the progress cell: how much of it is filled, its
// shading, and the text on it.

#include "tool/console/window/progress_bar_painter.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <cmath>

#include "tests/tool/console/window/qt_test_app.h"

namespace tarnbeck {
namespace {

// Columns of the middle line whose colour is the filled colour.
int filled_columns(const QImage& image) {
  // Middle row is (height - 1) / 2, so a 17-line cell is read at row 8.
  // EdgesAreDarkAndTheMiddleFullColour shows that row keeps the full filled colour, so an exact
  // colour match counts every filled column.
  int n = 0;
  const int y = (image.height() - 1) / 2;
  for (int x = 0; x < image.width(); ++x) n += QColor(image.pixel(x, y)) == kBarFilledColour ? 1 : 0;
  return n;
}

// The application must exist before the image and painter are made. The black fill marks every
// pixel the bar leaves alone, which the last-line check relies on.
QImage paint_cell(int width, int height, float fraction, const QString& text = {}) {
  testing::qt_app();
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::black);
  QPainter painter(&image);
  ProgressBarPainter bar;
  bar.paint(painter, QRect(0, 0, width, height), fraction, text, QFont());
  return image;
}

// The cases pin down the rounding and clamping. 0.5 of 400 gives 200. 0.999 of 400 is 399.6 but
// expects 399, so the width is cut down rather than rounded. Fractions above 1 give the full 400.
// Negative and NaN fractions give 0.
TEST(ProgressBar, FilledWidth) {
  struct Case {
    float fraction;
    int width, filled;
  };
  for (const Case& c : {Case{0.5f, 400, 200}, Case{100.0f, 400, 400}, Case{1.0f, 400, 400}, Case{0.0f, 400, 0},
                        Case{0.999f, 400, 399}, Case{-0.5f, 400, 0}, Case{NAN, 400, 0}}) {
    SCOPED_TRACE(c.fraction);
    EXPECT_EQ(filled_width(c.fraction, c.width), c.filled);
    // The painted bar must agree with filled_width column for column, not just the function alone.
    EXPECT_EQ(filled_columns(paint_cell(c.width, 17, c.fraction)), c.filled);
  }
}

TEST(ProgressBar, EdgesAreDarkAndTheMiddleFullColour) {
  // Column 5 lies in the filled half (0.5 of 40 is 20 columns) and column 30 in the empty half.
  const QImage image = paint_cell(40, 17, 0.5f);  // bar height 16: lines 0-7 and 15-8
  EXPECT_EQ(QColor(image.pixel(5, 0)), QColor(0, 0, 0));  // t[0] = 0
  EXPECT_EQ(QColor(image.pixel(5, 15)), QColor(0, 0, 0));
  EXPECT_EQ(QColor(image.pixel(5, 7)), kBarFilledColour);
  EXPECT_EQ(QColor(image.pixel(30, 8)), kBarEmptyColour);
  // Row 2 of the 8 shading steps takes sin(2·(π/2)/7). The step factor runs from sin(0) = 0 at the
  // edge to sin(π/2) = 1 at step 7. The test expects 152 as the unshaded red of the empty colour,
  // scaled by that factor and rounded.
  const double t2 = std::sin(2 * (M_PI / 2) / 7);
  EXPECT_EQ(QColor(image.pixel(30, 2)).red(), static_cast<int>(152 * t2 + 0.5));
  EXPECT_EQ(QColor(image.pixel(30, 16)), QColor(Qt::black));  // the cell's last line is not painted
}

// The shown sizes fit (h + 1) / 2 entries: 16 gives 8, 3 gives 2, and 1 and 2 give 1. The last
// entry reaches 1.0.
TEST(ProgressBar, ShadingFactors) {
  ProgressBarPainter bar;
  EXPECT_EQ(bar.shading(16).size(), 8u);
  EXPECT_DOUBLE_EQ(bar.shading(16).back(), 1.0);
  for (int h : {1, 2}) EXPECT_EQ(bar.shading(h), std::vector<double>{1.0}) << h;  // flat, not a division by zero
  EXPECT_EQ(bar.shading(3).size(), 2u);
}

// At fraction 0 the whole bar is the empty colour, so any pure white pixel comes from the text.
// The bounding columns of those pixels locate the text.
TEST(ProgressBar, TextIsWhiteCentredAndElided) {
  const QImage image = paint_cell(400, 20, 0.0f, QString::fromUtf8("成功"));
  int left = image.width(), right = -1;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (QColor(image.pixel(x, y)) == QColor(Qt::white)) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
    }
  }
  // Without at least one white pixel, left and right keep their starting values and the centre
  // check would mean nothing.
  ASSERT_GE(right, 0);
  // The text's middle must fall within 4 pixels of 200, the middle of the 400-wide cell.
  EXPECT_NEAR((left + right) / 2.0, 200.0, 4.0);

  const QString long_text(200, QChar('x'));
  // This first confirms that 200 'x' characters do not fit in 60 pixels, so Qt ends them with an
  // ellipsis (U+2026) and the narrow cell really exercises eliding.
  const QString shown = QFontMetrics(QFont()).elidedText(long_text, Qt::ElideRight, 60);
  EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
  const QImage narrow = paint_cell(60, 20, 0.0f, long_text);
  bool white_at_right_edge = false;
  // Column 59 is the cell's last column. No white there means the drawn text stops inside the
  // cell.
  for (int y = 0; y < narrow.height(); ++y) white_at_right_edge |= QColor(narrow.pixel(59, y)) == QColor(Qt::white);
  EXPECT_FALSE(white_at_right_edge);  // the text stops inside the cell
}

}  // namespace
}  // namespace tarnbeck
