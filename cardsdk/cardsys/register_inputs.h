#pragma once
// What the register builders take from the rest of the card system: the
// capacity that the block layout decided, and the figures of the flash
// description. Plain values, so that the builders can be proven offline.

#include <array>
#include <cstdint>
#include <string>

namespace plessa {

// The flash figures the registers use. Traits words and timing fields are
// numbered as in the flash description: words 0-28 of the part's traits
// entry, timing fields 1-17 of the timing record (index 0 unused).
struct RegisterFlashFigures {
  std::wstring id_text;           // "ec d7 98 ca 54 ff": the key of the part's lists
  std::uint8_t maker_code = 0;    // first ID byte of the reference chip
  unsigned chip_count = 1;        // chips detected
  // The first of the flash description's four card system values (2 when
  // the slot starts): nonzero lets a Samsung part take its read-retry data
  // from ReadRetryTable.ini.
  std::uint32_t card_system_value0 = 2;
  std::array<std::uint32_t, 29> traits{};
  std::array<std::uint32_t, 18> timing{};

  std::uint32_t traits_word(unsigned word) const { return traits.at(word); }
  bool traits_flag(unsigned word) const { return traits.at(word) != 0; }
  std::uint32_t timing_field(unsigned field) const { return timing.at(field); }
};

// The capacity the registers describe.
struct RegisterCapacity {
  std::uint64_t user_bytes = 0;        // user data blocks x logical block size
  std::uint32_t logical_block_kib = 0; // page size in KiB x pages per block
  std::uint32_t protected_blocks = 0;  // the protected area, in blocks

  std::uint64_t logical_block_bytes() const noexcept { return std::uint64_t{logical_block_kib} * 1024; }
  std::uint64_t user_mib() const noexcept { return user_bytes >> 20; }
};

inline constexpr std::uint64_t kTwoGiB = std::uint64_t{1} << 31;
inline constexpr std::uint64_t kFourGiB = std::uint64_t{1} << 32;
inline constexpr std::uint64_t kThirtyTwoGiB = std::uint64_t{1} << 35;

}  // namespace plessa
