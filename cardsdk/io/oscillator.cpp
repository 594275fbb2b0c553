/*
 * Tunes the controller's flash clock by measuring, over the command channel, the rate that each
 * (index, delay) setting gives. Tune derives a working speed, a divider and a target from the
 * timing record, then runs search; if search fails, it retries at divider 2 or falls back to
 * descend from the fastest setting. Both searches leave their choice in index_, delay_ and,
 * through take, achieved_. StoreResults copies that state into a timing record, so it reports the
 * constructor defaults until Tune has run.
 */
#include "cardsdk/io/oscillator.h"

#include <algorithm>

#include "cardsdk/base/error.h"

namespace plessa {

namespace {

constexpr int kSearchIterations = 32;
constexpr int kTuningPasses = 3;
constexpr double kMeasurementUnit = 200;
constexpr double kHighTarget = 60;
constexpr double kSecondPassCeiling = 79.5;
constexpr double kHighSpeedRate = 66;
constexpr unsigned kSpeedRatioLimit = 60;
constexpr unsigned kSingleRateSpeed = 25;
constexpr unsigned kHighBandIndex = 4;

}  // namespace

COscillator::COscillator(const FlashTimingRecord& timing, CProducerCmd& channel, bool fpga_mode)
    : fpga_mode_(fpga_mode),
      min_delay_(static_cast<unsigned>(timing.min_delay)),
      max_delay_(static_cast<unsigned>(timing.max_delay)),
      flag_a_(timing.capability_a),
      flag_b_(timing.capability_b),
      speed_1_(static_cast<unsigned>(timing.speed_1)),
      speed_2_(static_cast<unsigned>(timing.speed_2)),
      channel_(channel) {}

double COscillator::rate(unsigned index, unsigned delay) {
  int measured = channel_.MeasureFlashTiming(static_cast<std::uint8_t>(index), static_cast<std::uint8_t>(delay), 0);
  // A zero measurement counts as one unit, so the division below cannot divide by zero and the
  // rate equals the base rate.
  if (measured == 0) measured = static_cast<int>(kMeasurementUnit);
  // For example, index 4 (base 61) measured at 100 gives 61 × 200 / 100 = 122.
  return kOscillatorBaseRate[index] * kMeasurementUnit / measured;
}

void COscillator::take(double value, unsigned index, unsigned delay) {
  achieved_ = value;
  index_ = index;
  delay_ = delay;
}

// The speed to tune for: with two speeds far apart (the slower under 60 % of
// the faster) the faster side's flag is dropped and the slower speed kept.
unsigned COscillator::working_speed() {
  // Checked first because both speeds are divisors in the ratio tests below.
  if (speed_1_ == 0 || speed_2_ == 0) throw CError(L"[Error] : Incorrect flash speed = 0.");
  unsigned speed = speed_1_;
  if (speed_2_ > speed_1_) {
    // Integer percentage: speeds 20 and 40 give 50, at or under 60, so flag B is dropped and 20
    // kept; 30 and 40 give 75, so the faster 40 is used.
    if (speed_1_ * 100 / speed_2_ <= kSpeedRatioLimit) flag_b_ = false;
    else speed = speed_2_;
  } else if (speed_2_ < speed_1_) {
    // The mirror case, with speed 1 the faster; equal speeds keep speed 1 and both flags.
    if (speed_2_ * 100 / speed_1_ <= kSpeedRatioLimit) {
      flag_a_ = false;
      speed = speed_2_;
    }
  }
  return speed;
}

void COscillator::Tune() {
  // No measurement is made here, and achieved_ keeps whatever value it had.
  if (fpga_mode_) {
    flag_a_ = flag_b_ = true;
    divider_ = 1;
    index_ = 0;
    min_delay_ = delay_ = 1;
    return;
  }
  const unsigned speed = working_speed();
  // Speed 40 gives a period of 25, and with divider 2 a target of 49.5.
  const double period = 1000.0 / speed;
  if (!flag_a_ && !flag_b_) {
    divider_ = 1;
    target_ = period * 2 - 0.5;
  } else {
    // Speeds up to 25 keep divider 1; faster ones halve through divider 2.
    divider_ = speed <= kSingleRateSpeed ? 1 : 2;
    target_ = divider_ * period - 0.5;
  }
  // A search that succeeds ends tuning. A failure at divider 1 retries at divider 2; a failure at
  // a higher divider switches to divider 4 with a doubled target and walks down from index 7 at
  // the largest delay.
  for (int pass = 0; pass < kTuningPasses; ++pass) {
    if (search()) return;
    if (divider_ > 1) {
      divider_ = 4;
      target_ *= 2;
      index_ = 7;
      delay_ = max_delay_;
      descend();
      return;
    }
    // Speed 20: the period is 50, and 2 × 50 − 0.5 = 99.5 is capped to 79.5.
    target_ = std::min(kSecondPassCeiling, period * 2 - 0.5);
    divider_ = 2;
  }
}

// From the fastest setting down until one is at or below the target, then
// the largest delay that stays there.
void COscillator::descend() {
  bool reached_high_band_start = false;
  // Each step lowers the index by one and the delay by one, but not below the minimum. The loop
  // stops unchecked at index 0 or at the minimum delay, and it never calls take.
  while (index_ != 0 && delay_ > min_delay_) {
    if (rate(index_, delay_) <= target_) {
      while (delay_ + 1 <= max_delay_ && rate(index_, delay_ + 1) <= target_) ++delay_;
      return;
    }
    --index_;
    if (delay_ > min_delay_) --delay_;
    // The first arrival at index 4 restarts the delay at its maximum for that band.
    if (index_ == kHighBandIndex && !reached_high_band_start) {
      reached_high_band_start = true;
      delay_ = max_delay_;
    }
  }
}

bool COscillator::search() {
  delay_ = min_delay_;
  // If even index 0 at the minimum delay exceeds the target, no setting can meet it.
  if (rate(0, delay_) > target_) return false;
  // Targets of 60 or more search indexes 4 to 7; lower ones search 0 to 3.
  unsigned index = target_ >= kHighTarget ? 4 : 0;
  const unsigned highest = target_ >= kHighTarget ? 7 : 3;
  unsigned delay = delay_;
  double best = 0;
  unsigned best_index = 0;
  unsigned best_delay = 1;
  bool overshot = false;
  // Under the target, the index rises to the band's top, then the delay grows. Over it, the index
  // steps back and the delay grows. The loop runs at most 32 measurements and stops past the
  // maximum delay.
  for (int i = 0; i < kSearchIterations && delay <= max_delay_; ++i) {
    const double r = rate(index, delay);
    if (r <= target_) {
      if (r == target_) {
        take(r, index, delay);
        return true;
      }
      // After an overshoot, the next in-target rate ends the search with the larger of it and the
      // best so far.
      if (overshot) {
        if (r >= best) take(r, index, delay);
        else take(best, best_index, best_delay);
        return true;
      }
      if (r > best) {
        best = r;
        best_index = index;
        best_delay = delay;
      }
      if (index < highest) ++index;
      else ++delay;
    } else {
      if (overshot) {
        take(best, best_index, best_delay);
        return true;
      }
      // An overshoot at index 4 does not arm this stop.
      overshot = index != kHighBandIndex;
      if (index == 0) {
        // At index 0 with the minimum delay there is nothing slower to try.
        if (delay == min_delay_) return false;
      } else {
        --index;
      }
      ++delay;
    }
  }
  // best stays 0 when no positive in-target rate was recorded.
  if (best == 0) return false;
  take(best, best_index, best_delay);
  return true;
}

void COscillator::StoreResults(FlashTimingRecord& timing, std::uint8_t adaptive_power_mask) const {
  // Masking keeps the index within the 8-entry table.
  timing.clock_select = static_cast<int>(kOscillatorClockSelect[index_ & 7]);
  timing.power_word = adaptive_power_mask | (delay_ & 0xFF);
  timing.capability_a = flag_a_;
  timing.capability_b = flag_b_;
  timing.clock_divider = static_cast<int>(divider_);
  // Only an undivided clock reaching a rate of 66 or more counts as high speed.
  timing.high_speed = divider_ < 2 && achieved_ >= kHighSpeedRate ? 1 : 0;
}

}  // namespace plessa
