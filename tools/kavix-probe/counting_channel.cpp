/*
 * Forwards every write to CMakerCmd, then tallies each one-sector write to the command LBA by its
 * first byte, both by name and by raw code, but only after counting is on.
 */
#include "tools/kavix-probe/counting_channel.h"

#include <cstdio>

namespace kavix_probe {
namespace {

// Unknown codes print as "0x" plus two lowercase hex digits, so 0x2c gives "0x2c"; eight bytes
// hold those four characters and the terminator.
std::string kind_of(std::uint8_t code) {
  switch (code) {
    case 0x01: return "parameter";
    case 0x08: return "erase";
    case 0x0A: return "bad_mark_config";
    case 0x0B: return "scan";
    case 0x10: return "timing";
    case 0x65: return "close";
    default: {
      char text[8];
      std::snprintf(text, sizeof text, "0x%02x", code);
      return text;
    }
  }
}

}  // namespace

void CountingChannel::WriteSectors(std::uint32_t lba, std::uint32_t count_of_sectors, const std::uint8_t* buffer,
                                   unsigned timeout_ms) {
  // The base write runs first, so a write that throws is never counted.
  plessa::CMakerCmd::WriteSectors(lba, count_of_sectors, buffer, timeout_ms);
  // One sector to sector 0 is a command; longer writes are downloads.
  if (counting_ && lba == plessa::kCommandLba && count_of_sectors == 1) count(buffer);
}

void CountingChannel::set_break_after(std::uint8_t code, unsigned count_of_commands, std::uint8_t* byte) {
  break_code_ = code;
  break_count_ = count_of_commands;
  break_byte_ = byte;
}

void CountingChannel::count(const std::uint8_t* sector) {
  ++commands_[kind_of(sector[0])];
  // The per-code count is tested right after its increment, so the byte is set exactly when the
  // break code reaches break_count_. A count of 0, or no byte set by set_break_after, never
  // triggers.
  if (++by_code_[sector[0]] == break_count_ && sector[0] == break_code_ && break_byte_) *break_byte_ = 1;
}

}  // namespace kavix_probe
