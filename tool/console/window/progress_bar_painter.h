#pragma once
// The shaded progress bar of a progress-list cell: a filled part that grows
// with the fraction and an empty part, each dark at its upper and lower edge
// and full colour in the middle, with the row's text centred on it in white.

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QRect>
#include <QString>
#include <vector>

#include "tool/console/core/progress_row.h"

namespace tarnbeck {

inline const QColor kBarFilledColour(49, 106, 197);
inline const QColor kBarEmptyColour(152, 148, 133);

class ProgressBarPainter {
 public:
  // Paints the whole cell (its height less one line) and its text.
  void paint(QPainter& painter, const QRect& cell, float fraction, const QString& text, const QFont& font);
  // The shading factors for a bar of height h (rebuilt when h changes).
  const std::vector<double>& shading(int height);

 private:
  void paint_part(QPainter& painter, const QRect& part, const QColor& colour);

  int height_ = -1;
  std::vector<double> factors_;
};

}  // namespace tarnbeck
