// Simulated devices served by the qvsim program over Unix-domain sockets.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <unordered_set>

#include "platform/device_link.h"
#include "platform/device_link_connection.h"
#include "platform/link_frame.h"
#include "platform/device_memory.h"
#include "platform/registry.h"

namespace platform {

namespace link_frame {

// Loops over partial sends until every byte is out. MSG_NOSIGNAL makes a closed peer an error
// return instead of SIGPIPE. EINTR is retried; any other error, or a send of 0 bytes, gives false.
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

// Either part may be partly sent; the loop drops whole parts that went out and advances into the
// first part that did not.
bool send_all(int fd, const void* first, std::size_t first_size, const void* second, std::size_t second_size) {
  // One message for both parts, so the far side, woken by the first byte,
  // finds the whole message there instead of sleeping again for the rest.
  iovec parts[2] = {{const_cast<void*>(first), first_size}, {const_cast<void*>(second), second_size}};
  msghdr message{};
  message.msg_iov = parts;
  message.msg_iovlen = second_size ? 2 : 1;
  while (message.msg_iovlen > 0) {
    ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // Example: parts of 16 and 512 bytes and a send of 100 bytes drop the first part and leave the
    // second at offset 84 with 428 bytes to go.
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

// Fills both buffers in order. MSG_WAITALL can still return early, for example on a signal, so the
// same advance-by-parts loop as the two-part send_all is used; a return of 0 means the peer closed
// the stream and gives false.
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

// Returns true only once all `size` bytes have arrived; end of stream or an error gives false.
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

// Passes `passed` to the peer as SCM_RIGHTS ancillary data. The single data byte is there because
// ancillary data on a stream socket must travel with at least one byte of ordinary data.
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

// Returns true whenever the one data byte arrived, even if no descriptor came with it; `passed`
// then stays -1, so callers must check it. MSG_CMSG_CLOEXEC marks the received descriptor
// close-on-exec.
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
    // The number of descriptors in this header is its payload length divided by the size of an
    // int.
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

std::filesystem::path device_socket_directory() {
  // An empty $QVSIM_SOCKET_DIR counts as unset.
  if (const char* dir = std::getenv("QVSIM_SOCKET_DIR"); dir && *dir) return dir;
  return registry_root().parent_path() / "qvsim";
}

std::filesystem::path device_socket_path(std::string_view path) {
  // The registry root takes part in the name, so simulators publishing into
  // different registries never share a socket.
  const std::string key = registry_root().string() + '|' + normalise_device_path(path);
  // The FNV-1a offset basis and prime: each byte is XORed in and then multiplied, modulo 2^64.
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const char c : key) {
    hash ^= static_cast<std::uint8_t>(c);
    hash *= 0x100000001b3ull;
  }
  char name[32];
  // Always 16 zero-padded hex digits and ".sock", 21 characters, which fits the 32-byte buffer.
  std::snprintf(name, sizeof name, "%016llx.sock", static_cast<unsigned long long>(hash));
  return device_socket_directory() / name;
}

namespace detail {
namespace {

// One stream per handle, carrying strict request and answer pairs. mutex_ keeps one exchange at a
// time, since interleaved messages would put the stream out of step. Once broken_ is set, every
// call returns false without touching the socket.
class SocketConnection final : public DeviceConnection {
 public:
  explicit SocketConnection(int fd) : fd_(fd) {}
  // The descriptor is closed only here, when the last shared reference to the connection goes.
  ~SocketConnection() override { ::close(fd_); }

  // Sends the open message; the simulator may refuse (device gone).
  bool open(int* system_error) {
    std::lock_guard lock(mutex_);
    link_frame::Header answer{};
    // A nonzero kind_or_ok in the answer accepts the open; otherwise `value` carries the Windows
    // error code passed back to device_open.
    if (!exchange({link_frame::open, 0, 0}, nullptr, 0, answer)) {
      *system_error = device_error_gen_failure;
      return false;
    }
    if (!answer.kind_or_ok) *system_error = static_cast<int>(answer.value);
    return answer.kind_or_ok != 0;
  }

  bool control(std::uint32_t code, const std::uint8_t* in512, std::uint8_t* out512) override {
    std::lock_guard lock(mutex_);
    if (broken_) return false;
    // The answer to a control message always carries the 512 bytes, so its
    // header and bytes are taken with one call.
    std::uint8_t header[link_frame::header_size];
    link_frame::encode({link_frame::control, code, device_request_buffer_size}, header);
    if (!link_frame::send_all(fd_, header, sizeof header, in512, device_request_buffer_size) ||
        !link_frame::receive_all(fd_, header, sizeof header, out512, device_request_buffer_size))
      return fail();
    const link_frame::Header answer = link_frame::decode(header);
    // A control answer of any other length means the stream is out of step.
    if (answer.length != device_request_buffer_size) return fail();
    return answer.kind_or_ok != 0;
  }

  bool write(const void* data, std::size_t size) override {
    // Rejected before any message is sent, so the connection stays usable.
    if (size > link_frame::largest_data) return false;
    std::lock_guard lock(mutex_);
    link_frame::Header answer{};
    // Bytes inside a shared block cross as a block id and offset; all other bytes go in the
    // message itself.
    if (const auto span = shared_span(data, size)) {
      return exchange_shared(link_frame::write_shared, *span, size, answer) && answer.length == 0 &&
             answer.kind_or_ok != 0;
    }
    return exchange({link_frame::write, 0, size}, data, size, answer) && answer.length == 0 && answer.kind_or_ok != 0;
  }

  bool read(void* data, std::size_t size) override {
    if (size > link_frame::largest_data) return false;
    std::lock_guard lock(mutex_);
    link_frame::Header answer{};
    if (const auto span = shared_span(data, size)) {
      if (!exchange_shared(link_frame::read_shared, *span, size, answer)) return false;
      // A shared read answer that carries bytes does not match the request, so the connection is
      // broken.
      return answer.length == 0 ? answer.kind_or_ok != 0 : fail();
    }
    if (!exchange({link_frame::read, 0, size}, nullptr, 0, answer)) return false;
    if (!answer.kind_or_ok) {
      // A refused read must carry no bytes; if it does, the stream is out of step and the
      // connection is broken, though the result is false either way.
      if (answer.length != 0) fail();
      return false;
    }
    if (answer.length != size) return fail();
    // fail() returns false, so a short receive gives false and marks the connection broken.
    return link_frame::receive_all(fd_, data, size) || fail();
  }

  bool scsi(const std::uint8_t* cdb, std::size_t cdb_length, void* data, std::size_t data_length, bool data_in,
            std::uint8_t* scsi_status, unsigned) override {
    if (data_length > link_frame::largest_data) return false;
    std::lock_guard lock(mutex_);
    if (broken_) return false;
    std::uint8_t message[link_frame::header_size + link_frame::scsi_cdb_bytes] = {};
    // The value packs the CDB length with 0x100 as the data-in flag: a 10-byte CDB reading from
    // the device gives 0x10A.
    link_frame::encode({link_frame::scsi, static_cast<std::uint32_t>(cdb_length) | (data_in ? 0x100u : 0u), data_length},
                 message);
    std::memcpy(message + link_frame::header_size, cdb, cdb_length);
    // The data travels with the command only when it moves to the device.
    if (!link_frame::send_all(fd_, message, sizeof message, data, data_in ? 0 : data_length)) return fail();
    std::uint8_t header[link_frame::header_size];
    if (!link_frame::receive_all(fd_, header, sizeof header)) return fail();
    const link_frame::Header answer = link_frame::decode(header);
    // Only a successful data-in command answers with bytes, exactly data_length of them; any other
    // length breaks the connection.
    const std::uint64_t expected = answer.kind_or_ok && data_in ? data_length : 0;
    if (answer.length != expected) return fail();
    if (expected && !link_frame::receive_all(fd_, data, data_length)) return fail();
    if (!answer.kind_or_ok) return false;
    *scsi_status = static_cast<std::uint8_t>(answer.value);
    return true;
  }

  // Only shuts the stream down: a call running on another thread then sees the stream end instead
  // of a descriptor number that could already be reused.
  void close() override { ::shutdown(fd_, SHUT_RDWR); }

 private:
  // Sends a message with its payload and receives the answer's header.
  bool exchange(const link_frame::Header& request, const void* payload, std::size_t size, link_frame::Header& answer) {
    if (broken_) return false;
    std::uint8_t header[link_frame::header_size];
    link_frame::encode(request, header);
    if (!link_frame::send_all(fd_, header, sizeof header, payload, size)) return fail();
    if (!link_frame::receive_all(fd_, header, sizeof header)) return fail();
    answer = link_frame::decode(header);
    return true;
  }

  // The shared block that holds the bytes, shared with the device on this
  // connection first if it was not yet; nothing when the bytes lie outside
  // every shared block or the device side does not take the block (then the
  // bytes cross the socket).
  std::optional<SharedDeviceSpan> shared_span(const void* data, std::size_t size) {
    // Zero-byte transfers and broken connections never use a shared block.
    if (broken_ || size == 0) return std::nullopt;
    const auto span = find_shared_device_memory(data, size);
    // A block the device side once refused is not offered again on this connection.
    if (!span || refused_blocks_.count(span->block_id)) return std::nullopt;
    if (shared_blocks_.count(span->block_id)) return span;
    std::uint8_t message[link_frame::header_size + link_frame::share_bytes];
    link_frame::encode({link_frame::share, 0, span->block_size}, message);
    link_frame::put_u64(message + link_frame::header_size, span->block_id);
    // The share message names the block and its size, and the block's descriptor follows in a
    // separate message.
    if (!link_frame::send_all(fd_, message, sizeof message) || !link_frame::send_descriptor(fd_, span->fd)) {
      fail();
      return std::nullopt;
    }
    std::uint8_t header[link_frame::header_size];
    if (!link_frame::receive_all(fd_, header, sizeof header)) {
      fail();
      return std::nullopt;
    }
    // A refusal is remembered, so each block is offered at most once per connection.
    if (link_frame::decode(header).kind_or_ok == 0) {
      refused_blocks_.insert(span->block_id);
      return std::nullopt;
    }
    shared_blocks_.insert(span->block_id);
    return span;
  }

  // A write or read inside a shared block: only the block, offset and length
  // cross the socket.
  bool exchange_shared(link_frame::Kind kind, const SharedDeviceSpan& span, std::size_t size, link_frame::Header& answer) {
    std::uint8_t message[link_frame::header_size + link_frame::shared_transfer_bytes];
    // The block id follows the header, then the offset 8 bytes later.
    link_frame::encode({kind, 0, size}, message);
    link_frame::put_u64(message + link_frame::header_size, span.block_id);
    link_frame::put_u64(message + link_frame::header_size + 8, span.offset);
    if (!link_frame::send_all(fd_, message, sizeof message)) return fail();
    std::uint8_t header[link_frame::header_size];
    if (!link_frame::receive_all(fd_, header, sizeof header)) return fail();
    answer = link_frame::decode(header);
    return true;
  }

  // The stream is out of step or gone: the device is treated as gone.
  bool fail() {
    broken_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    return false;
  }

  // Held for each whole exchange, so another handle's call on this connection waits rather than
  // interleaving.
  std::mutex mutex_;
  int fd_;
  bool broken_ = false;
  std::unordered_set<std::uint64_t> shared_blocks_;   // the device side maps them
  std::unordered_set<std::uint64_t> refused_blocks_;  // the device side could not
};

}  // namespace

std::unique_ptr<DeviceConnection> open_simulator_socket(std::string_view path, int* system_error) {
  int ignored = 0;
  // SocketConnection::open stores its error without checking for null, so a null `system_error` is
  // redirected to a local.
  if (!system_error) system_error = &ignored;
  const std::string socket_path = device_socket_path(path).string();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // On Linux sun_path holds 108 bytes, so the longest usable path is 107 bytes plus the
  // terminating zero.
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
  // A refused or failed connection is reported as ERROR_FILE_NOT_FOUND (2).
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    // No simulator serves this path (or it has gone): as Windows says for a
    // device path that names nothing.
    *system_error = device_error_file_not_found;
    return nullptr;
  }
  auto connection = std::make_unique<SocketConnection>(fd);
  // On refusal the connection is destroyed here, and its destructor closes the socket.
  if (!connection->open(system_error)) return nullptr;
  return connection;
}

}  // namespace detail
}  // namespace platform
