#pragma once
// How many user blocks a card of a given flash is sized to when the
// settings do not fix the count: a few parts have a fixed count, the rest
// take an entry of the capacity list of their geometry, chosen by the raw
// size of the flash.

#include <cstdint>
#include <optional>
#include <string>

#include "cardsdk/settings/ini_file.h"

namespace plessa {

struct CapacityFlash {
  std::wstring id_text;  // "98 d3 84 32 72 ff"
  std::uint32_t page_kib = 0;
  std::uint32_t pages_per_block = 0;
  std::uint32_t blocks_per_device = 0;
  std::uint32_t chips = 1;  // present, after the inactive ones
};

// "4K 128P": the key of the capacity lists; none for other geometries.
std::optional<std::wstring> capacity_geometry_key(std::uint32_t page_kib, std::uint32_t pages_per_block);
// The raw flash size a list entry is chosen by.
std::uint64_t capacity_unit_bytes(const std::wstring& geometry_key);
// floor(log2(raw size / unit)); indexes of 6 or more take entry 0. A raw
// size below one unit has no entry: 0x2000003.
std::size_t capacity_list_index(std::uint64_t raw_bytes, std::uint64_t unit_bytes);

// The fixed count of the few parts that have one.
std::optional<std::uint32_t> fixed_part_capacity(const CapacityFlash& flash);

// The count from [SD Card Capacity] (or [MMC Card Capacity]) under the
// geometry key. A geometry without a key is 0x2000003.
std::uint32_t listed_capacity(const CIniFile& settings, const CapacityFlash& flash, bool mmc);

}  // namespace plessa
