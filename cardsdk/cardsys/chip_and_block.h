#pragma once
// The address of one flash block as the controller's records name it: a chip
// position (8 bits) and a block within that chip (16 bits). Chip 0xFF with
// block 0xFFFF means "no block". On the flash it takes three bytes: the chip,
// then the block's high byte, then its low byte.

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace plessa {

struct CChipAndBlock {
  static constexpr std::uint8_t kNoChip = 0xFF;
  static constexpr std::uint16_t kNoBlock = 0xFFFF;

  std::uint8_t chip = kNoChip;
  std::uint16_t block = kNoBlock;

  static constexpr CChipAndBlock none() noexcept { return {}; }
  constexpr bool is_none() const noexcept { return chip == kNoChip && block == kNoBlock; }

  std::array<std::uint8_t, 3> bytes() const noexcept;
  // Fewer than three bytes throw CError -1 "Invalid chip-block address.".
  static CChipAndBlock from_bytes(std::span<const std::uint8_t> bytes);
  // "%x-%04x": the chip in hex, the block in four hex digits ("ff-ffff" for none).
  std::string text() const;

  friend constexpr bool operator==(const CChipAndBlock&, const CChipAndBlock&) = default;
};

}  // namespace plessa
