#pragma once
// The card reader route: the card sits in a USB card reader that the system
// exposes as a disk; sectors move as SCSI READ(10) / WRITE(10) commands sent
// by pass-through (platform::device_scsi).

#include "cardsdk/io/disk_io.h"
#include "platform/device_link.h"

namespace plessa {

class CUSBDisk : public CDiskIo {
 public:
  CUSBDisk() = default;
  ~CUSBDisk() override;
  CUSBDisk(const CUSBDisk&) = delete;
  CUSBDisk& operator=(const CUSBDisk&) = delete;

  bool read_sectors(std::uint32_t lba, std::uint32_t count, std::uint8_t* buffer) override;
  bool write_sectors(std::uint32_t lba, std::uint32_t count, const std::uint8_t* buffer) override;
  void open(const std::wstring& path) override;
  void close() override;
  bool is_open() const override { return handle_ != platform::invalid_device_handle; }

 private:
  // The reader counts a command as done when the pass-through succeeds.
  bool transfer(std::uint8_t operation, std::uint32_t lba, std::uint32_t count, std::uint8_t* buffer);

  platform::DeviceHandle handle_ = platform::invalid_device_handle;
};

}  // namespace plessa
