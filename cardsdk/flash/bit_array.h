#pragma once
// A fixed-length array of bits over a byte buffer, least significant bit
// first: bit i is bit (i mod 8) of byte i / 8. The bad block bookkeeping keeps
// its page, segment and block masks in it (a set bit means good or "to be
// tested"), and the stored tables carry the buffer as it is.

#include <cstdint>
#include <span>
#include <vector>

namespace plessa {

class CBitArray {
 public:
  CBitArray() = default;
  explicit CBitArray(std::uint32_t count, bool value = false);
  // The first `count` bits of `bytes`; fewer bytes than the bits need is a
  // CError -1, bits of the last byte past `count` are dropped.
  static CBitArray from_bytes(std::uint32_t count, std::span<const std::uint8_t> bytes);

  std::uint32_t size() const noexcept { return count_; }
  // Reading or writing at or past size() throws CError -1
  // "Invalid position in bit array.".
  bool get(std::uint32_t position) const;
  void set(std::uint32_t position, bool value = true);
  void clear(std::uint32_t position) { set(position, false); }

  void fill(bool value);
  // Keeps the bits below the new size; new bits take `value`.
  void resize(std::uint32_t count, bool value = false);

  std::uint32_t count_set() const noexcept;
  bool all_set() const noexcept { return count_set() == count_; }

  // (size() + 7) / 8 bytes; the bits of the last byte past size() are zero.
  const std::vector<std::uint8_t>& bytes() const noexcept { return bytes_; }

  friend bool operator==(const CBitArray&, const CBitArray&) = default;

 private:
  void check_position(std::uint32_t position) const;
  void clear_tail_bits() noexcept;

  std::uint32_t count_ = 0;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace plessa
