// Windows under test: when $TARNBECK_DEVICE_TCP names a loopback endpoint
// ("127.0.0.1:PORT"), device paths are served by the qvsim program on the
// build machine over TCP instead of by the driver. The connection names its
// device with a select message, then speaks the device link's messages.

#include <winsock2.h>
#include <ws2tcpip.h>

#include <charconv>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/device_link.h"
#include "platform/device_link_connection.h"
#include "platform/link_frame.h"
#include "platform/tcp_endpoint.h"

namespace platform {

namespace link_frame {

// Windows socket handles are 32-bit values, so they travel as int.
bool send_all(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const int chunk = size > (1u << 30) ? (1 << 30) : static_cast<int>(size);
    const int n = ::send(static_cast<SOCKET>(fd), bytes, chunk, 0);
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool receive_all(int fd, void* data, std::size_t size) {
  auto* bytes = static_cast<char*>(data);
  while (size > 0) {
    const int chunk = size > (1u << 30) ? (1 << 30) : static_cast<int>(size);
    const int n = ::recv(static_cast<SOCKET>(fd), bytes, chunk, 0);
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool send_all(int fd, const void* first, std::size_t first_size, const void* second, std::size_t second_size) {
  return send_all(fd, first, first_size) && (second_size == 0 || send_all(fd, second, second_size));
}

bool receive_all(int fd, void* first, std::size_t first_size, void* second, std::size_t second_size) {
  return receive_all(fd, first, first_size) && receive_all(fd, second, second_size);
}

// Device memory is never shared over TCP (Windows has no descriptors to
// pass); the transport copies bulk data over the stream instead.
bool send_descriptor(int, int) { return false; }

bool receive_descriptor(int, int& passed) {
  passed = -1;
  return false;
}

}  // namespace link_frame

namespace detail {
namespace {

bool sockets_started() {
  static const bool started = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

// Names the device; the far end answers whether it serves it.
bool select_device(int fd, std::string_view path, int* system_error) {
  const std::string name = normalise_device_path(path);
  std::uint8_t header[link_frame::header_size];
  link_frame::encode({link_frame::select, 0, name.size()}, header);
  if (!link_frame::send_all(fd, header, sizeof header) || !link_frame::send_all(fd, name.data(), name.size()) ||
      !link_frame::receive_all(fd, header, sizeof header)) {
    *system_error = device_error_gen_failure;
    return false;
  }
  const link_frame::Header answer = link_frame::decode(header);
  if (answer.kind_or_ok) return true;
  *system_error = answer.value ? static_cast<int>(answer.value) : device_error_file_not_found;
  return false;
}

}  // namespace

void shutdown_stream(int fd) { ::shutdown(static_cast<SOCKET>(fd), SD_BOTH); }
void close_stream(int fd) { ::closesocket(static_cast<SOCKET>(fd)); }

std::unique_ptr<DeviceConnection> open_simulator_socket(std::string_view path, int* system_error) {
  int ignored = 0;
  if (!system_error) system_error = &ignored;
  const auto endpoint = simulator_tcp_endpoint();
  if (!endpoint || path.size() > link_frame::largest_path || !sockets_started()) {
    *system_error = device_error_file_not_found;
    return nullptr;
  }
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) {
    *system_error = device_error_gen_failure;
    return nullptr;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = ::htons(endpoint->port);
  address.sin_addr.s_addr = ::htonl(endpoint->address);
  const BOOL no_delay = TRUE;  // requests are small and answered one by one
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&no_delay), sizeof no_delay);
  const int fd = static_cast<int>(s);
  if (::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::closesocket(s);
    *system_error = device_error_file_not_found;  // nothing serves it
    return nullptr;
  }
  if (!select_device(fd, path, system_error)) {
    ::closesocket(s);
    return nullptr;
  }
  return open_stream_connection(fd, system_error);
}

}  // namespace detail
}  // namespace platform
