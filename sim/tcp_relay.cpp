/*
 * Accepts loopback TCP clients on one listening thread and gives each accepted connection its own
 * thread. That thread reads a select frame naming a device path, answers it with a link-frame
 * header, and then copies bytes between the client and that device's Unix socket until either side
 * ends. Connections live in a mutex-guarded list. A finished relay thread only sets its done flag,
 * and the accept loop reaps those on each new accept by joining the thread and closing the client
 * socket. The destructor sets stopping_, then shuts down the listening socket and every client
 * socket, so each blocked accept, poll or recv returns and every thread can be joined.
 */
#include "sim/tcp_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/device_link.h"
#include "platform/link_frame.h"

namespace qvsim {

namespace link_frame = platform::link_frame;

namespace {

// The device's Unix socket, or -1 when no device is served under `path`.
int connect_device(const std::string& path) {
  const std::string socket_path = platform::device_socket_path(path).string();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path needs room for the terminating NUL as well, so a path as long as the whole field is
  // refused.
  if (socket_path.size() >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Moves what one side has to the other; false at the end of either stream.
bool pass_on(int from, int to) {
  char buffer[65536];
  const ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
  // An interrupted receive keeps the relay open; zero bytes (the peer closed) or any other error
  // ends it.
  if (n < 0 && errno == EINTR) return true;
  return n > 0 && link_frame::send_all(to, buffer, static_cast<std::size_t>(n));
}

}  // namespace

TcpRelay::TcpRelay(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // never reachable from another machine
  const int reuse = 1;
  if (fd >= 0) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 16) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    error_ = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return;
  }
  listen_fd_ = fd;
  // With port 0 the kernel picks the port, so the bound address is read back through getsockname
  // to learn it.
  port_ = ntohs(address.sin_port);
  accept_thread_ = std::thread([this] { accept_loop(); });
}

TcpRelay::~TcpRelay() {
  if (listen_fd_ < 0) return;
  stopping_ = true;
  ::shutdown(listen_fd_, SHUT_RDWR);  // wakes the accepting thread
  accept_thread_.join();
  ::close(listen_fd_);
  std::lock_guard lock(mutex_);
  for (auto& connection : connections_) ::shutdown(connection.client_fd, SHUT_RDWR);
  for (auto& connection : connections_) {
    connection.thread.join();
    ::close(connection.client_fd);
  }
}

void TcpRelay::accept_loop() {
  while (!stopping_) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // A client that went away before being accepted is skipped; any other failure, including the
      // shutdown done by the destructor, ends the loop.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    const int no_delay = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &no_delay, sizeof no_delay);
    std::lock_guard lock(mutex_);
    reap_finished();
    // The destructor may have started between accept and taking the lock; a connection accepted
    // then is closed instead of relayed.
    if (stopping_) {
      ::close(fd);
      return;
    }
    // A std::list keeps this element's address stable while reap_finished erases others, so the
    // thread can hold a reference to it until it is reaped.
    Connection& connection = connections_.emplace_back();
    connection.client_fd = fd;
    connection.thread = std::thread([this, &connection] { relay(connection); });
  }
}

void TcpRelay::reap_finished() {
  for (auto it = connections_.begin(); it != connections_.end();) {
    if (it->done) {
      it->thread.join();
      ::close(it->client_fd);
      it = connections_.erase(it);
    } else {
      ++it;
    }
  }
}

void TcpRelay::relay(Connection& connection) {
  const int client = connection.client_fd;
  std::uint8_t header[link_frame::header_size];
  int device = -1;
  if (link_frame::receive_all(client, header, sizeof header)) {
    const link_frame::Header select = link_frame::decode(header);
    // A length above largest_path gives an empty path, which the check below rejects, so the
    // client is answered as not found without its path bytes being read.
    std::string path(select.length <= link_frame::largest_path ? select.length : 0, '\0');
    if (select.kind_or_ok == link_frame::select && select.length == path.size() && !path.empty() &&
        link_frame::receive_all(client, path.data(), path.size()))
      device = connect_device(path);
    // Nothing served there: as the driver answers for a path that names no device.
    link_frame::encode({device >= 0 ? 1u : 0u, device >= 0 ? 0u : platform::device_error_file_not_found, 0}, header);
    // If the answer cannot be delivered, the device socket is dropped and no relaying starts.
    if (!link_frame::send_all(client, header, sizeof header) && device >= 0) {
      ::close(device);
      device = -1;
    }
  }
  if (device >= 0) {
    pollfd fds[2] = {{client, POLLIN, 0}, {device, POLLIN, 0}};
    bool open = true;
    while (open && !stopping_) {
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      // revents also reports hang-up and errors; the recv in pass_on then returns 0 or fails,
      // which ends the loop.
      if (fds[0].revents) open = pass_on(client, device);
      if (open && fds[1].revents) open = pass_on(device, client);
    }
    ::close(device);  // closes the device's handle
  }
  ::shutdown(client, SHUT_RDWR);
  // Set last, so the client socket stays open until reap_finished or the destructor joins this
  // thread and closes it.
  connection.done = true;
}

}  // namespace qvsim
