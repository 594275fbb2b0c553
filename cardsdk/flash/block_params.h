#pragma once
// The BlockParams record (579 bytes) of a chip's table block: the chip's page
// patterns and good segments, and where in the table block the bad block
// bitmaps lie. Positions are page ordinals: the n-th page that takes part in
// the table block's page pattern. Stored big-endian; in memory the 16-bit
// fields are plain numbers.

#include <array>
#include <cstdint>
#include <span>

#include "cardsdk/flash/block_geometry.h"

namespace plessa {

inline constexpr std::size_t kBlockParamsSize = 579;
inline constexpr std::size_t kMaxPagePatterns = 8;
inline constexpr std::size_t kPageMaskBytes = 64;
inline constexpr std::size_t kSegmentEntryBytes = 8;
inline constexpr std::uint16_t kNoOrdinal = 0xFFFF;
inline constexpr char kBlockParamsSignature[] = "BlockParams";
inline constexpr std::size_t kBlockParamsSignatureSize = 11;
// Offset of the mark byte: 0 when this library wrote the record.
inline constexpr std::size_t kBlockParamsMarkOffset = 533;

using PageMaskBytes = std::array<std::uint8_t, kPageMaskBytes>;
using SegmentEntries = std::array<std::uint8_t, kSegmentEntryBytes>;

struct BlockParams {
  std::array<PageMaskBytes, kMaxPagePatterns> page_masks{};
  SegmentEntries segment_entries{};  // indices of the good segments, 0xFF past the last
  std::uint8_t segment_entry_count = 0;
  std::uint8_t pattern_count = 0;
  std::uint8_t mark = 0;
  std::uint16_t record_ordinal = 0;
  std::uint16_t build_argument_ordinal = 0;
  std::array<std::uint16_t, kMaxPagePatterns> pattern_bitmap_ordinals{};
  std::uint16_t set_a_ordinal = 0;
  std::uint16_t set_b_ordinal = 0;
  std::uint8_t units_per_bitmap = 0;  // U: 1-KiB units of one bitmap
  std::uint8_t pages_per_bitmap = 0;  // D
  std::uint16_t filler_first = kNoOrdinal;
  std::uint16_t filler_length = 0;
  std::uint16_t table_block = 0;
  std::uint16_t build_block = 0;
  std::uint16_t first_good_page = 0;
  std::uint8_t segment_byte = 0;
  std::uint8_t trait_20 = 0;

  friend bool operator==(const BlockParams&, const BlockParams&) = default;
};

using BlockParamsBytes = std::array<std::uint8_t, kBlockParamsSize>;

BlockParamsBytes encode_block_params(const BlockParams& params);
// Whether the bytes begin with "BlockParams".
bool has_block_params_signature(std::span<const std::uint8_t> bytes);
// Decodes the first 579 bytes. Fewer bytes or another signature throw
// CError -1 "Invalid block parameters.".
BlockParams decode_block_params(std::span<const std::uint8_t> bytes);

// Whether a decoded record describes a table this chip can use: 1 to 8 page
// patterns, 1 to segments-per-page good segments naming distinct segments,
// the bitmap size of the chip's address space, bitmaps laid out one after
// the other inside the block, and a table block that is a block of the chip.
bool block_params_fit(const BlockParams& params, const FlashBlockGeometry& geometry);

}  // namespace plessa
