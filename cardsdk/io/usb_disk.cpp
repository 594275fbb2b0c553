/*
 * Serves the card reader route. open and close delegate to the device access helpers on handle_,
 * and each sector read or write is one READ(10) or WRITE(10) pass-through request. A failed
 * transfer throws through the read or write failure helper, so read_sectors and write_sectors
 * return true whenever they return.
 */
#include "cardsdk/io/usb_disk.h"

#include "cardsdk/io/device_access.h"
#include "cardsdk/io/disk_errors.h"
#include "cardsdk/io/scsi_request.h"

namespace plessa {

// Closing here releases the device handle when the object goes away.
CUSBDisk::~CUSBDisk() { close(); }

void CUSBDisk::open(const std::wstring& path) { open_device_path(handle_, path); }

void CUSBDisk::close() { close_device_handle(handle_); }

bool CUSBDisk::transfer(std::uint8_t operation, std::uint32_t lba, std::uint32_t count, std::uint8_t* buffer) {
  // A closed device or a rejected count sends nothing, and the caller then throws.
  if (!is_open() || !is_transferable_count(count)) return false;
  // Reads ask for no sense data; writes ask for 24 bytes.
  const ScsiRequestBlock request = make_rw10_request(operation, lba, count, buffer, operation == kScsiRead10 ? 0 : 24);
  std::uint8_t status = 0;
  return send_scsi_request(handle_, request, &status);
}

bool CUSBDisk::read_sectors(std::uint32_t lba, std::uint32_t count, std::uint8_t* buffer) {
  if (!transfer(kScsiRead10, lba, count, buffer)) throw_read_failure(lba, count);
  return true;
}

bool CUSBDisk::write_sectors(std::uint32_t lba, std::uint32_t count, const std::uint8_t* buffer) {
  // The pass-through block has one buffer field for both directions; a write
  // only reads from it.
  if (!transfer(kScsiWrite10, lba, count, const_cast<std::uint8_t*>(buffer))) throw_write_failure(lba, count);
  return true;
}

}  // namespace plessa
