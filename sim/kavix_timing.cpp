#include "sim/kavix_timing.h"

#include <algorithm>
#include <array>

namespace qvsim {
namespace {

// The oscillator's base rates by clock select index.
constexpr std::array<unsigned, 8> base_rate = {39, 41, 44, 48, 61, 64, 66, 69};
// A delay step shortens the burst by 1/32 of its length at delay 0.
constexpr unsigned delay_steps = 32;

}  // namespace

unsigned kavix_trial_latency_us(unsigned clock_select, unsigned delay, unsigned unit_us) {
  const unsigned index = std::min(clock_select, 7u);
  const std::uint64_t scaled = std::uint64_t{unit_us} * base_rate[0] * delay_steps;
  return static_cast<unsigned>(scaled / (std::uint64_t{base_rate[index]} * (delay_steps + delay)));
}

}  // namespace qvsim
