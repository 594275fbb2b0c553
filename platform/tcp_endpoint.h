#pragma once
// Inside the platform layer: the loopback TCP endpoint of the simulator for
// the Windows build under test, named by $TARNBECK_DEVICE_TCP as
// "127.0.0.1:PORT" (or "localhost:PORT"). Anything but a loopback address is
// refused, so a station can never be pointed at another machine by it.

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform::detail {

struct TcpEndpoint {
  std::uint32_t address;  // IPv4, host order
  std::uint16_t port;
};

// The endpoint written in `text`; std::nullopt when it is not a loopback
// address with a port 1..65535.
std::optional<TcpEndpoint> parse_tcp_endpoint(std::string_view text);

// parse_tcp_endpoint($TARNBECK_DEVICE_TCP); std::nullopt when unset.
std::optional<TcpEndpoint> simulator_tcp_endpoint();

}  // namespace platform::detail
