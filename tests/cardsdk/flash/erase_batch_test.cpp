// The erase engine's batch sizing.
#include <gtest/gtest.h>

#include "cardsdk/flash/erase_engine.h"

namespace plessa {
namespace {

struct BatchCase {
  int planes, largest, n;
  double seconds;
  int expected;
};

TEST(EraseBatch, AimsAtEightTenthsOfASecondWithinItsBounds) {
  const BatchCase cases[] = {
      {1, 60, 8, 0.4, 16},   // fast: doubles
      {1, 60, 8, 1.6, 4},    // slow: halves
      {1, 60, 40, 0.4, 60},  // up to the largest batch
      {2, 60, 2, 1.6, 2},    // down to the planes per command
      {1, 8, 4, 0.0, 8},     // no measurable time: the largest batch, no division by zero
      {1, 60, 4, 0.8, 4},
  };
  for (const BatchCase& c : cases) {
    EraseJob job;
    job.planes_per_command = c.planes;
    job.largest_batch = c.largest;
    EXPECT_EQ(erase_batch_after(job, c.n, c.seconds), c.expected) << c.n << " blocks in " << c.seconds << " s";
  }
}

}  // namespace
}  // namespace plessa
