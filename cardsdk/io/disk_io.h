#pragma once
// Disk back ends: everything the card SDK says to a card controller travels
// as 512-byte sector reads and writes through one of them.

#include <cstdint>
#include <string>

namespace plessa {

inline constexpr std::size_t kSectorSize = 512;
// The SCSI command block carries the sector count in one byte.
inline constexpr std::uint32_t kMaxSectorsPerTransfer = 255;

// The two sector operations every storage command route offers.
class CStorageCmd {
 public:
  virtual ~CStorageCmd() = default;
  // One transfer of `count` sectors (1-255) at `lba` into `buffer`
  // (count x 512 bytes). True on success; failure throws CError -1.
  virtual bool read_sectors(std::uint32_t lba, std::uint32_t count, std::uint8_t* buffer) = 0;
  // One transfer of `count` sectors from `buffer` to the card at `lba`.
  virtual bool write_sectors(std::uint32_t lba, std::uint32_t count, const std::uint8_t* buffer) = 0;
};

// A back end with its device handle: open(path) ... close(). Destroying a
// back end closes its handle.
class CDiskIo : public CStorageCmd {
 public:
  // Closes any open handle, then opens `path`. Failure throws CError -1
  // "[Error] : Cannot open USB drive, <path>".
  virtual void open(const std::wstring& path) = 0;
  // Closes the handle if it is open; never fails.
  virtual void close() = 0;
  virtual bool is_open() const = 0;
};

}  // namespace plessa
