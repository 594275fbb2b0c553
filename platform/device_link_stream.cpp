// A device reached over a byte stream to the qvsim program (a Unix-domain
// socket on Linux, a loopback TCP connection in the Windows test set-up):
// one handle per stream, speaking the messages of link_frame.h.

#include <cstring>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <vector>

#include "platform/device_link.h"
#include "platform/device_link_connection.h"
#include "platform/device_memory.h"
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
    if (broken_) return false;
    // The answer to a control message always carries the 512 bytes, so its
    // header and bytes are taken with one call.
    std::uint8_t header[link_frame::header_size];
    link_frame::encode({link_frame::control, code, device_request_buffer_size}, header);
    if (!link_frame::send_all(fd_, header, sizeof header, in512, device_request_buffer_size) ||
        !link_frame::receive_all(fd_, header, sizeof header, out512, device_request_buffer_size))
      return fail();
    const link_frame::Header answer = link_frame::decode(header);
    if (answer.length != device_request_buffer_size) return fail();
    return answer.kind_or_ok != 0;
  }

  bool write(const void* data, std::size_t size) override {
    if (size > link_frame::largest_data) return false;
    std::lock_guard lock(mutex_);
    link_frame::Header answer{};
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
      return answer.length == 0 ? answer.kind_or_ok != 0 : fail();
    }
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
    if (!link_frame::send_all(fd_, message, sizeof message, data, data_in ? 0 : data_length)) return fail();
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

  std::size_t calls(std::span<const DeviceCall> calls) override {
    std::lock_guard lock(mutex_);
    std::size_t done = 0;
    while (done < calls.size()) {
      const std::size_t packed = pack_calls(calls.subspan(done));
      if (broken_) return done;
      if (packed == 0) {
        // A bulk transfer too large to travel inside a calls message goes
        // alone (and fails there if no message can carry it).
        if (!DeviceConnection::calls(calls.subspan(done, 1))) return done;
        ++done;
        continue;
      }
      const std::size_t answered = exchange_calls(calls.subspan(done, packed));
      done += answered;
      if (answered < packed) return done;
    }
    return done;
  }

  void close() override { shutdown_stream(fd_); }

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
  // bytes cross the stream).
  std::optional<SharedDeviceSpan> shared_span(const void* data, std::size_t size) {
    if (broken_ || size == 0) return std::nullopt;
    const auto span = find_shared_device_memory(data, size);
    if (!span || refused_blocks_.count(span->block_id)) return std::nullopt;
    if (shared_blocks_.count(span->block_id)) return span;
    std::uint8_t message[link_frame::header_size + link_frame::share_bytes];
    link_frame::encode({link_frame::share, 0, span->block_size}, message);
    link_frame::put_u64(message + link_frame::header_size, span->block_id);
    if (!link_frame::send_all(fd_, message, sizeof message) || !link_frame::send_descriptor(fd_, span->fd)) {
      fail();
      return std::nullopt;
    }
    std::uint8_t header[link_frame::header_size];
    if (!link_frame::receive_all(fd_, header, sizeof header)) {
      fail();
      return std::nullopt;
    }
    if (link_frame::decode(header).kind_or_ok == 0) {
      refused_blocks_.insert(span->block_id);
      return std::nullopt;
    }
    shared_blocks_.insert(span->block_id);
    return span;
  }

  // A write or read inside a shared block: only the block, offset and length
  // cross the stream.
  bool exchange_shared(link_frame::Kind kind, const SharedDeviceSpan& span, std::size_t size,
                       link_frame::Header& answer) {
    std::uint8_t message[link_frame::header_size + link_frame::shared_transfer_bytes];
    link_frame::encode({kind, 0, size}, message);
    link_frame::put_u64(message + link_frame::header_size, span.block_id);
    link_frame::put_u64(message + link_frame::header_size + 8, span.offset);
    if (!link_frame::send_all(fd_, message, sizeof message)) return fail();
    std::uint8_t header[link_frame::header_size];
    if (!link_frame::receive_all(fd_, header, sizeof header)) return fail();
    answer = link_frame::decode(header);
    return true;
  }

  // Answer bytes a call brings back after the calls message's header.
  static std::size_t answer_bytes(const DeviceCall& call, bool shared) {
    if (call.kind == DeviceCall::Kind::control) return device_request_buffer_size;
    return call.kind == DeviceCall::Kind::read && !shared ? call.size : 0;
  }

  // Encodes as many of `calls` as one message takes into message_ (the
  // header left for exchange_calls) and returns how many; 0 when the stream
  // is broken or the first call does not fit a calls message.
  std::size_t pack_calls(std::span<const DeviceCall> calls) {
    message_.assign(link_frame::header_size, 0);
    shared_.clear();
    std::uint64_t answer = 0;
    std::size_t packed = 0;
    for (const DeviceCall& call : calls) {
      if (broken_ || packed == link_frame::largest_call_count) break;
      const bool moves_data = call.kind != DeviceCall::Kind::control;
      const std::optional<SharedDeviceSpan> span =
          moves_data ? shared_span(call.kind == DeviceCall::Kind::write ? call.write_data : call.read_data, call.size)
                     : std::nullopt;
      if (broken_) break;
      const std::uint64_t inline_out =
          call.kind == DeviceCall::Kind::control ? device_request_buffer_size
          : call.kind == DeviceCall::Kind::write && !span ? call.size
                                                          : 0;
      const std::size_t extra = answer_bytes(call, span.has_value());
      // message_ holds the message's header so far, as many bytes as this
      // call's own header adds to the body.
      const std::uint64_t body = message_.size() + (span ? link_frame::shared_transfer_bytes : 0) + inline_out;
      if (body > link_frame::largest_data || answer + extra > link_frame::largest_data) break;
      append_call(call, span);
      shared_.push_back(span.has_value());
      answer += extra;
      ++packed;
    }
    return broken_ ? 0 : packed;
  }

  void append_call(const DeviceCall& call, const std::optional<SharedDeviceSpan>& span) {
    std::uint8_t header[link_frame::header_size + link_frame::shared_transfer_bytes];
    const auto append = [this](const void* bytes, std::size_t size) {
      const auto* first = static_cast<const std::uint8_t*>(bytes);
      message_.insert(message_.end(), first, first + size);
    };
    switch (call.kind) {
      case DeviceCall::Kind::control:
        link_frame::encode({link_frame::control, call.code, device_request_buffer_size}, header);
        append(header, link_frame::header_size);
        append(call.in512, device_request_buffer_size);
        return;
      case DeviceCall::Kind::write:
      case DeviceCall::Kind::read: {
        const bool write = call.kind == DeviceCall::Kind::write;
        if (span) {
          link_frame::encode({write ? link_frame::write_shared : link_frame::read_shared, 0, call.size}, header);
          link_frame::put_u64(header + link_frame::header_size, span->block_id);
          link_frame::put_u64(header + link_frame::header_size + 8, span->offset);
          append(header, sizeof header);
          return;
        }
        link_frame::encode({write ? link_frame::write : link_frame::read, 0, call.size}, header);
        append(header, link_frame::header_size);
        if (write && call.size) append(call.write_data, call.size);
        return;
      }
    }
  }

  // Sends the message packed for `calls` and takes its answer apart; how
  // many calls the device made.
  std::size_t exchange_calls(std::span<const DeviceCall> calls) {
    link_frame::encode({link_frame::calls, static_cast<std::uint32_t>(calls.size()),
                        message_.size() - link_frame::header_size},
                       message_.data());
    std::uint8_t header[link_frame::header_size];
    const auto cut = [this] {
      fail();
      return std::size_t{0};
    };
    if (!link_frame::send_all(fd_, message_.data(), message_.size()) ||
        !link_frame::receive_all(fd_, header, sizeof header))
      return cut();
    const link_frame::Header answer = link_frame::decode(header);
    if (answer.kind_or_ok > calls.size()) return cut();
    const std::size_t done = answer.kind_or_ok;
    std::uint64_t expected = 0;
    for (std::size_t i = 0; i < done; ++i) expected += answer_bytes(calls[i], shared_[i]);
    if (answer.length != expected) return cut();
    answer_.resize(expected);
    if (expected && !link_frame::receive_all(fd_, answer_.data(), answer_.size())) return cut();
    const std::uint8_t* next = answer_.data();
    for (std::size_t i = 0; i < done; ++i) {
      const std::size_t size = answer_bytes(calls[i], shared_[i]);
      if (size == 0) continue;
      std::memcpy(calls[i].kind == DeviceCall::Kind::control ? calls[i].out512 : calls[i].read_data, next, size);
      next += size;
    }
    return done;
  }

  // The stream is out of step or gone: the device is treated as gone.
  bool fail() {
    broken_ = true;
    shutdown_stream(fd_);
    return false;
  }

  // Recursive: a sequence may make one of its calls as a single call.
  std::recursive_mutex mutex_;
  int fd_;
  bool broken_ = false;
  std::unordered_set<std::uint64_t> shared_blocks_;   // the device side maps them
  std::unordered_set<std::uint64_t> refused_blocks_;  // the device side could not
  // A calls message being built and its answer, kept for the next ones.
  std::vector<std::uint8_t> message_;
  std::vector<bool> shared_;  // per call packed: its data lies in a shared block
  std::vector<std::uint8_t> answer_;
};

}  // namespace

std::unique_ptr<DeviceConnection> open_stream_connection(int fd, int* system_error) {
  auto connection = std::make_unique<SocketConnection>(fd);
  if (!connection->open(system_error)) return nullptr;
  return connection;
}

}  // namespace platform::detail
