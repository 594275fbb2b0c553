/*
 * Checks progress scaling. After set_sub_range(start, length), a report of p moves the position to
 * start + length * p / 100, and the result never leaves 0..100. The dummy sink ignores both calls.
 */
#include "cardsdk/base/progress.h"

#include <gtest/gtest.h>

namespace plessa {
namespace {

TEST(ProgressTest, SubStepsAreScaledIntoTheirRange) {
  struct Step {
    int start, length, percent, position;
  };
  // Rows are start, length, percent and the expected position. For example, 10 + 50 * 50 / 100 =
  // 35. The rows 60 + 60 and 150 percent stop at 100, and -5 stops at 0.
  const Step steps[] = {{0, 100, 50, 50}, {10, 50, 0, 10}, {10, 50, 50, 35}, {10, 50, 100, 60},
                        {60, 60, 100, 100}, {0, 100, 150, 100}, {0, 100, -5, 0}};
  CProgress progress;
  for (const Step& s : steps) {
    progress.set_sub_range(s.start, s.length);
    progress.report(s.percent);
    EXPECT_EQ(progress.position(), s.position) << s.start << "+" << s.length << " at " << s.percent;
  }
}

TEST(ProgressTest, DummyIgnoresEverything) {
  CDummyProgress dummy;
  // Used through a CProgress reference so the calls dispatch to the dummy, whose position stays 0.
  CProgress& sink = dummy;
  sink.set_sub_range(40, 20);
  sink.report(100);
  EXPECT_EQ(sink.position(), 0);
}

}  // namespace
}  // namespace plessa
