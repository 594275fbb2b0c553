#pragma once
// The tuning of the controller's flash clock: it measures the rate that
// oscillator settings (index 0-7, delay) give and picks the setting closest
// to, without exceeding, the target the part's speed asks for.

#include <array>
#include <cstdint>

#include "cardsdk/io/flash_timing_record.h"
#include "cardsdk/io/producer_cmd.h"

namespace plessa {

inline constexpr std::array<unsigned, 8> kOscillatorBaseRate{39, 41, 44, 48, 61, 64, 66, 69};
inline constexpr std::array<unsigned, 8> kOscillatorClockSelect{0, 1, 3, 7, 15, 31, 63, 127};

class COscillator {
 public:
  // Flags A and B and the delay bounds come from `timing`.
  COscillator(const FlashTimingRecord& timing, CProducerCmd& channel, bool fpga_mode);

  // Picks index, delay and divider. In FPGA mode no command is sent. A
  // speed of 0 in the timing record fails with CError -1 "[Error] : Incorrect
  // flash speed = 0." instead of dividing by it.
  void Tune();
  // Writes the tuning into `timing`: clock select, power word (mask OR the
  // delay's low byte), flags, divider and the high-speed flag.
  void StoreResults(FlashTimingRecord& timing, std::uint8_t adaptive_power_mask) const;

  unsigned index() const noexcept { return index_; }
  unsigned delay() const noexcept { return delay_; }
  unsigned divider() const noexcept { return divider_; }
  double target() const noexcept { return target_; }
  double achieved() const noexcept { return achieved_; }
  bool flag_a() const noexcept { return flag_a_; }
  bool flag_b() const noexcept { return flag_b_; }

 private:
  // The rate setting (index, delay) gives: base rate x 200 / measurement,
  // a measurement of 0 counting as 200.
  double rate(unsigned index, unsigned delay);
  bool search();
  void descend();
  void take(double value, unsigned index, unsigned delay);
  unsigned working_speed();

  bool fpga_mode_;
  unsigned index_ = 0;
  unsigned delay_ = 0;
  unsigned min_delay_;
  unsigned max_delay_;
  double target_ = 0;
  double achieved_ = 0;
  unsigned divider_ = 1;
  bool flag_a_;
  bool flag_b_;
  unsigned speed_1_;
  unsigned speed_2_;
  CProducerCmd& channel_;
};

}  // namespace plessa
