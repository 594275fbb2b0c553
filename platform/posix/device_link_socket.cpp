// Simulated devices served by the qvsim program over Unix-domain sockets.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/device_link.h"
#include "platform/device_link_connection.h"
#include "platform/link_frame.h"

namespace platform {

namespace link_frame {

// MSG_NOSIGNAL makes a closed peer return an error instead of raising SIGPIPE; a zero-byte send
// also counts as failure, so the loop cannot spin.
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

bool send_all(int fd, const void* first, std::size_t first_size, const void* second, std::size_t second_size) {
  // One message for both parts, so the far side, woken by the first byte,
  // finds the whole message there instead of sleeping again for the rest.
  iovec parts[2] = {{const_cast<void*>(first), first_size}, {const_cast<void*>(second), second_size}};
  msghdr message{};
  message.msg_iov = parts;
  // An empty second part is left out of the iovec list.
  message.msg_iovlen = second_size ? 2 : 1;
  while (message.msg_iovlen > 0) {
    ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // Drops every part the send finished and trims the one it stopped in; with parts of 8 and 100
    // bytes and n = 20, the first is dropped, leaving n = 12, and the second starts 12 bytes in
    // with 88 left.
    while (message.msg_iovlen > 0 && static_cast<std::size_t>(n) >= message.msg_iov->iov_len) {
      n -= static_cast<ssize_t>(message.msg_iov->iov_len);
      ++message.msg_iov;
      --message.msg_iovlen;
    }
    if (message.msg_iovlen > 0) {
      message.msg_iov->iov_base = static_cast<std::uint8_t*>(message.msg_iov->iov_base) + n;
      message.msg_iov->iov_len -= static_cast<std::size_t>(n);
    }
  }
  return true;
}

// Both parts are always passed, and a part of size zero is consumed by the trim loop at once; a
// return of 0 means the peer closed and gives false.
bool receive_all(int fd, void* first, std::size_t first_size, void* second, std::size_t second_size) {
  iovec parts[2] = {{first, first_size}, {second, second_size}};
  msghdr message{};
  message.msg_iov = parts;
  message.msg_iovlen = 2;
  while (message.msg_iovlen > 0) {
    ssize_t n = ::recvmsg(fd, &message, MSG_WAITALL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    while (message.msg_iovlen > 0 && static_cast<std::size_t>(n) >= message.msg_iov->iov_len) {
      n -= static_cast<ssize_t>(message.msg_iov->iov_len);
      ++message.msg_iov;
      --message.msg_iovlen;
    }
    if (message.msg_iovlen > 0) {
      message.msg_iov->iov_base = static_cast<std::uint8_t*>(message.msg_iov->iov_base) + n;
      message.msg_iov->iov_len -= static_cast<std::size_t>(n);
    }
  }
  return true;
}

// MSG_WAITALL asks for the whole size in one call; the loop still covers short returns after
// signals.
bool receive_all(int fd, void* data, std::size_t size) {
  auto* bytes = static_cast<std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::recv(fd, bytes, size, MSG_WAITALL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Sends the descriptor as SCM_RIGHTS ancillary data, which must ride on at least one data byte,
// hence the single zero byte; true only when that byte went out.
bool send_descriptor(int fd, int passed) {
  std::uint8_t byte = 0;
  iovec data{&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(header), &passed, sizeof(int));
  for (;;) {
    const ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    return n == 1;
  }
}

// MSG_CMSG_CLOEXEC marks the received descriptor close-on-exec as it arrives; passed stays -1 if
// the byte came without a descriptor, yet the call still returns true.
bool receive_descriptor(int fd, int& passed) {
  passed = -1;
  std::uint8_t byte = 0;
  iovec data{&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t n;
  do {
    n = ::recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
  } while (n < 0 && errno == EINTR);
  if (n != 1) return false;
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
    // The number of descriptors is the payload length of the control message divided by
    // sizeof(int).
    const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < count; ++i) {
      int received;
      std::memcpy(&received, CMSG_DATA(header) + i * sizeof(int), sizeof(int));
      if (passed < 0) {
        passed = received;
      } else {
        ::close(received);  // only one was asked for
      }
    }
  }
  return true;
}

}  // namespace link_frame

namespace detail {

// Shutting down the stream leaves the descriptor number valid for a later close_stream.
void shutdown_stream(int fd) { ::shutdown(fd, SHUT_RDWR); }
void close_stream(int fd) { ::close(fd); }

// Connects to the Unix socket that device_socket_path gives for the device name and returns the
// connection built on it; system_error is pointed at a local when the caller passes null, so later
// steps can always write it.
std::unique_ptr<DeviceConnection> open_simulator_socket(std::string_view path, int* system_error) {
  int ignored = 0;
  if (!system_error) system_error = &ignored;
  const std::string socket_path = device_socket_path(path).string();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path must also hold the terminating null, so a path of exactly its size is refused.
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
  // The connected descriptor is passed on, together with the error pointer, to build the
  // connection.
  return open_stream_connection(fd, system_error);
}

}  // namespace detail
}  // namespace platform
