#pragma once
// The controller's vendor protocol: every vendor command is a 512-byte
// command sector written to sector 0 and answered in sector 0; a vendor
// program is loaded by writing a marked download block to sector 0. The
// waits and time-outs the protocol needs are kept here in one place.

#include <array>
#include <cstdint>

namespace plessa {

using CommandSector = std::array<std::uint8_t, 512>;

// The sector every command and answer goes through.
inline constexpr std::uint32_t kCommandLba = 0;

// The time-out every caller gives a command transfer, in ms (the channel
// hands transfers to the back end, which has its own).
inline constexpr unsigned kCommandTimeoutMs = 4000;

// The controller needs these pauses around the identification download, and
// after a failed timed read before the one retry.
inline constexpr unsigned kBeforeIdentifyDownloadMs = 50;
inline constexpr unsigned kAfterIdentifyDownloadMs = 100;
inline constexpr unsigned kTimedReadRetryMs = 300;

// Command codes of the first byte.
inline constexpr std::uint8_t kCommandTiming = 0x10;
inline constexpr std::uint8_t kCommandClose = 0x65;

// Big-endian 16-bit value at `at` (command sectors are big-endian).
inline void put_be16(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 8);
  at[1] = static_cast<std::uint8_t>(value);
}
inline std::uint16_t get_be16(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] << 8 | at[1]); }

// 0x10 with byte 1 = 0: the timing measurement's baseline.
CommandSector make_timing_baseline_command();
// 0x10 with byte 1 = 3, then c, a, b: one trial setting.
CommandSector make_timing_trial_command(std::uint8_t a, std::uint8_t b, std::uint8_t c);
// 0x65: the closing command once the card system is written.
CommandSector make_close_command();

}  // namespace plessa
