// Windows: the USB boot driver's device, reached with CreateFileA,
// DeviceIoControl, WriteFile, ReadFile and CloseHandle; a card reader gets
// its SCSI commands through IOCTL_SCSI_PASS_THROUGH_DIRECT on the same kind
// of handle.

#include <windows.h>
#include <ntddscsi.h>

#include <cstddef>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/device_link.h"
#include "platform/device_link_connection.h"

namespace platform::detail {
namespace {

// The request block with room for the sense data behind it.
struct PassThroughWithSense {
  SCSI_PASS_THROUGH_DIRECT request;
  ULONG filler;
  // SenseInfoOffset is measured from the start of this block, so the driver places sense bytes in
  // `sense` here.
  UCHAR sense[32];
};

// Windows moves at most this much in one ReadFile/WriteFile call here.
constexpr DWORD kLargestTransfer = 1u << 30;

// Owns one driver handle. A mutex serialises every call so that control requests, transfers and
// SCSI commands on the handle never interleave. close() leaves the handle invalid, so any later
// call fails.
class DriverConnection final : public DeviceConnection {
 public:
  explicit DriverConnection(HANDLE h) : h_(h) {}
  ~DriverConnection() override { close(); }

  // Both buffers are taken as exactly device_request_buffer_size bytes, and the returned byte
  // count is not checked.
  bool control(std::uint32_t code, const std::uint8_t* in512, std::uint8_t* out512) override {
    std::lock_guard lock(mutex_);
    DWORD returned = 0;
    return valid() && ::DeviceIoControl(h_, code, const_cast<std::uint8_t*>(in512), device_request_buffer_size,
                                        out512, device_request_buffer_size, &returned, nullptr);
  }

  bool write(const void* data, std::size_t size) override {
    std::lock_guard lock(mutex_);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // Loops because one call may move fewer bytes than asked, and splits requests above
    // kLargestTransfer. A zero-byte result counts as failure, so the loop cannot spin.
    while (valid() && size > 0) {
      DWORD done = 0;
      const DWORD chunk = size > kLargestTransfer ? kLargestTransfer : static_cast<DWORD>(size);
      if (!::WriteFile(h_, bytes, chunk, &done, nullptr) || done == 0) return false;
      bytes += done;
      size -= done;
    }
    // Returns false on a closed handle, even when size is 0.
    return valid();
  }

  bool read(void* data, std::size_t size) override {
    std::lock_guard lock(mutex_);
    auto* bytes = static_cast<std::uint8_t*>(data);
    while (valid() && size > 0) {
      DWORD done = 0;
      const DWORD chunk = size > kLargestTransfer ? kLargestTransfer : static_cast<DWORD>(size);
      if (!::ReadFile(h_, bytes, chunk, &done, nullptr) || done == 0) return false;
      bytes += done;
      size -= done;
    }
    return valid();
  }

  bool scsi(const std::uint8_t* cdb, std::size_t cdb_length, void* data, std::size_t data_length, bool data_in,
            std::uint8_t* scsi_status, unsigned timeout_seconds) override {
    // Refuses lengths that the 32-bit transfer field or the fixed Cdb array cannot hold.
    if (data_length > 0xFFFFFFFFu || cdb_length > sizeof(SCSI_PASS_THROUGH_DIRECT::Cdb)) return false;
    PassThroughWithSense block;
    // Zeroing leaves every field not set below, and the sense area, cleared.
    std::memset(&block, 0, sizeof block);
    block.request.Length = sizeof block.request;
    block.request.CdbLength = static_cast<UCHAR>(cdb_length);
    block.request.SenseInfoLength = sizeof block.sense;
    block.request.SenseInfoOffset = offsetof(PassThroughWithSense, sense);
    // With no data the direction is left unspecified, whatever data_in says.
    block.request.DataIn = data_length == 0 ? SCSI_IOCTL_DATA_UNSPECIFIED
                                            : (data_in ? SCSI_IOCTL_DATA_IN : SCSI_IOCTL_DATA_OUT);
    block.request.DataTransferLength = static_cast<ULONG>(data_length);
    block.request.DataBuffer = data;
    block.request.TimeOutValue = timeout_seconds;
    std::memcpy(block.request.Cdb, cdb, cdb_length);
    // The lock covers only the call itself, since the block lives on this thread's stack.
    std::lock_guard lock(mutex_);
    DWORD returned = 0;
    // True means the request reached the device. A failing command shows only in *scsi_status, and
    // the sense bytes are not handed back.
    if (!valid() || !::DeviceIoControl(h_, IOCTL_SCSI_PASS_THROUGH_DIRECT, &block, sizeof block, &block,
                                       sizeof block, &returned, nullptr))
      return false;
    *scsi_status = block.request.ScsiStatus;
    return true;
  }

  void close() override {
    std::lock_guard lock(mutex_);
    if (valid()) ::CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
  }

 private:
  bool valid() const { return h_ != INVALID_HANDLE_VALUE; }

  std::mutex mutex_;
  HANDLE h_;
};

}  // namespace

// Opens an existing device for reading and writing, shared with other openers. On failure the
// Windows error code is stored in *system_error when it is given.
std::unique_ptr<DeviceConnection> open_device_file(std::string_view path, int* system_error) {
  const std::string name(path);
  const HANDLE h = ::CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    if (system_error) *system_error = static_cast<int>(::GetLastError());
    return nullptr;
  }
  return std::make_unique<DriverConnection>(h);
}

}  // namespace platform::detail
