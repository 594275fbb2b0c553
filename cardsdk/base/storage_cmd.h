#pragma once
// The one sector interface of the card SDK. Everything it says to a card
// controller, and everything the formatter writes, travels as 512-byte sector
// reads and writes through a CStorageCmd: a disk back end (cardsdk/io), an
// image file (cardfmt) or a memory card in the tests.

#include <cstdint>

namespace plessa {

inline constexpr std::uint32_t kSectorSize = 512;
// The SCSI command block carries the sector count in one byte, so no route
// takes more than this many sectors at once.
inline constexpr std::uint32_t kMaxSectorsPerTransfer = 255;

class CStorageCmd {
 public:
  virtual ~CStorageCmd() = default;
  // One transfer of `count` sectors (1-255) at `lba` into `buffer`
  // (count x 512 bytes). True on success; a failure returns false or throws
  // CError -1.
  virtual bool read_sectors(std::uint32_t lba, std::uint32_t count, std::uint8_t* buffer) = 0;
  // One transfer of `count` sectors from `buffer` to the card at `lba`.
  virtual bool write_sectors(std::uint32_t lba, std::uint32_t count, const std::uint8_t* buffer) = 0;
};

// Whether a transfer of `count` sectors fits one command block (1-255).
constexpr bool is_transferable_count(std::uint32_t count) { return count >= 1 && count <= kMaxSectorsPerTransfer; }

// CError -1 "[Error] : Cannot read <count> sectors at address = 0x<lba, 8 hex digits>."
[[noreturn]] void throw_read_failure(std::uint32_t lba, std::uint32_t count);
// CError -1 "[Error] : Cannot write <count> sectors at address = 0x<lba, 8 hex digits>."
[[noreturn]] void throw_write_failure(std::uint32_t lba, std::uint32_t count);

// The transfers every user of the interface wants: a false return becomes the
// failure above, a thrown CError passes through unchanged.
void read_sectors_or_throw(CStorageCmd& disk, std::uint32_t lba, std::uint32_t count, std::uint8_t* buffer);
void write_sectors_or_throw(CStorageCmd& disk, std::uint32_t lba, std::uint32_t count, const std::uint8_t* buffer);

}  // namespace plessa
