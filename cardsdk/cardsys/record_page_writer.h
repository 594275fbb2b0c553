#pragma once
// Writes whole 1 KiB units of a card system record into a flash block with
// the controller's page transfer command (0x09 under UniAccess): chunks of
// at most 32 units, each sent as the command sector, the spare sectors with
// one spare field per unit (0xFE then zeros; p bytes, plus 3 for the first
// two units of a page) and then the data, two sectors per unit.

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "cardsdk/cardsys/chip_and_block.h"
#include "cardsdk/io/producer_cmd.h"

namespace plessa {

inline constexpr std::uint8_t kPageTransferCode = 0x09;
inline constexpr std::uint32_t kPageTransferMaxUnits = 32;
inline constexpr int kUniAccessProgram = 3;

// The page mask of a block's page pattern: bit p (byte p / 8, least
// significant bit first) set when page p is usable.
using PageMask = std::array<std::uint8_t, 64>;
unsigned good_pages_of(const PageMask& mask) noexcept;

struct PageWriteFlash {
  std::array<std::uint8_t, 8> good_segments{};  // the chip's good segment entries
  std::uint8_t segments_per_page = 1;
  std::uint8_t good_segments_per_page = 1;
  std::uint8_t traits20 = 0;
  std::uint32_t parity_bytes = 0;  // ECC parity bytes per segment
  bool page_map_flag = false;      // the block map's page-map flag
  PageMask pages_to_test{};        // the flash description's bit array
  std::function<PageMask(const CChipAndBlock&)> block_mask;  // of the block's page pattern
};

struct PageWriteTarget {
  CChipAndBlock block;
  std::uint32_t page = 0;    // page ordinal
  std::uint32_t offset = 0;  // first 1 KiB unit within the page
  bool extra_flag = false;   // the Bank Code's writes
};

// One chunk as sent: the command sector, then spare and data sectors.
struct PageTransferChunk {
  std::array<std::uint8_t, 512> command{};
  std::vector<std::uint8_t> sectors;  // spare sectors then units x 1 KiB of data
};

// The chunks of a write of `data` (a whole number of 1 KiB units).
std::vector<PageTransferChunk> page_write_chunks(const PageWriteFlash& flash, const PageWriteTarget& target,
                                                 std::span<const std::uint8_t> data);

class CRecordPageWriter {
 public:
  CRecordPageWriter(CProducerCmd& channel, PageWriteFlash flash) : channel_(channel), flash_(std::move(flash)) {}
  // Loads UniAccess first (and sends the parameter sector again when it
  // had to be downloaded); a failure of the channel is passed on.
  void write(const PageWriteTarget& target, std::span<const std::uint8_t> data);
  const PageWriteFlash& flash() const noexcept { return flash_; }

 private:
  CProducerCmd& channel_;
  PageWriteFlash flash_;
};

}  // namespace plessa
