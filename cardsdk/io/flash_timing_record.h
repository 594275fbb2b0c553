#pragma once
// The flash timing record of a device slot: filled from the part's timing
// list (the flash layer reads it) and completed by the oscillator tuning,
// which lives beside the command channel. Both layers use it, so it sits in
// the lower one.

namespace plessa {

struct FlashTimingRecord {
  bool option_a = false;      // timing list item 4 non-zero
  bool option_b = false;      // item 5 non-zero
  bool capability_a = true;   // item 7 non-zero, then the oscillator's flag A
  bool capability_b = true;   // item 8 non-zero, then the oscillator's flag B
  int clock_divider = 2;      // the oscillator's divider: 1, 2 or 4
  int bus_timing = 58;        // item f (f = Form Factor capped at 1); parameter byte 11
  int bus_timing_2 = 47;      // item f + 2; parameter byte 12
  int value_8 = 1;            // item 6
  int min_delay = 1;          // item 9; parameter byte 10
  int max_delay = 6;          // item 11
  int value_11 = 1;           // item 10
  int power_word = 1;         // adaptive power mask OR delay
  int clock_select = 0;       // the oscillator's clock select value
  int high_speed = 0;         // 0 or 1
  int speed_1 = 50;           // item 12, or set by RW Cycle
  int speed_2 = 50;           // item 13, or set by RW Cycle
  int value_17 = 5;           // item 14
};

}  // namespace plessa
