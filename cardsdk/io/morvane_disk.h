#pragma once
// The SoC route: the card sits on the SD bus of a SoC attached in USB boot
// mode to the production tool's driver. A path "SPEC::<device link>" tunnels
// every transfer through the driver's requests (the device-side address is
// always 0: the controller protocol only uses sector 0); any other path is
// opened as a card reader and served by SCSI pass-through, which here also
// requires the command's SCSI status to be GOOD.

#include "cardsdk/io/disk_io.h"
#include "cardsdk/io/scsi_request.h"
#include "platform/device_link.h"

namespace plessa {

class CMorvaneDisk : public CDiskIo {
 public:
  static constexpr const wchar_t* kTunnelPrefix = L"SPEC::";
  static constexpr unsigned kWaitAfterWriteMs = 20;

  CMorvaneDisk() = default;
  ~CMorvaneDisk() override;
  CMorvaneDisk(const CMorvaneDisk&) = delete;
  CMorvaneDisk& operator=(const CMorvaneDisk&) = delete;

  bool read_sectors(std::uint32_t lba, std::uint32_t count, std::uint8_t* buffer) override;
  bool write_sectors(std::uint32_t lba, std::uint32_t count, const std::uint8_t* buffer) override;
  void open(const std::wstring& path) override;
  void close() override;
  bool is_open() const override { return handle_ != platform::invalid_device_handle; }
  bool tunnelled() const noexcept { return tunnel_; }

 private:
  bool transfer(std::uint8_t operation, std::uint32_t lba, std::uint32_t count, std::uint8_t* buffer);
  bool pass_through();
  bool tunnel_transfer(std::uint8_t operation, std::uint32_t count, std::uint8_t* buffer);
  bool tunnel_read(std::uint32_t count, std::uint8_t* buffer);
  bool tunnel_write(std::uint32_t count, const std::uint8_t* buffer);
  bool driver_request(std::uint32_t code, std::uint32_t argument);

  ScsiRequestBlock request_;
  platform::DeviceHandle handle_ = platform::invalid_device_handle;
  bool tunnel_ = false;
};

}  // namespace plessa
