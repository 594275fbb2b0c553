/*
 * Serves a device endpoint over a Unix-domain stream socket. The constructor binds and listens,
 * then starts an accept thread that gives each accepted connection its own thread running serve.
 * Connections live in a list guarded by mutex_; each sets its done flag and signals finished_ when
 * its loop ends, so the accept loop can join and close finished ones. serve reads one fixed header
 * per request, calls the endpoint according to its kind, and answers with a header plus data,
 * while blocks shared by descriptor let bulk transfers go through mapped memory.
 */
#include "sim/socket_server.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <vector>

#include "platform/link_frame.h"
#include "sim/link_calls.h"

namespace qvsim {

namespace link_frame = platform::link_frame;

DeviceSocketServer::DeviceSocketServer(std::filesystem::path socket_path,
                                       std::shared_ptr<platform::DeviceEndpoint> endpoint)
    : socket_path_(std::move(socket_path)), endpoint_(std::move(endpoint)) {
  const std::string path = socket_path_.string();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path must hold the path and its terminating NUL, so a path of exactly sizeof sun_path
  // bytes is refused; listen_fd_ stays -1 and listening() reports false.
  if (path.size() >= sizeof address.sun_path) {
    error_ = "socket path too long (at most " + std::to_string(sizeof address.sun_path - 1) + " bytes): " + path;
    return;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  std::error_code ignored;
  // Errors are ignored here; a missing directory shows up as a bind failure below.
  std::filesystem::create_directories(socket_path_.parent_path(), ignored);
  ::unlink(path.c_str());  // a socket left by a simulator that did not stop cleanly
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 16) != 0) {
    error_ = "cannot listen on " + path + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return;
  }
  // listen_fd_ is set only after bind and listen succeed; the destructor and listening() rely on
  // it being -1 otherwise.
  listen_fd_ = fd;
  accept_thread_ = std::thread([this] { accept_loop(); });
}

DeviceSocketServer::~DeviceSocketServer() {
  // Without a listening socket no thread was started, so there is nothing to stop.
  if (listen_fd_ < 0) return;
  // Set before the shutdown so the accept loop, woken by an error or by one last connection, sees
  // it and returns.
  stopping_ = true;
  ::unlink(socket_path_.string().c_str());
  ::shutdown(listen_fd_, SHUT_RDWR);  // wakes the accepting thread
  accept_thread_.join();
  ::close(listen_fd_);
  // Connections are moved out under the lock and joined after it is released, because each serve
  // thread takes mutex_ as its last step and joining while holding it would deadlock.
  std::list<Connection> connections;
  {
    std::unique_lock lock(mutex_);
    // Requests already taken are answered (a reset is acknowledged before
    // the device goes): stop receiving, give the answers a moment to leave,
    // then cut what is left.
    for (auto& connection : connections_) ::shutdown(connection.fd, SHUT_RD);
    // Waits at most two seconds; the predicate is rechecked whenever a serve thread notifies
    // finished_.
    finished_.wait_for(lock, std::chrono::seconds(2), [this] {
      return std::all_of(connections_.begin(), connections_.end(),
                         [](const Connection& c) { return c.done.load(); });
    });
    connections.splice(connections.begin(), connections_);
  }
  // A full shutdown wakes serve threads still blocked in a receive or send, so the joins below
  // return.
  for (auto& connection : connections) ::shutdown(connection.fd, SHUT_RDWR);
  for (auto& connection : connections) {
    connection.thread.join();
    ::close(connection.fd);
  }
}

void DeviceSocketServer::accept_loop() {
  while (!stopping_) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // EINTR and ECONNABORTED are transient; any other error, including the one caused by the
      // destructor's shutdown, ends the loop.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    std::lock_guard lock(mutex_);
    // Finished connections are joined and closed before a new one is added, so the list does not
    // grow without bound.
    reap_finished();
    // A connection accepted after stopping_ was set is closed rather than served.
    if (stopping_) {
      ::close(fd);
      return;
    }
    // std::list keeps element addresses stable when other elements are added or erased, so the
    // reference captured by the thread stays valid until this element is erased after its thread
    // is joined.
    Connection& connection = connections_.emplace_back();
    connection.fd = fd;
    connection.thread = std::thread([this, &connection] { serve(connection); });
  }
}

// Runs with mutex_ held; done is set as serve's last act, so join returns promptly.
void DeviceSocketServer::reap_finished() {
  for (auto it = connections_.begin(); it != connections_.end();) {
    if (it->done) {
      it->thread.join();
      ::close(it->fd);
      it = connections_.erase(it);
    } else {
      ++it;
    }
  }
}

namespace {

// The host's shared blocks mapped on one connection. The device reads and
// writes bulk data in them directly, as its DMA engine would in host memory.
class SharedBlocks {
 public:
  SharedBlocks() = default;
  SharedBlocks(const SharedBlocks&) = delete;
  SharedBlocks& operator=(const SharedBlocks&) = delete;
  ~SharedBlocks() {
    for (const auto& [id, block] : blocks_) ::munmap(block.data, block.size);
  }

  // Maps the block the host passed; false when it is not usable: it must be
  // sealed against shrinking (a mapping past the end of a shrunk object
  // would fault) and hold at least `size` bytes.
  bool add(std::uint64_t id, int block_fd, std::uint64_t size) {
    // add closes block_fd on every later path; the mapping stays valid after the close.
    if (block_fd < 0) return false;
    struct stat info {};
    const int seals = ::fcntl(block_fd, F_GET_SEALS);
    // A duplicate id is refused rather than replacing the existing mapping, and size must lie in
    // 1..largest_shared_block.
    const bool usable = size > 0 && size <= link_frame::largest_shared_block && seals >= 0 &&
                        (seals & F_SEAL_SHRINK) != 0 && ::fstat(block_fd, &info) == 0 &&
                        static_cast<std::uint64_t>(info.st_size) >= size && !blocks_.count(id);
    void* data = usable ? ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, block_fd, 0) : MAP_FAILED;
    ::close(block_fd);
    if (data == MAP_FAILED) return false;
    blocks_[id] = Block{static_cast<std::uint8_t*>(data), static_cast<std::size_t>(size)};
    return true;
  }

  // The bytes [offset, offset + size) of block `id`, or null when they are
  // not all inside a mapped block.
  std::uint8_t* find(std::uint64_t id, std::uint64_t offset, std::uint64_t size) const {
    const auto it = blocks_.find(id);
    // Compares size against size - offset rather than computing offset + size, which cannot
    // overflow. Example: block of 4096 bytes, offset 4000, size 100: 100 > 96, so null.
    if (it == blocks_.end() || offset > it->second.size || size > it->second.size - offset) return nullptr;
    return it->second.data + offset;
  }

 private:
  struct Block {
    std::uint8_t* data;
    std::size_t size;
  };
  std::map<std::uint64_t, Block> blocks_;
};

// Makes one call of a calls message on `endpoint`, appending what its answer
// carries to `answer`; false when the device did not take it.
bool make_call(platform::DeviceEndpoint& endpoint, const LinkCall& call, const SharedBlocks& shared,
               std::vector<std::uint8_t>& answer) {
  // at marks where this call's answer begins, so a failed call shrinks answer back and leaves
  // earlier calls' bytes intact.
  const std::size_t at = answer.size();
  switch (call.kind) {
    case link_frame::control: {
      answer.resize(at + platform::device_request_buffer_size, 0);
      if (endpoint.control(call.value, call.payload.data(), answer.data() + at)) return true;
      break;
    }
    // A write appends nothing to answer.
    case link_frame::write: return endpoint.write(call.payload.data(), call.payload.size());
    case link_frame::read: {
      answer.resize(at + call.length);
      if (endpoint.read(answer.data() + at, call.length)) return true;
      break;
    }
    case link_frame::write_shared:
    case link_frame::read_shared: {
      // The payload holds the block id in its first 8 bytes and the offset in the next 8; shared
      // transfers append nothing, the data moves in the mapped block.
      std::uint8_t* data =
          shared.find(link_frame::get_u64(call.payload.data()), link_frame::get_u64(call.payload.data() + 8), call.length);
      if (!data) return false;
      return call.kind == link_frame::write_shared ? endpoint.write(data, call.length) : endpoint.read(data, call.length);
    }
    default: break;
  }
  answer.resize(at);
  return false;
}

}  // namespace

void DeviceSocketServer::serve(Connection& connection) {
  const int fd = connection.fd;
  bool opened = false;
  std::vector<std::uint8_t> buffer;
  std::vector<std::uint8_t> answer;
  SharedBlocks shared;
  std::uint8_t header[link_frame::header_size];
  // The reply header is encoded into the same buffer the request header was read into, which is
  // safe because the request is decoded first.
  const auto reply = [&](std::uint32_t ok, std::uint32_t value, const void* data, std::size_t size) {
    link_frame::encode({ok, value, size}, header);
    return link_frame::send_all(fd, header, sizeof header, data, size);
  };
  for (;;) {
    // A failed receive, an oversized length, an unknown kind or a failed send all end the
    // connection without an error answer.
    if (!link_frame::receive_all(fd, header, sizeof header)) break;
    const link_frame::Header request = link_frame::decode(header);
    if (request.length > link_frame::largest_data) break;
    bool sent = false;
    switch (request.kind_or_ok) {
      case link_frame::open: {
        int error = platform::device_error_gen_failure;
        // opened gates every later request: before a successful open each is answered with ok 0.
        opened = endpoint_->open(&error);
        sent = reply(opened, opened ? 0 : static_cast<std::uint32_t>(error), nullptr, 0);
        break;
      }
      case link_frame::control: {
        std::uint8_t in[platform::device_request_buffer_size];
        std::uint8_t out[platform::device_request_buffer_size] = {};
        // The data must be exactly device_request_buffer_size bytes; out starts zeroed, so a
        // refused control answers zeros.
        if (request.length != sizeof in || !link_frame::receive_all(fd, in, sizeof in)) break;
        const bool ok = opened && endpoint_->control(request.value, in, out);
        sent = reply(ok, 0, out, sizeof out);
        break;
      }
      case link_frame::write: {
        buffer.resize(request.length);
        if (!link_frame::receive_all(fd, buffer.data(), buffer.size())) break;
        sent = reply(opened && endpoint_->write(buffer.data(), buffer.size()), 0, nullptr, 0);
        break;
      }
      case link_frame::read: {
        buffer.resize(request.length);
        const bool ok = opened && endpoint_->read(buffer.data(), buffer.size());
        sent = ok ? reply(1, 0, buffer.data(), buffer.size()) : reply(0, 0, nullptr, 0);
        break;
      }
      case link_frame::scsi: {
        // The low byte of value is the CDB length, bit 8 the direction. Example: value 0x10A is a
        // 10-byte CDB with data coming in. All scsi_cdb_bytes are received whatever the CDB
        // length.
        const std::size_t cdb_length = request.value & 0xFFu;
        const bool data_in = (request.value & 0x100u) != 0;
        std::uint8_t cdb[link_frame::scsi_cdb_bytes];
        if (cdb_length < 6 || cdb_length > sizeof cdb || !link_frame::receive_all(fd, cdb, sizeof cdb)) break;
        buffer.resize(request.length);
        // For data out, request.length bytes follow the CDB; for data in, the buffer only receives
        // the device's bytes.
        if (!data_in && !link_frame::receive_all(fd, buffer.data(), buffer.size())) break;
        std::uint8_t status = 0;
        const bool ok =
            opened && endpoint_->scsi(cdb, cdb_length, buffer.data(), buffer.size(), data_in, &status);
        // The endpoint's status byte goes in value even when the call failed; data is returned
        // only on a successful data-in.
        sent = reply(ok, status, buffer.data(), ok && data_in ? buffer.size() : 0);
        break;
      }
      case link_frame::share: {
        std::uint8_t id[link_frame::share_bytes];
        int block_fd = -1;
        if (!link_frame::receive_all(fd, id, sizeof id) || !link_frame::receive_descriptor(fd, block_fd)) break;
        // request.length carries the block's size; the descriptor arrives separately from the id
        // bytes.
        sent = reply(shared.add(link_frame::get_u64(id), block_fd, request.length), 0, nullptr, 0);
        break;
      }
      case link_frame::write_shared:
      case link_frame::read_shared: {
        std::uint8_t where[link_frame::shared_transfer_bytes];
        if (!link_frame::receive_all(fd, where, sizeof where)) break;
        std::uint8_t* data = shared.find(link_frame::get_u64(where), link_frame::get_u64(where + 8), request.length);
        const bool ok = opened && data != nullptr &&
                        (request.kind_or_ok == link_frame::write_shared ? endpoint_->write(data, request.length)
                                                                  : endpoint_->read(data, request.length));
        sent = reply(ok, 0, nullptr, 0);
        break;
      }
      case link_frame::calls: {
        // The calls of a sequence one after the other, as if each had come
        // alone, up to the first the device does not take.
        buffer.resize(request.length);
        if (!link_frame::receive_all(fd, buffer.data(), buffer.size())) break;
        const auto calls = parse_link_calls(buffer, request.value);
        if (!calls) break;
        answer.clear();
        std::uint32_t done = 0;
        while (opened && done < calls->size() && make_call(*endpoint_, (*calls)[done], shared, answer)) ++done;
        sent = reply(done, 0, answer.data(), answer.size());
        break;
      }
      default: break;
    }
    if (!sent) break;
  }
  // The endpoint is closed only if this connection opened it.
  if (opened) endpoint_->close();
  std::lock_guard lock(mutex_);
  // done is set under mutex_, so the destructor's wait cannot check the predicate and then miss
  // this notification.
  connection.done = true;
  finished_.notify_all();
}

}  // namespace qvsim
