/*
 * Routes each device-link call from an integer handle to the connection behind it. device_open
 * first looks for an in-process endpoint under the normalised path, hands any other non-empty path
 * to the host's transport, and stores the resulting connection in one process-wide DeviceTable
 * under a fresh handle. Each later call checks its buffer arguments, fetches the connection as a
 * shared reference under the table's lock and makes the call outside it. device_close takes the
 * handle out of the table before closing the connection, so no new call can find it.
 */
#include "platform/device_link.h"

#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "platform/device_link_connection.h"

namespace platform {
namespace {

// A handle onto an in-process endpoint.
class EndpointConnection final : public detail::DeviceConnection {
 public:
  // Holds a shared reference, so an endpoint that is unregistered while a handle is open stays
  // alive for that handle.
  explicit EndpointConnection(std::shared_ptr<DeviceEndpoint> endpoint) : endpoint_(std::move(endpoint)) {}
  bool control(std::uint32_t code, const std::uint8_t* in512, std::uint8_t* out512) override {
    return endpoint_->control(code, in512, out512);
  }
  bool write(const void* data, std::size_t size) override { return endpoint_->write(data, size); }
  bool read(void* data, std::size_t size) override { return endpoint_->read(data, size); }
  bool scsi(const std::uint8_t* cdb, std::size_t cdb_length, void* data, std::size_t data_length, bool data_in,
            std::uint8_t* scsi_status, unsigned) override {
    return endpoint_->scsi(cdb, cdb_length, data, data_length, data_in, scsi_status);
  }
  void close() override { endpoint_->close(); }

 private:
  std::shared_ptr<DeviceEndpoint> endpoint_;
};

// Open handles and in-process endpoints. Calls on a handle run outside the
// lock, on a shared reference, so a slow device never holds up other
// handles and a close racing with a call cannot free the connection under it.
class DeviceTable {
 public:
  // A function-local static is built on first use, and C++ makes that first construction
  // thread-safe.
  static DeviceTable& instance() {
    static DeviceTable table;
    return table;
  }

  DeviceHandle add(std::shared_ptr<detail::DeviceConnection> connection) {
    std::lock_guard lock(mutex_);
    // Handles are never reused, so a stale handle cannot reach a new device.
    if (next_handle_ == invalid_device_handle || next_handle_ < 1) next_handle_ = 1;
    const DeviceHandle handle = next_handle_++;
    open_.emplace(handle, std::move(connection));
    return handle;
  }

  // Returns a copy of the shared pointer, so the connection outlives a device_close that takes it
  // while the caller is still using it.
  std::shared_ptr<detail::DeviceConnection> find(DeviceHandle handle) {
    std::lock_guard lock(mutex_);
    const auto it = open_.find(handle);
    return it == open_.end() ? nullptr : it->second;
  }

  // Moves the connection out and erases the entry, so a second device_close on the same handle
  // finds nothing and close() runs once per handle.
  std::shared_ptr<detail::DeviceConnection> take(DeviceHandle handle) {
    std::lock_guard lock(mutex_);
    const auto it = open_.find(handle);
    if (it == open_.end()) return nullptr;
    auto connection = std::move(it->second);
    open_.erase(it);
    return connection;
  }

  void register_endpoint(std::string key, std::shared_ptr<DeviceEndpoint> endpoint) {
    std::lock_guard lock(mutex_);
    endpoints_[std::move(key)] = std::move(endpoint);
  }

  bool unregister_endpoint(const std::string& key) {
    std::lock_guard lock(mutex_);
    return endpoints_.erase(key) != 0;
  }

  std::shared_ptr<DeviceEndpoint> endpoint(const std::string& key) {
    std::lock_guard lock(mutex_);
    const auto it = endpoints_.find(key);
    return it == endpoints_.end() ? nullptr : it->second;
  }

 private:
  std::mutex mutex_;
  DeviceHandle next_handle_ = 1;
  std::unordered_map<DeviceHandle, std::shared_ptr<detail::DeviceConnection>> open_;
  // Keyed by the normalised path, so every spelling of a device path finds the same endpoint.
  std::map<std::string, std::shared_ptr<DeviceEndpoint>> endpoints_;
};

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

void set_error(int* system_error, int value) {
  if (system_error) *system_error = value;
}

std::unique_ptr<detail::DeviceConnection> open_endpoint(std::shared_ptr<DeviceEndpoint> endpoint,
                                                        int* system_error) {
  // Preset so that an endpoint refusing without storing a code still reports ERROR_GEN_FAILURE
  // (31).
  int refused = device_error_gen_failure;
  if (!endpoint->open(&refused)) {
    set_error(system_error, refused);
    return nullptr;
  }
  return std::make_unique<EndpointConnection>(std::move(endpoint));
}

}  // namespace

// The fallback for transports with no batched form: each call in turn, stopping at the first
// failure. For three calls whose second fails this returns 1, and the third is never made.
std::size_t detail::DeviceConnection::calls(std::span<const DeviceCall> calls) {
  std::size_t done = 0;
  for (const DeviceCall& call : calls) {
    bool ok = false;
    switch (call.kind) {
      case DeviceCall::Kind::control: ok = control(call.code, call.in512, call.out512); break;
      case DeviceCall::Kind::write: ok = write(call.write_data, call.size); break;
      case DeviceCall::Kind::read: ok = read(call.read_data, call.size); break;
    }
    if (!ok) break;
    ++done;
  }
  return done;
}

std::string normalise_device_path(std::string_view path) {
  // For example "\\.\USB#Vid_1" becomes "usb#vid_1". Only 'A'..'Z' are lowered, so bytes of other
  // encodings pass unchanged.
  if (path.starts_with("\\\\?\\") || path.starts_with("\\\\.\\")) path.remove_prefix(4);
  std::string key(path);
  for (char& c : key) c = lower_ascii(c);
  return key;
}

void register_device_endpoint(std::string_view path, std::shared_ptr<DeviceEndpoint> endpoint) {
  DeviceTable::instance().register_endpoint(normalise_device_path(path), std::move(endpoint));
}

bool unregister_device_endpoint(std::string_view path) {
  return DeviceTable::instance().unregister_endpoint(normalise_device_path(path));
}

DeviceHandle device_open(std::string_view path, int* system_error) {
  // Cleared first, so a successful open leaves 0 behind.
  set_error(system_error, 0);
  std::unique_ptr<detail::DeviceConnection> connection;
  // A registered endpoint wins even over a "/dev/" path.
  if (auto endpoint = DeviceTable::instance().endpoint(normalise_device_path(path))) {
    connection = open_endpoint(std::move(endpoint), system_error);
  } else if (!path.empty()) {
    connection = detail::open_host_device(path, system_error);
  } else {
    // An empty path that no endpoint serves is reported as not found without asking the host.
    set_error(system_error, device_error_file_not_found);
  }
  // The transport or open_endpoint has already stored the error code.
  if (!connection) return invalid_device_handle;
  return DeviceTable::instance().add(std::move(connection));
}

bool device_control(DeviceHandle handle, std::uint32_t code, const std::uint8_t* in512, std::uint8_t* out512) {
  if (!in512 || !out512) return false;
  const auto connection = DeviceTable::instance().find(handle);
  return connection && connection->control(code, in512, out512);
}

bool device_write(DeviceHandle handle, const void* data, std::size_t size) {
  // A null buffer is accepted only for a zero-byte transfer.
  if (!data && size != 0) return false;
  const auto connection = DeviceTable::instance().find(handle);
  return connection && connection->write(data, size);
}

bool device_read(DeviceHandle handle, void* data, std::size_t size) {
  if (!data && size != 0) return false;
  const auto connection = DeviceTable::instance().find(handle);
  return connection && connection->read(data, size);
}

std::size_t device_calls(DeviceHandle handle, std::span<const DeviceCall> calls) {
  // A call without its buffers fails as the single call would; the calls
  // before it are still made.
  std::size_t usable = 0;
  // For example, a control call with both buffers followed by a write with null data and size 4
  // gives usable = 1: only the control call is made and the result is at most 1.
  for (const DeviceCall& call : calls) {
    const bool ok = call.kind == DeviceCall::Kind::control ? call.in512 && call.out512
                    : call.kind == DeviceCall::Kind::write  ? call.write_data || call.size == 0
                                                            : call.read_data || call.size == 0;
    if (!ok) break;
    ++usable;
  }
  // With no usable call the handle is never looked up, so even an invalid handle gives 0 here.
  if (usable == 0) return 0;
  const auto connection = DeviceTable::instance().find(handle);
  return connection ? connection->calls(calls.first(usable)) : 0;
}

bool device_close(DeviceHandle handle) {
  const auto connection = DeviceTable::instance().take(handle);
  if (!connection) return false;
  connection->close();
  return true;
}

bool device_scsi(DeviceHandle handle, const std::uint8_t* cdb, std::size_t cdb_length, void* data,
                 std::size_t data_length, bool data_in, std::uint8_t* scsi_status, unsigned timeout_seconds) {
  // Checked here, so no transport ever sees a CDB shorter than 6 or longer than 16 bytes.
  if (!cdb || cdb_length < 6 || cdb_length > 16 || (!data && data_length != 0) || !scsi_status) return false;
  const auto connection = DeviceTable::instance().find(handle);
  return connection && connection->scsi(cdb, cdb_length, data, data_length, data_in, scsi_status, timeout_seconds);
}

}  // namespace platform
