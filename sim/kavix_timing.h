#pragma once
// The flash timing measurement of a Kavix controller (command 0x10). The host
// writes a baseline command (byte 1 = 0) and a trial (byte 1 = 3 with the
// oscillator setting: byte 3 = clock select index 0-7, byte 4 = delay), and
// times the read of sector 0 that follows each. The controller runs a fixed
// burst of flash cycles at the trial's clock before it answers that read, so
// the trial read takes longer than the baseline by a time that falls as the
// clock select index rises (the base rates 39, 41, 44, 48, 61, 64, 66, 69)
// and as the delay rises. The model is deterministic, so the host's figures
// are monotone; the baseline answers at once.

#include <cstdint>

namespace qvsim {

// Extra time of the trial read at index 0 and delay 0 unless told otherwise:
// 30 ms gives the host the rates a real card shows (39-122), so the
// oscillator tuning settles as on a real card, and the fastest trial is still
// milliseconds above the scheduling noise of a loaded machine. In-process
// tests that only check the measurement's shape may ask for less.
inline constexpr unsigned default_kavix_timing_unit_us = 30000;

// Extra microseconds of the read after a trial with `clock_select` (index,
// 0-7; larger counts as 7) and `delay`, for a unit of `unit_us`.
unsigned kavix_trial_latency_us(unsigned clock_select, unsigned delay, unsigned unit_us);

}  // namespace qvsim
