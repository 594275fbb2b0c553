#pragma once
// The SCSI pass-through request of the card reader route: the request block
// (the 32-bit layout of the platform's direct pass-through structure,
// followed by its sense area; 80 bytes in all) and the READ(10) / WRITE(10)
// command blocks.

#include <array>
#include <cstdint>

namespace plessa {

inline constexpr std::uint8_t kScsiRead10 = 0x28;
inline constexpr std::uint8_t kScsiWrite10 = 0x2A;

inline constexpr std::size_t kScsiRequestHeaderSize = 44;
inline constexpr std::size_t kScsiSenseOffset = 48;
inline constexpr std::size_t kScsiRequestBlockSize = 80;
inline constexpr std::uint32_t kScsiTimeoutSeconds = 6;

using ScsiCommandBlock = std::array<std::uint8_t, 10>;

// READ(10) or WRITE(10): operation, 0, lba big-endian, 0, 0, count's low
// byte, 0.
ScsiCommandBlock make_rw10_command(std::uint8_t operation, std::uint32_t lba, std::uint32_t count);

struct ScsiRequestBlock {
  std::uint16_t length = kScsiRequestHeaderSize;
  std::uint8_t scsi_status = 0;
  std::uint8_t path_id = 0;
  std::uint8_t target_id = 1;
  std::uint8_t lun = 0;
  std::uint8_t cdb_length = 10;
  std::uint8_t sense_info_length = 0;
  std::uint8_t data_in = 0;  // 1: device to host
  std::uint32_t data_transfer_length = 0;
  std::uint32_t timeout_seconds = kScsiTimeoutSeconds;
  void* data_buffer = nullptr;
  std::uint32_t sense_info_offset = kScsiSenseOffset;
  std::array<std::uint8_t, 16> cdb{};
  std::array<std::uint8_t, kScsiRequestBlockSize - kScsiSenseOffset> sense{};

  // The block as the driver sees it, byte for byte. The data buffer field
  // holds the low 32 bits of the address (the layout is the 32-bit one).
  std::array<std::uint8_t, kScsiRequestBlockSize> bytes() const;
};

// The request for one READ(10) or WRITE(10) of `count` sectors at `lba`.
ScsiRequestBlock make_rw10_request(std::uint8_t operation, std::uint32_t lba, std::uint32_t count, void* buffer,
                                   std::uint8_t sense_info_length);

}  // namespace plessa
