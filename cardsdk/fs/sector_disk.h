#pragma once
// What the formatter needs from a disk and from its caller: 512-byte sector
// reads and writes, a percentage sink and a cancel flag. A card SDK disk back
// end, an image file or a memory buffer can stand behind CSectorDisk.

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

class CFormatProgress {
 public:
  virtual ~CFormatProgress() = default;
  virtual void set_percent(int percent) = 0;
};

class CNoFormatProgress final : public CFormatProgress {
 public:
  void set_percent(int) override {}
};

// Set (non-zero) by another thread or a signal handler to stop a format or
// verify after the current transfer.
using CancelFlag = std::atomic<std::uint8_t>;
static_assert(CancelFlag::is_always_lock_free);

}  // namespace plessa
