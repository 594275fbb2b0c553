/*
 * Holds one chip's geometry, good segments and page patterns. It keeps every pattern's block array
 * sized to the address space, with numbers that are no blocks cleared, so queries only look up
 * bits. A block is good under the first pattern that holds it, and mark_bad clears it in all of
 * them.
 */
#include "cardsdk/flash/block_map_array.h"

#include "cardsdk/base/error.h"

namespace plessa {

CBlockMapArray::CBlockMapArray(const FlashBlockGeometry& geometry)
    : geometry_(geometry), segments_(geometry.segments_per_page(), true) {
  // Goes through add_pattern so the fresh pattern's gap and tail bits are cleared like those of
  // any added pattern.
  add_pattern(CBlockMap(geometry_.pages_per_block(), geometry_.address_space()));
}

void CBlockMapArray::set_segments(CBitArray segments) {
  if (segments.size() != geometry_.segments_per_page()) throw CError(L"Invalid segment array.");
  segments_ = std::move(segments);
}

void CBlockMapArray::add_pattern(CBlockMap pattern) {
  if (pattern.pages().size() != geometry_.pages_per_block() ||
      pattern.blocks().size() > geometry_.address_space()) {
    throw CError(L"Invalid page pattern.");
  }
  // Padding first lets clear_non_blocks reach the whole address space.
  pattern.blocks().resize(geometry_.address_space(), false);
  clear_non_blocks(pattern.blocks());
  patterns_.push_back(std::move(pattern));
}

void CBlockMapArray::clear_non_blocks(CBitArray& blocks) const {
  for (std::uint32_t number = 0; number < blocks.size(); ++number) {
    if (!geometry_.is_block(number)) blocks.clear(number);
  }
}

void CBlockMapArray::check_position(std::uint32_t block) const {
  // Checks against the address space, not the block set, so gap numbers pass and simply read as
  // not good.
  if (block >= geometry_.address_space()) throw CError(L"Invalid position in bit array.");
}

bool CBlockMapArray::is_good(std::uint32_t block) const { return first_good_pattern(block).has_value(); }

std::optional<std::size_t> CBlockMapArray::first_good_pattern(std::uint32_t block) const {
  check_position(block);
  if (!geometry_.is_block(block)) return std::nullopt;
  for (std::size_t i = 0; i < patterns_.size(); ++i) {
    if (patterns_[i].is_good(block)) return i;
  }
  // Also reached for every block once clear_patterns has left no pattern.
  return std::nullopt;
}

void CBlockMapArray::mark_bad(std::uint32_t block) {
  check_position(block);
  for (CBlockMap& pattern : patterns_) pattern.mark_bad(block);
}

std::vector<std::uint16_t> CBlockMapArray::good_blocks() const {
  std::vector<std::uint16_t> good;
  for (std::uint16_t block : geometry_.device_blocks()) {
    if (is_good(block)) good.push_back(block);
  }
  return good;
}

std::vector<std::uint16_t> CBlockMapArray::bad_blocks() const {
  std::vector<std::uint16_t> bad;
  for (std::uint32_t block = 0; block < geometry_.address_space(); ++block) {
    if (geometry_.is_block(block) && !is_good(block)) bad.push_back(static_cast<std::uint16_t>(block));
  }
  return bad;
}

std::uint32_t CBlockMapArray::bad_block_count() const {
  return static_cast<std::uint32_t>(bad_blocks().size());
}

bool CBlockMapArray::has_defects() const {
  // A second pattern counts as a defect even when every block is good.
  if (patterns_.size() > 1) return true;
  for (const CBlockMap& pattern : patterns_) {
    if (pattern.excludes_pages()) return true;
  }
  return bad_block_count() > 0;
}

}  // namespace plessa
