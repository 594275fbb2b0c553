#pragma once
// Serves the simulated devices on a loopback TCP port for the Windows build
// running under Wine, which cannot reach Unix sockets. A connection names its
// device with a select message (platform/link_frame.h); the relay connects
// to that device's Unix socket and from then on passes bytes both ways, so
// the device's own server sees an ordinary handle.

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <thread>

namespace qvsim {

class TcpRelay {
 public:
  // Listens on 127.0.0.1:`port` (0: a free port, see port()).
  explicit TcpRelay(std::uint16_t port);
  // Stops listening and cuts every relayed connection.
  ~TcpRelay();
  TcpRelay(const TcpRelay&) = delete;
  TcpRelay& operator=(const TcpRelay&) = delete;

  bool listening() const { return listen_fd_ >= 0; }
  const std::string& error() const { return error_; }
  std::uint16_t port() const { return port_; }

 private:
  struct Connection {
    int client_fd;
    int device_fd = -1;
    std::thread thread;
    std::atomic<bool> done{false};
  };
  void accept_loop();
  void relay(Connection& connection);
  void reap_finished();

  std::string error_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread accept_thread_;
  std::mutex mutex_;
  std::list<Connection> connections_;
};

}  // namespace qvsim
