/*
 * Stores bits least significant first in whole bytes and keeps every bit past the count zero after
 * each change, so the defaulted comparison, count_set and bytes() can work on the raw buffer.
 */
#include "cardsdk/flash/bit_array.h"

#include <algorithm>
#include <bit>

#include "cardsdk/base/error.h"

namespace plessa {

namespace {

// Widened before adding 7 so a count near the 32-bit limit cannot wrap; e.g. 13 bits need 2 bytes.
std::size_t bytes_for(std::uint32_t count) { return (static_cast<std::size_t>(count) + 7) / 8; }

}  // namespace

CBitArray::CBitArray(std::uint32_t count, bool value)
    : count_(count), bytes_(bytes_for(count), value ? std::uint8_t{0xFF} : std::uint8_t{0}) {
  clear_tail_bits();
}

CBitArray CBitArray::from_bytes(std::uint32_t count, std::span<const std::uint8_t> bytes) {
  if (bytes.size() < bytes_for(count)) throw CError(L"Invalid position in bit array.");
  CBitArray bits;
  bits.count_ = count;
  // Only the bytes the count needs are copied; any further input is ignored.
  bits.bytes_.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes_for(count)));
  bits.clear_tail_bits();
  return bits;
}

void CBitArray::check_position(std::uint32_t position) const {
  if (position >= count_) throw CError(L"Invalid position in bit array.");
}

bool CBitArray::get(std::uint32_t position) const {
  check_position(position);
  return (bytes_[position / 8] >> (position % 8)) & 1u;
}

void CBitArray::set(std::uint32_t position, bool value) {
  check_position(position);
  const auto mask = static_cast<std::uint8_t>(1u << (position % 8));
  if (value) {
    bytes_[position / 8] |= mask;
  } else {
    bytes_[position / 8] &= static_cast<std::uint8_t>(~mask);
  }
}

void CBitArray::fill(bool value) {
  std::fill(bytes_.begin(), bytes_.end(), value ? std::uint8_t{0xFF} : std::uint8_t{0});
  clear_tail_bits();
}

void CBitArray::resize(std::uint32_t count, bool value) {
  const std::uint32_t old_count = count_;
  // Growing pads with zero bytes; shrinking drops whole bytes and leaves the last partial byte to
  // clear_tail_bits.
  bytes_.resize(bytes_for(count), 0);
  // The count must grow before the loop, because set checks positions against it.
  count_ = count;
  for (std::uint32_t i = old_count; i < count; ++i) set(i, value);
  clear_tail_bits();
}

std::uint32_t CBitArray::count_set() const noexcept {
  std::uint32_t total = 0;
  for (std::uint8_t byte : bytes_) total += static_cast<std::uint32_t>(std::popcount(byte));
  return total;
}

// Bits past the count stay zero, so that the buffer can be compared, counted
// and stored as it is.
void CBitArray::clear_tail_bits() noexcept {
  if (count_ % 8 == 0 || bytes_.empty()) return;
  // E.g. count 13: 13 mod 8 = 5, so the last byte keeps its low five bits (mask 0x1F).
  bytes_.back() &= static_cast<std::uint8_t>((1u << (count_ % 8)) - 1);
}

}  // namespace plessa
