/*
 * Scales a sub-step's 0-100 report into the last sub-range; e.g. start 40, length 20 and report 50
 * give position 40 + 50*20/100 = 50.
 */
#include "cardsdk/base/progress.h"

#include <algorithm>

namespace plessa {

void CProgress::set_sub_range(int start, int length) {
  start_ = std::clamp(start, 0, 100);
  // The length is clamped against what remains after the start, so start plus length never exceeds
  // 100.
  length_ = std::clamp(length, 0, 100 - start_);
}

void CProgress::report(int percent) {
  const long long scaled = static_cast<long long>(std::clamp(percent, 0, 100)) * length_ / 100;
  position_ = static_cast<int>(start_ + scaled);
  position_changed(position_);
}

}  // namespace plessa
