/*
 * Converts the BlockParams record between its 579-byte big-endian layout and the struct, and
 * checks a decoded record against a chip's geometry. Encoding and decoding share one offset table.
 * Decoding checks only size and signature, while block_params_fit checks the counts, the segment
 * indices and the bitmap layout.
 */
#include "cardsdk/flash/block_params.h"

#include <algorithm>
#include <cstring>

#include "cardsdk/base/error.h"
#include "cardsdk/flash/table_layout.h"

namespace plessa {
namespace {

// Layout: signature 0..10, eight 64-byte page masks 11..522, segment entries 523..530, then single
// bytes and 16-bit fields up to 572, and 0xFF padding 573..578, for 579 bytes in all.
constexpr std::size_t kMasksAt = 11, kSegmentsAt = 523, kSegmentCountAt = 531, kPatternCountAt = 532,
                      kRecordOrdinalAt = 534, kBuildOrdinalAt = 536, kBitmapOrdinalsAt = 538, kSetAAt = 554,
                      kSetBAt = 556, kUnitsAt = 558, kPagesAt = 559, kFillerFirstAt = 560, kFillerLengthAt = 562,
                      kTableBlockAt = 564, kBuildBlockAt = 566, kFirstPageAt = 568, kSegmentByteAt = 570,
                      kTrait20At = 571, kZeroAt = 572, kPaddingAt = 573;

void put16(BlockParamsBytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v >> 8);
  b[at + 1] = static_cast<std::uint8_t>(v);
}

std::uint16_t get16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}

}  // namespace

BlockParamsBytes encode_block_params(const BlockParams& p) {
  BlockParamsBytes b{};
  // Copies the 11 signature characters only, not the terminating null.
  std::memcpy(b.data(), kBlockParamsSignature, kBlockParamsSignatureSize);
  for (std::size_t i = 0; i < kMaxPagePatterns; ++i)
    std::copy(p.page_masks[i].begin(), p.page_masks[i].end(), b.begin() + kMasksAt + kPageMaskBytes * i);
  std::copy(p.segment_entries.begin(), p.segment_entries.end(), b.begin() + kSegmentsAt);
  b[kSegmentCountAt] = p.segment_entry_count;
  b[kPatternCountAt] = p.pattern_count;
  b[kBlockParamsMarkOffset] = p.mark;
  put16(b, kRecordOrdinalAt, p.record_ordinal);
  put16(b, kBuildOrdinalAt, p.build_argument_ordinal);
  // Eight ordinals of two bytes each fill 538..553.
  for (std::size_t i = 0; i < kMaxPagePatterns; ++i) put16(b, kBitmapOrdinalsAt + 2 * i, p.pattern_bitmap_ordinals[i]);
  put16(b, kSetAAt, p.set_a_ordinal);
  put16(b, kSetBAt, p.set_b_ordinal);
  b[kUnitsAt] = p.units_per_bitmap;
  b[kPagesAt] = p.pages_per_bitmap;
  put16(b, kFillerFirstAt, p.filler_first);
  put16(b, kFillerLengthAt, p.filler_length);
  put16(b, kTableBlockAt, p.table_block);
  put16(b, kBuildBlockAt, p.build_block);
  put16(b, kFirstPageAt, p.first_good_page);
  b[kSegmentByteAt] = p.segment_byte;
  b[kTrait20At] = p.trait_20;
  // The zero byte and the padding are written here but not read back by decode_block_params.
  b[kZeroAt] = 0;
  std::fill(b.begin() + kPaddingAt, b.end(), std::uint8_t{0xFF});
  return b;
}

bool has_block_params_signature(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= kBlockParamsSignatureSize &&
         std::equal(bytes.begin(), bytes.begin() + kBlockParamsSignatureSize, kBlockParamsSignature);
}

BlockParams decode_block_params(std::span<const std::uint8_t> b) {
  // Only size and signature are checked here; the values are left to block_params_fit.
  if (b.size() < kBlockParamsSize || !has_block_params_signature(b)) throw CError(L"Invalid block parameters.");
  BlockParams p;
  for (std::size_t i = 0; i < kMaxPagePatterns; ++i)
    std::copy_n(b.begin() + kMasksAt + kPageMaskBytes * i, kPageMaskBytes, p.page_masks[i].begin());
  std::copy_n(b.begin() + kSegmentsAt, kSegmentEntryBytes, p.segment_entries.begin());
  p.segment_entry_count = b[kSegmentCountAt];
  p.pattern_count = b[kPatternCountAt];
  p.mark = b[kBlockParamsMarkOffset];
  p.record_ordinal = get16(b, kRecordOrdinalAt);
  p.build_argument_ordinal = get16(b, kBuildOrdinalAt);
  for (std::size_t i = 0; i < kMaxPagePatterns; ++i) p.pattern_bitmap_ordinals[i] = get16(b, kBitmapOrdinalsAt + 2 * i);
  p.set_a_ordinal = get16(b, kSetAAt);
  p.set_b_ordinal = get16(b, kSetBAt);
  p.units_per_bitmap = b[kUnitsAt];
  p.pages_per_bitmap = b[kPagesAt];
  p.filler_first = get16(b, kFillerFirstAt);
  p.filler_length = get16(b, kFillerLengthAt);
  p.table_block = get16(b, kTableBlockAt);
  p.build_block = get16(b, kBuildBlockAt);
  p.first_good_page = get16(b, kFirstPageAt);
  p.segment_byte = b[kSegmentByteAt];
  p.trait_20 = b[kTrait20At];
  return p;
}

bool block_params_fit(const BlockParams& p, const FlashBlockGeometry& geometry) {
  const std::uint32_t n = p.pattern_count;
  const std::uint32_t g = p.segment_entry_count;
  if (n == 0 || n > kMaxPagePatterns) return false;
  // The count is limited both by the chip's segments per page and by the eight entry bytes.
  if (g == 0 || g > geometry.segments_per_page() || g > kSegmentEntryBytes) return false;
  std::array<bool, kSegmentEntryBytes> seen{};
  for (std::uint32_t k = 0; k < g; ++k) {
    const std::uint8_t s = p.segment_entries[k];
    // Each named segment must exist on the page and appear only once.
    if (s >= geometry.segments_per_page() || seen[s]) return false;
    seen[s] = true;
  }
  // Both sizes must equal what the shared table layout derives from the address space and the
  // segment count.
  if (p.units_per_bitmap != bitmap_units(geometry.address_space())) return false;
  if (p.pages_per_bitmap != pages_per_bitmap(p.units_per_bitmap, g)) return false;
  // Bitmaps follow one another every D pages from the first ordinal; the unused slots must hold
  // kNoOrdinal.
  const std::uint32_t d = p.pages_per_bitmap;
  const std::uint32_t first = p.pattern_bitmap_ordinals[0];
  for (std::uint32_t i = 0; i < kMaxPagePatterns; ++i) {
    const std::uint32_t expected = i < n ? first + i * d : kNoOrdinal;
    if (p.pattern_bitmap_ordinals[i] != expected) return false;
  }
  // E.g. first 2, D 3 and two patterns: bitmaps at 2 and 5, set A at 8, set B at 11, and 2 + 4 x 3
  // = 14 must not exceed pages per block.
  if (p.set_a_ordinal != first + n * d || p.set_b_ordinal != first + (n + 1) * d) return false;
  if (first + (n + 2) * d > geometry.pages_per_block()) return false;
  if (p.build_argument_ordinal >= geometry.pages_per_block() || p.record_ordinal >= geometry.pages_per_block())
    return false;
  // The filler, build block, first good page, segment byte, trait and mark fields are not checked.
  return geometry.is_block(p.table_block);
}

}  // namespace plessa
