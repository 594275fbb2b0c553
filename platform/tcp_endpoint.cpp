/*
 * Parses "host:port" into a loopback IPv4 endpoint. The port is the text after the last colon. The
 * host is "localhost" or a dotted quad, and any address whose top byte is not 127 is refused.
 * simulator_tcp_endpoint rereads the environment on each call.
 */
#include "platform/tcp_endpoint.h"

#include <charconv>
#include <cstdlib>

namespace platform::detail {
namespace {

std::optional<std::uint32_t> parse_ipv4(std::string_view text) {
  std::uint32_t address = 0;
  for (int part = 0; part < 4; ++part) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || value > 255 || end == text.data()) return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    address = (address << 8) | value;
    if (part < 3) {
      if (text.empty() || text.front() != '.') return std::nullopt;
      text.remove_prefix(1);
    }
  }
  if (!text.empty()) return std::nullopt;
  return address;
}

}  // namespace

std::optional<TcpEndpoint> parse_tcp_endpoint(std::string_view text) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view host = text.substr(0, colon);
  const std::string_view port_text = text.substr(colon + 1);
  unsigned port = 0;
  const auto [end, error] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  // The end check refuses trailing text such as "80x", and port 0 is refused as well.
  if (error != std::errc() || end != port_text.data() + port_text.size() || port == 0 || port > 65535)
    return std::nullopt;
  const auto address = host == "localhost" ? std::optional<std::uint32_t>(0x7F000001u) : parse_ipv4(host);
  if (!address || (*address >> 24) != 127) return std::nullopt;  // loopback only
  return TcpEndpoint{*address, static_cast<std::uint16_t>(port)};
}

std::optional<TcpEndpoint> simulator_tcp_endpoint() {
  const char* text = std::getenv("TARNBECK_DEVICE_TCP");
  if (!text || !*text) return std::nullopt;
  return parse_tcp_endpoint(text);
}

}  // namespace platform::detail
