// A device reached over a byte stream to the qvsim program (a Unix-domain
// socket on Linux, a loopback TCP connection in the Windows test set-up):
// one handle per stream, speaking the messages of link_frame.h.

#include <cstring>
#include <mutex>

#include "platform/device_link.h"
#include "platform/device_link_connection.h"
#include "platform/link_frame.h"

namespace platform::detail {
namespace {


class SocketConnection final : public DeviceConnection {
 public:
  explicit SocketConnection(int fd) : fd_(fd) {}
  ~SocketConnection() override { close_stream(fd_); }

  // Sends the open message; the simulator may refuse (device gone).
  bool open(int* system_error) {
    std::lock_guard lock(mutex_);
    link_frame::Header answer{};
    if (!exchange({link_frame::open, 0, 0}, nullptr, 0, answer)) {
      *system_error = device_error_gen_failure;
      return false;
    }
    if (!answer.kind_or_ok) *system_error = static_cast<int>(answer.value);
    return answer.kind_or_ok != 0;
  }

  bool control(std::uint32_t code, const std::uint8_t* in512, std::uint8_t* out512) override {
    std::lock_guard lock(mutex_);
    link_frame::Header answer{};
    if (!exchange({link_frame::control, code, device_request_buffer_size}, in512, device_request_buffer_size, answer))
      return false;
    if (answer.length != device_request_buffer_size) return fail();
    if (!link_frame::receive_all(fd_, out512, device_request_buffer_size)) return fail();
    return answer.kind_or_ok != 0;
  }

  bool write(const void* data, std::size_t size) override {
    if (size > link_frame::largest_data) return false;
    std::lock_guard lock(mutex_);
    link_frame::Header answer{};
    return exchange({link_frame::write, 0, size}, data, size, answer) && answer.length == 0 && answer.kind_or_ok != 0;
  }

  bool read(void* data, std::size_t size) override {
    if (size > link_frame::largest_data) return false;
    std::lock_guard lock(mutex_);
    link_frame::Header answer{};
    if (!exchange({link_frame::read, 0, size}, nullptr, 0, answer)) return false;
    if (!answer.kind_or_ok) {
      if (answer.length != 0) fail();
      return false;
    }
    if (answer.length != size) return fail();
    return link_frame::receive_all(fd_, data, size) || fail();
  }

  bool scsi(const std::uint8_t* cdb, std::size_t cdb_length, void* data, std::size_t data_length, bool data_in,
            std::uint8_t* scsi_status, unsigned) override {
    if (data_length > link_frame::largest_data) return false;
    std::lock_guard lock(mutex_);
    if (broken_) return false;
    std::uint8_t message[link_frame::header_size + link_frame::scsi_cdb_bytes] = {};
    link_frame::encode({link_frame::scsi, static_cast<std::uint32_t>(cdb_length) | (data_in ? 0x100u : 0u), data_length},
                 message);
    std::memcpy(message + link_frame::header_size, cdb, cdb_length);
    if (!link_frame::send_all(fd_, message, sizeof message)) return fail();
    if (!data_in && !link_frame::send_all(fd_, data, data_length)) return fail();
    std::uint8_t header[link_frame::header_size];
    if (!link_frame::receive_all(fd_, header, sizeof header)) return fail();
    const link_frame::Header answer = link_frame::decode(header);
    const std::uint64_t expected = answer.kind_or_ok && data_in ? data_length : 0;
    if (answer.length != expected) return fail();
    if (expected && !link_frame::receive_all(fd_, data, data_length)) return fail();
    if (!answer.kind_or_ok) return false;
    *scsi_status = static_cast<std::uint8_t>(answer.value);
    return true;
  }

  void close() override { shutdown_stream(fd_); }

 private:
  // Sends a message with its payload and receives the answer's header.
  bool exchange(const link_frame::Header& request, const void* payload, std::size_t size, link_frame::Header& answer) {
    if (broken_) return false;
    std::uint8_t header[link_frame::header_size];
    link_frame::encode(request, header);
    if (!link_frame::send_all(fd_, header, sizeof header)) return fail();
    if (size && !link_frame::send_all(fd_, payload, size)) return fail();
    if (!link_frame::receive_all(fd_, header, sizeof header)) return fail();
    answer = link_frame::decode(header);
    return true;
  }

  // The stream is out of step or gone: the device is treated as gone.
  bool fail() {
    broken_ = true;
    shutdown_stream(fd_);
    return false;
  }

  std::mutex mutex_;
  int fd_;
  bool broken_ = false;
};

}  // namespace

std::unique_ptr<DeviceConnection> open_stream_connection(int fd, int* system_error) {
  auto connection = std::make_unique<SocketConnection>(fd);
  if (!connection->open(system_error)) return nullptr;
  return connection;
}

}  // namespace platform::detail
