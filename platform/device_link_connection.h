#pragma once
// Inside the device link: one open handle's way to its device. Each transport
// (in-process endpoint, simulator socket, device file) provides one.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "platform/device_link.h"

namespace platform::detail {

class DeviceConnection {
 public:
  virtual ~DeviceConnection() = default;
  virtual bool control(std::uint32_t code, const std::uint8_t* in512, std::uint8_t* out512) = 0;
  virtual bool write(const void* data, std::size_t size) = 0;
  virtual bool read(void* data, std::size_t size) = 0;
  virtual bool scsi(const std::uint8_t* cdb, std::size_t cdb_length, void* data, std::size_t data_length,
                    bool data_in, std::uint8_t* scsi_status, unsigned timeout_seconds) = 0;
  // The calls in order, stopping at the first that fails; how many
  // succeeded. Transports that cannot do better make them one by one.
  virtual std::size_t calls(std::span<const DeviceCall> calls);
  // Called once, when the handle is closed.
  virtual void close() = 0;
};

// Transports other than the in-process one; each returns null with
// `*system_error` set when the path cannot be opened.
std::unique_ptr<DeviceConnection> open_device_file(std::string_view path, int* system_error);
std::unique_ptr<DeviceConnection> open_simulator_socket(std::string_view path, int* system_error);

// A connected stream to the qvsim program becomes a handle: sends the open
// message and owns `fd` from then on (closed also when the open fails).
std::unique_ptr<DeviceConnection> open_stream_connection(int fd, int* system_error);
// The host's way to cut and to close such a stream.
void shutdown_stream(int fd);
void close_stream(int fd);

// The host's choice among its transports for a path no in-process endpoint
// serves (posix/ and win32/ each have one).
std::unique_ptr<DeviceConnection> open_host_device(std::string_view path, int* system_error);

}  // namespace platform::detail
