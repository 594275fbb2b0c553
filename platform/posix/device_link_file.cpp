// Device files under /dev: a real card reader reached with the Linux SCSI
// generic request (SG_IO), on /dev/sgN or on the disk node /dev/sdX.

#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/device_link.h"
#include "platform/device_link_connection.h"

namespace platform::detail {
namespace {

// driver_status bit telling that sense data came back (not an error).
constexpr unsigned driver_sense = 0x08;

int windows_error_from_errno(int error) {
  switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO: return device_error_file_not_found;
    case EACCES:
    case EPERM: return device_error_access_denied;
    case EBUSY: return device_error_not_ready;
    default: return device_error_gen_failure;
  }
}

// Moves all of `size` bytes, going on after partial transfers and signals.
template <typename Transfer>
bool transfer_all(Transfer transfer, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = transfer(done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

class DeviceFileConnection final : public DeviceConnection {
 public:
  explicit DeviceFileConnection(int fd) : fd_(fd) {}
  ~DeviceFileConnection() override { ::close(fd_); }

  // A device file has no boot driver behind it.
  bool control(std::uint32_t, const std::uint8_t*, std::uint8_t*) override { return false; }

  bool write(const void* data, std::size_t size) override {
    std::lock_guard lock(mutex_);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    return transfer_all([&](std::size_t at, std::size_t n) { return ::write(fd_, bytes + at, n); }, size);
  }

  bool read(void* data, std::size_t size) override {
    std::lock_guard lock(mutex_);
    auto* bytes = static_cast<std::uint8_t*>(data);
    return transfer_all([&](std::size_t at, std::size_t n) { return ::read(fd_, bytes + at, n); }, size);
  }

  bool scsi(const std::uint8_t* cdb, std::size_t cdb_length, void* data, std::size_t data_length, bool data_in,
            std::uint8_t* scsi_status, unsigned timeout_seconds) override {
    if (data_length > UINT_MAX) return false;
    unsigned char sense[32] = {};
    sg_io_hdr_t request;
    std::memset(&request, 0, sizeof request);
    request.interface_id = 'S';
    request.cmdp = const_cast<unsigned char*>(cdb);
    request.cmd_len = static_cast<unsigned char>(cdb_length);
    request.dxferp = data;
    request.dxfer_len = static_cast<unsigned int>(data_length);
    request.dxfer_direction = data_length == 0 ? SG_DXFER_NONE : (data_in ? SG_DXFER_FROM_DEV : SG_DXFER_TO_DEV);
    request.sbp = sense;
    request.mx_sb_len = sizeof sense;
    request.timeout = timeout_seconds > UINT_MAX / 1000 ? UINT_MAX : timeout_seconds * 1000;  // milliseconds
    std::lock_guard lock(mutex_);
    if (::ioctl(fd_, SG_IO, &request) != 0) return false;
    // A transport or host adapter failure means the command never got an
    // answer from the reader.
    if (request.host_status != 0 || (request.driver_status & ~driver_sense) != 0) return false;
    *scsi_status = request.status;
    return true;
  }

  void close() override {}

 private:
  std::mutex mutex_;
  int fd_;
};

}  // namespace

std::unique_ptr<DeviceConnection> open_device_file(std::string_view path, int* system_error) {
  const std::string name(path);
  const int fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    if (system_error) *system_error = windows_error_from_errno(errno);
    return nullptr;
  }
  return std::make_unique<DeviceFileConnection>(fd);
}

}  // namespace platform::detail
