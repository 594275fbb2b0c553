#pragma once
// Serves one device on a Unix-domain stream socket, speaking the device
// link's wire messages (platform/link_frame.h): every connection is a
// handle of the device. One thread accepts, one thread serves each
// connection; the device itself keeps its requests in order.

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/device_link.h"

namespace qvsim {

class DeviceSocketServer {
 public:
  DeviceSocketServer(std::filesystem::path socket_path, std::shared_ptr<platform::DeviceEndpoint> endpoint);
  // Stops serving: the socket file goes; requests being served are answered,
  // then the connections are cut.
  ~DeviceSocketServer();
  DeviceSocketServer(const DeviceSocketServer&) = delete;
  DeviceSocketServer& operator=(const DeviceSocketServer&) = delete;

  bool listening() const { return listen_fd_ >= 0; }
  // Why listening failed.
  const std::string& error() const { return error_; }
  const std::filesystem::path& socket_path() const { return socket_path_; }

 private:
  struct Connection {
    int fd;
    std::thread thread;
    std::atomic<bool> done{false};
  };
  void accept_loop();
  void serve(Connection& connection);
  void reap_finished();

  std::filesystem::path socket_path_;
  std::shared_ptr<platform::DeviceEndpoint> endpoint_;
  std::string error_;
  int listen_fd_ = -1;
  std::atomic<bool> stopping_{false};
  std::thread accept_thread_;
  std::mutex mutex_;
  std::condition_variable finished_;
  std::list<Connection> connections_;
};

}  // namespace qvsim
