#include "cardsdk/io/morvane_disk.h"

#include <array>
#include <string_view>

#include "cardsdk/io/device_access.h"
#include "cardsdk/io/disk_errors.h"
#include "platform/clock.h"
#include "wire/nand_word.h"
#include "wire/requests.h"
#include "wire/status_record.h"

namespace plessa {

namespace {

constexpr std::uint8_t kScsiStatusGood = 0;
constexpr std::uint8_t kSenseInfoLength = 24;

}  // namespace

CMorvaneDisk::~CMorvaneDisk() { close(); }

void CMorvaneDisk::open(const std::wstring& path) {
  tunnel_ = false;
  std::wstring device_path = path;
  if (std::wstring_view(path).starts_with(kTunnelPrefix)) {
    device_path.erase(0, std::wstring_view(kTunnelPrefix).size());
    tunnel_ = true;
  }
  open_device_path(handle_, device_path);
}

void CMorvaneDisk::close() { close_device_handle(handle_); }

bool CMorvaneDisk::read_sectors(std::uint32_t lba, std::uint32_t count, std::uint8_t* buffer) {
  if (!transfer(kScsiRead10, lba, count, buffer)) throw_read_failure(lba, count);
  return true;
}

bool CMorvaneDisk::write_sectors(std::uint32_t lba, std::uint32_t count, const std::uint8_t* buffer) {
  // Both routes only read from the buffer of a write.
  if (!transfer(kScsiWrite10, lba, count, const_cast<std::uint8_t*>(buffer))) throw_write_failure(lba, count);
  // The controller needs the time to take a written sector in.
  platform::sleep_ms(kWaitAfterWriteMs);
  return true;
}

bool CMorvaneDisk::transfer(std::uint8_t operation, std::uint32_t lba, std::uint32_t count, std::uint8_t* buffer) {
  if (!is_open() || !is_transferable_count(count)) return false;
  request_ = make_rw10_request(operation, lba, count, buffer, kSenseInfoLength);
  return tunnel_ ? tunnel_transfer(request_.cdb[0], count, buffer) : pass_through();
}

bool CMorvaneDisk::pass_through() {
  std::uint8_t status = 0xFF;
  if (!send_scsi_request(handle_, request_, &status)) return false;
  request_.scsi_status = status;
  return status == kScsiStatusGood;
}

// The command block's operation decides the route; the address stays behind.
bool CMorvaneDisk::tunnel_transfer(std::uint8_t operation, std::uint32_t count, std::uint8_t* buffer) {
  if (operation == kScsiRead10) return tunnel_read(count, buffer);
  if (operation == kScsiWrite10) return tunnel_write(count, buffer);
  return false;
}

bool CMorvaneDisk::driver_request(std::uint32_t code, std::uint32_t argument) {
  const wire::RequestBuffer in = wire::request_buffer(argument);
  wire::RequestBuffer out{};
  return platform::device_control(handle_, code, in.data(), out.data());
}

// SET_DATA_ADDRESS 0, SET_DATA_LENGTH count, NAND_OPS 13, then the data. The
// answers of the two setting requests do not decide the outcome; the
// operation and the data read do (a read that brought no data must not pass
// for one that did).
bool CMorvaneDisk::tunnel_read(std::uint32_t count, std::uint8_t* buffer) {
  driver_request(wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS, 0);
  driver_request(wire::QV6210_USB_IOCTL_SET_DATA_LENGTH, count);
  if (!driver_request(wire::QV6210_USB_IOCTL_NAND_OPS, wire::NAND_OP_SD_READ)) return false;
  return platform::device_read(handle_, buffer, count * kSectorSize);
}

// The data first, then SET_DATA_ADDRESS 0, SET_DATA_LENGTH count, NAND_OPS
// 12 and the 8-byte status record, whose word does not decide the outcome.
// When the data did not reach the device nothing else is sent: the write
// operation would commit whatever the SoC's buffer still holds into sector 0,
// the controller's command sector, and could repeat an earlier command.
bool CMorvaneDisk::tunnel_write(std::uint32_t count, const std::uint8_t* buffer) {
  if (!platform::device_write(handle_, buffer, count * kSectorSize)) return false;
  driver_request(wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS, 0);
  driver_request(wire::QV6210_USB_IOCTL_SET_DATA_LENGTH, count);
  const bool written = driver_request(wire::QV6210_USB_IOCTL_NAND_OPS, wire::NAND_OP_SD_WRITE);
  std::array<std::uint8_t, wire::kStatusRecordSize> status{};
  platform::device_read(handle_, status.data(), status.size());
  return written;
}

}  // namespace plessa
