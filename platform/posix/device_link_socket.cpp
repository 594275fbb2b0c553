// Simulated devices served by the qvsim program over Unix-domain sockets.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/device_link.h"
#include "platform/device_link_connection.h"
#include "platform/link_frame.h"

namespace platform {

namespace link_frame {

bool send_all(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::send(fd, bytes, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool receive_all(int fd, void* data, std::size_t size) {
  auto* bytes = static_cast<std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::recv(fd, bytes, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace link_frame

namespace detail {

void shutdown_stream(int fd) { ::shutdown(fd, SHUT_RDWR); }
void close_stream(int fd) { ::close(fd); }

std::unique_ptr<DeviceConnection> open_simulator_socket(std::string_view path, int* system_error) {
  int ignored = 0;
  if (!system_error) system_error = &ignored;
  const std::string socket_path = device_socket_path(path).string();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socket_path.size() >= sizeof address.sun_path) {
    *system_error = device_error_file_not_found;
    return nullptr;
  }
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *system_error = device_error_gen_failure;
    return nullptr;
  }
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    // No simulator serves this path (or it has gone): as Windows says for a
    // device path that names nothing.
    *system_error = device_error_file_not_found;
    return nullptr;
  }
  return open_stream_connection(fd, system_error);
}

}  // namespace detail
}  // namespace platform
