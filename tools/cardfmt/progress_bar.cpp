/*
 * Redraws one terminal line in place with a carriage return, only when the clamped percent
 * changes; start ends any earlier bar's line first.
 */
#include "tools/cardfmt/progress_bar.h"

#include <algorithm>

namespace cardfmt {

namespace {
constexpr int kWidth = 40;
}

void ProgressBar::start(std::string title) {
  finish();
  title_ = std::move(title);
  shown_ = -1;
  position_changed(0);
}

void ProgressBar::position_changed(int percent) {
  percent = std::clamp(percent, 0, 100);
  if (!enabled_ || percent == shown_) return;
  shown_ = percent;
  // At 57 percent, 22 of the 40 cells are marks.
  const int filled = percent * kWidth / 100;
  std::fprintf(out_, "\r%-10s [%s%s] %3d%%", title_.c_str(), std::string(filled, '#').c_str(),
               std::string(kWidth - filled, '.').c_str(), percent);
  std::fflush(out_);
  drawn_ = true;
}

void ProgressBar::finish() {
  if (drawn_) std::fputc('\n', out_);
  drawn_ = false;
}

}  // namespace cardfmt
