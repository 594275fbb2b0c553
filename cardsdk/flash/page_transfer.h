#pragma once
// The page transfer command (0x09 under the UniAccess program): reads or
// writes 1-KiB units of a block's pages, counted in page ordinals of the
// block's page pattern and the chip's good segments. A transfer goes in
// chunks of at most 32 units (8 for reads when trait word 22 is set), each
// a command sector followed by its spare sectors and data (write) or its
// data and spare sectors (read).

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "cardsdk/flash/bit_array.h"
#include "cardsdk/flash/block_params.h"
#include "cardsdk/flash/flash.h"

namespace plessa {

inline constexpr std::size_t kUnitBytes = 1024;
inline constexpr std::size_t kSectorBytes = 512;

// The good segments as the controller takes them: their indices in
// ascending order, 0xFF past the last; and how many there are.
SegmentEntries segment_entries_of(const CBitArray& segments);
// A page pattern's page array as 64 bytes, zero-padded. More than 512 pages
// per block throw CError -1 "Invalid page pattern.".
PageMaskBytes page_mask_of(const CBitArray& pages);
// The page with the given ordinal among the set bits of `pages`, if any.
std::optional<std::uint32_t> page_of_ordinal(const CBitArray& pages, std::uint32_t ordinal);
// The ordinal of a page that takes part, if it does.
std::optional<std::uint32_t> ordinal_of_page(const CBitArray& pages, std::uint32_t page);

// The spare fields of a transfer: kFieldBytes per 1-KiB unit, packed into
// whole sectors per chunk.
class CSpareBuffer {
 public:
  static constexpr std::size_t kFieldBytes = 4;

  CSpareBuffer() = default;
  // `units` fields of 0xFF (nothing to program).
  explicit CSpareBuffer(std::size_t units) : bytes_(units * kFieldBytes, 0xFF) {}

  std::size_t units() const noexcept { return bytes_.size() / kFieldBytes; }
  std::span<std::uint8_t> field(std::size_t unit) { return std::span(bytes_).subspan(unit * kFieldBytes, kFieldBytes); }
  std::span<const std::uint8_t> field(std::size_t unit) const {
    return std::span(bytes_).subspan(unit * kFieldBytes, kFieldBytes);
  }
  const std::vector<std::uint8_t>& bytes() const noexcept { return bytes_; }
  std::vector<std::uint8_t>& bytes() noexcept { return bytes_; }

  // Sectors that carry the fields of `units` units (byte 86 of a chunk).
  static std::uint8_t sectors_for(std::size_t units);

 private:
  std::vector<std::uint8_t> bytes_;
};

// The block a transfer works on and how its units map onto pages.
struct PageTransferTarget {
  unsigned chip = 0;
  std::uint16_t block = 0;
  CBitArray pages;     // the block's page pattern
  CBitArray segments;  // the chip's good segments
  std::uint8_t caller_a = 0;  // byte 84 (the table reader's table flag)
  std::uint8_t caller_b = 0;  // byte 85
};

// Reads `units` units from `first_ordinal`, segment `first_segment` on;
// returns units x 1 KiB. With `spare`, the spare fields are read as well.
// The UniAccess program is loaded first (and the parameter sector sent
// again when it was downloaded).
std::vector<std::uint8_t> read_pages(CProducerCmd& channel, const CFlash& flash, const PageTransferTarget& target,
                                     std::uint32_t first_ordinal, std::uint32_t first_segment, std::uint32_t units,
                                     CSpareBuffer* spare = nullptr);
// Writes data (a whole number of units) from `first_ordinal`, segment
// `first_segment` on, with the spare fields of `spare` when given.
void write_pages(CProducerCmd& channel, const CFlash& flash, const PageTransferTarget& target,
                 std::uint32_t first_ordinal, std::uint32_t first_segment, std::span<const std::uint8_t> data,
                 const CSpareBuffer* spare = nullptr);

}  // namespace plessa
