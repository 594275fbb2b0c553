#pragma once
// What the formatter needs from a disk and from its caller: 512-byte sector
// reads and writes and a cancel flag. A card SDK disk back end (through
// CSectorDiskOf), an image file or a memory buffer can stand behind
// CSectorDisk.

#include <atomic>
#include <cstdint>

namespace plessa {

inline constexpr std::uint32_t kSectorSize = 512;

class CSectorDisk {
 public:
  virtual ~CSectorDisk() = default;
  // Transfers `count` sectors (at most kMaxSectorsPerTransfer) at `lba`;
  // failures are thrown as CError and pass through the formatter unchanged.
  virtual void read_sectors(std::uint32_t lba, std::uint32_t count, std::uint8_t* buffer) = 0;
  virtual void write_sectors(std::uint32_t lba, std::uint32_t count, const std::uint8_t* buffer) = 0;
};

// The formatter moves at most this many sectors per transfer, which every
// back end accepts.
inline constexpr std::uint32_t kMaxSectorsPerTransfer = 128;

// Throws the back ends' CError -1 "[Error] : Cannot <verb> <count> sectors at
// address = 0x<lba>.".
[[noreturn]] void throw_transfer_failure(const wchar_t* verb, std::uint32_t lba, std::uint32_t count);

// Lends the formatter any disk with the back ends' sector operations
// (read_sectors / write_sectors returning true, throwing CError on failure)
// without tying the formatter to a back end library.
template <class Disk>
class CSectorDiskOf final : public CSectorDisk {
 public:
  explicit CSectorDiskOf(Disk& disk) : disk_(disk) {}
  void read_sectors(std::uint32_t lba, std::uint32_t count, std::uint8_t* buffer) override {
    if (!disk_.read_sectors(lba, count, buffer)) throw_transfer_failure(L"read", lba, count);
  }
  void write_sectors(std::uint32_t lba, std::uint32_t count, const std::uint8_t* buffer) override {
    if (!disk_.write_sectors(lba, count, buffer)) throw_transfer_failure(L"write", lba, count);
  }

 private:
  Disk& disk_;
};

// Set (non-zero) by another thread or a signal handler to stop a format or
// verify after the current transfer.
using CancelFlag = std::atomic<std::uint8_t>;
static_assert(CancelFlag::is_always_lock_free);

}  // namespace plessa
