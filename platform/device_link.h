#pragma once
// The device link: a handle-based channel to a USB boot device, in place of
// CreateFile / DeviceIoControl / WriteFile / ReadFile / CloseHandle on the
// boot driver's device.
//
// A handle is an int; -1 is the invalid handle. Every call is thread-safe;
// calls on one device are carried out one at a time, in the order they reach
// it. A call that the device does not accept, or any call on a handle whose
// device has gone away, returns false, as the Windows calls fail.
//
// How a path is reached (the first rule that matches wins):
//  1. An in-process device registered under the path with
//     register_device_endpoint (tests and the simulator library).
//  2. A path beginning "/dev/" is opened as a file: write and read go to it,
//     device_scsi uses the Linux SG_IO request (a real card reader, /dev/sgN
//     or /dev/sdX); device_control is not available there.
//  3. Anything else is a simulated device served by the qvsim program over a
//     Unix-domain stream socket; device_socket_path() says where.
//
// Paths are compared as Windows compares device paths: the prefix "\\?\" or
// "\\.\" is ignored and ASCII letters compare without case, so the operator
// program's "\\?\USB#Vid_..." and the card library's "\\.\USB#Vid_..." reach
// the same device.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace platform {

using DeviceHandle = int;
inline constexpr DeviceHandle invalid_device_handle = -1;

// Size of the input and the output buffer of every control request.
inline constexpr std::size_t device_request_buffer_size = 512;

// Windows system error codes that device_open reports.
inline constexpr int device_error_file_not_found = 2;   // ERROR_FILE_NOT_FOUND
inline constexpr int device_error_access_denied = 5;    // ERROR_ACCESS_DENIED
inline constexpr int device_error_not_ready = 21;       // ERROR_NOT_READY
inline constexpr int device_error_gen_failure = 31;     // ERROR_GEN_FAILURE

// Opens the device at `path`. On failure returns -1 and, when `system_error`
// is not null, stores a Windows system error code there (0 on success).
DeviceHandle device_open(std::string_view path, int* system_error);

// Sends control request `code` with the 512-byte input buffer `in512`; the
// device's 512-byte answer lands in `out512`.
bool device_control(DeviceHandle handle, std::uint32_t code, const std::uint8_t* in512, std::uint8_t* out512);

// Moves `size` bytes to the device (bulk write).
bool device_write(DeviceHandle handle, const void* data, std::size_t size);

// Moves exactly `size` bytes from the device into `data` (bulk read); fails
// when the device has fewer bytes to give.
bool device_read(DeviceHandle handle, void* data, std::size_t size);

// One call of a sequence given to device_calls: a control request, a bulk
// write or a bulk read, with the same arguments as the single calls above.
struct DeviceCall {
  enum class Kind : std::uint8_t { control, write, read };
  Kind kind = Kind::control;
  std::uint32_t code = 0;               // control: the request code
  const std::uint8_t* in512 = nullptr;  // control: its input buffer
  std::uint8_t* out512 = nullptr;       // control: where its answer lands
  const void* write_data = nullptr;     // write: the bytes
  void* read_data = nullptr;            // read: where the bytes land
  std::size_t size = 0;                 // write, read: the byte count

  static DeviceCall control(std::uint32_t code, const std::uint8_t* in512, std::uint8_t* out512) {
    return {Kind::control, code, in512, out512, nullptr, nullptr, 0};
  }
  static DeviceCall write(const void* data, std::size_t size) {
    return {Kind::write, 0, nullptr, nullptr, data, nullptr, size};
  }
  static DeviceCall read(void* data, std::size_t size) { return {Kind::read, 0, nullptr, nullptr, nullptr, data, size}; }
};

// Makes `calls` one after the other on one device, exactly as the single
// calls would be made in that order, and stops at the first that fails.
// Returns how many succeeded (all of them: calls.size()). The device still
// receives and answers every call on its own; a transport that can carries
// the whole sequence to the device in one message and its answers back in
// one, so the calling thread sleeps and wakes once for the sequence instead
// of once per call. No other call on the handle comes between them.
std::size_t device_calls(DeviceHandle handle, std::span<const DeviceCall> calls);

// Closes the handle; false when it was not open.
bool device_close(DeviceHandle handle);

// One SCSI command through the device (pass-through to a card reader):
// `cdb` of `cdb_length` bytes (6..16), then `data_length` bytes of `data`
// moved to the host (`data_in`) or to the device. True when the command was
// delivered and answered within `timeout_seconds` (a real reader; the
// simulator answers at once); `*scsi_status` then holds the SCSI status byte
// (0 = GOOD, 2 = CHECK CONDITION).
bool device_scsi(DeviceHandle handle, const std::uint8_t* cdb, std::size_t cdb_length, void* data,
                 std::size_t data_length, bool data_in, std::uint8_t* scsi_status, unsigned timeout_seconds = 60);

// The far end of an in-process device. Implementations serialise their own
// calls (several handles may reach one endpoint from several threads).
class DeviceEndpoint {
 public:
  virtual ~DeviceEndpoint() = default;
  // A handle was opened; false refuses it (`system_error` gets the code).
  virtual bool open(int* system_error) {
    (void)system_error;
    return true;
  }
  virtual void close() {}
  virtual bool control(std::uint32_t code, const std::uint8_t* in512, std::uint8_t* out512) = 0;
  virtual bool write(const void* data, std::size_t size) = 0;
  virtual bool read(void* data, std::size_t size) = 0;
  virtual bool scsi(const std::uint8_t* cdb, std::size_t cdb_length, void* data, std::size_t data_length,
                    bool data_in, std::uint8_t* scsi_status) {
    (void)cdb, (void)cdb_length, (void)data, (void)data_length, (void)data_in, (void)scsi_status;
    return false;
  }
};

// Makes `endpoint` reachable in this process under `path` (replacing what was
// registered there). Handles already open keep their endpoint.
void register_device_endpoint(std::string_view path, std::shared_ptr<DeviceEndpoint> endpoint);
// Takes the path away again; false when nothing was registered there.
bool unregister_device_endpoint(std::string_view path);

// The form under which paths are compared: the "\\?\" or "\\.\" prefix taken
// off and ASCII letters lowered.
std::string normalise_device_path(std::string_view path);

// The directory of the simulator's device sockets: $QVSIM_SOCKET_DIR when
// set, else the directory "qvsim" beside the registry root (see registry.h).
std::filesystem::path device_socket_directory();

// The socket of a simulated device: "<directory>/<16 hex digits>.sock", the
// digits being the 64-bit FNV-1a hash of the registry root, a '|' and the
// normalised path (so simulators publishing into different registries never
// share a socket). Unix socket addresses hold at most 107 bytes, so keep the
// directory short; a longer one makes opening fail as "file not found".
std::filesystem::path device_socket_path(std::string_view path);

}  // namespace platform
