#pragma once
// The calls of one calls message (platform/link_frame.h) as the device side
// takes them apart: a host sends a sequence of control requests and bulk
// transfers in one message, and the device makes them one after the other.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace qvsim {

struct LinkCall {
  std::uint32_t kind;                     // link_frame::control, write, read, write_shared or read_shared
  std::uint32_t value;                    // control: the request code
  std::uint64_t length;                   // control: 512; the others: the bytes moved
  std::span<const std::uint8_t> payload;  // what followed the call's header
};

// The `count` calls that make up `body`, or nothing when the body is not
// exactly `count` well-formed calls (1 to link_frame::largest_call_count of
// them, each of a kind a sequence may hold, with the payload its kind
// carries), or when their answers would not fit one message.
std::optional<std::vector<LinkCall>> parse_link_calls(std::span<const std::uint8_t> body, std::uint32_t count);

}  // namespace qvsim
