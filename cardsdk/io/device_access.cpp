/*
 * Thin wrappers over the platform device link for the disk back ends: open with close-first, a
 * close that can be repeated, and one SCSI pass-through call.
 */
#include "cardsdk/io/device_access.h"

#include "cardsdk/io/disk_errors.h"
#include "platform/codepage.h"

namespace plessa {

void open_device_path(platform::DeviceHandle& handle, const std::wstring& path) {
  // Closing first means a reopen on the same handle does not leave the earlier device open.
  close_device_handle(handle);
  handle = platform::device_open(platform::wide_to_utf8(path), nullptr);
  if (handle == platform::invalid_device_handle) throw_open_failure(path);
}

void close_device_handle(platform::DeviceHandle& handle) {
  // An already invalid handle returns at once, so closing twice is harmless.
  if (handle == platform::invalid_device_handle) return;
  platform::device_close(handle);
  handle = platform::invalid_device_handle;
}

bool send_scsi_request(platform::DeviceHandle handle, const ScsiRequestBlock& request, std::uint8_t* scsi_status) {
  // The request's data_in field is reduced to a direction flag, non-zero meaning any value other
  // than zero.
  return platform::device_scsi(handle, request.cdb.data(), request.cdb_length, request.data_buffer,
                               request.data_transfer_length, request.data_in != 0, scsi_status,
                               request.timeout_seconds);
}

}  // namespace plessa
