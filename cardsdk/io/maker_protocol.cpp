/*
 * Builds zero-filled command sectors with the command code in byte 0 and any arguments in the
 * following bytes. Every byte not set explicitly stays zero.
 */
#include "cardsdk/io/maker_protocol.h"

namespace plessa {

namespace {

constexpr std::uint8_t kTimingBaseline = 0;
constexpr std::uint8_t kTimingTrial = 3;

}  // namespace

CommandSector make_timing_baseline_command() {
  CommandSector sector{};
  sector[0] = kCommandTiming;
  sector[1] = kTimingBaseline;
  return sector;
}

CommandSector make_timing_trial_command(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  CommandSector sector{};
  sector[0] = kCommandTiming;
  sector[1] = kTimingTrial;
  // The arguments go in c, a, b order at bytes 2 to 4, not in parameter order.
  sector[2] = c;
  sector[3] = a;
  sector[4] = b;
  return sector;
}

CommandSector make_close_command() {
  CommandSector sector{};
  sector[0] = kCommandClose;
  return sector;
}

}  // namespace plessa
