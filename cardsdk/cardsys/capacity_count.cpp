/*
 * Sizes a card from its flash geometry when the settings leave the user block count open. A
 * geometry table maps page size and pages per block to a capacity-list key and a unit of
 * 2^unit_log2 bytes. listed_capacity computes the raw flash size, divides it by that unit, and
 * uses floor(log2) of the result as the index into the list read from settings. A few one-chip
 * parts skip the lists through fixed_part_capacity.
 */
#include "cardsdk/cardsys/capacity_count.h"

#include <array>
#include <bit>

#include "cardsdk/base/error.h"
#include "cardsdk/base/error_codes.h"
#include "cardsdk/cardsys/layout_errors.h"

namespace plessa {
namespace {

// Length of each capacity list read from settings; indexes at or past it fall back to entry 0.
constexpr std::size_t kCapacityEntries = 6;

struct GeometryKey {
  std::uint32_t page_kib;
  std::uint32_t pages;
  const wchar_t* key;
  unsigned unit_log2;
};

constexpr std::array<GeometryKey, 11> kGeometryKeys{{
    {2, 64, L"2K 64P", 27},   {2, 128, L"2K 128P", 28}, {4, 64, L"4K 64P", 30},   {4, 128, L"4K 128P", 30},
    {4, 192, L"4K 192P", 31}, {4, 256, L"4K 256P", 31}, {4, 384, L"4K 384P", 31}, {8, 64, L"8K 64P", 30},
    {8, 128, L"8K 128P", 30}, {8, 192, L"8K 192P", 31}, {8, 256, L"8K 256P", 31},
}};

struct FixedPart {
  const wchar_t* id;
  std::uint32_t blocks;
};

constexpr std::array<FixedPart, 5> kFixedParts{{
    {L"98 d3 84 32 72 ff", 948}, {L"98 d3 94 32 72 ff", 948}, {L"45 d3 84 32 72 ff", 948},
    {L"45 d3 84 32 72 55", 943}, {L"98 d3 84 32 72 55", 943},
}};

}  // namespace

std::optional<std::wstring> capacity_geometry_key(std::uint32_t page_kib, std::uint32_t pages_per_block) {
  for (const GeometryKey& entry : kGeometryKeys) {
    if (entry.page_kib == page_kib && entry.pages == pages_per_block) return std::wstring(entry.key);
  }
  return std::nullopt;
}

std::uint64_t capacity_unit_bytes(const std::wstring& geometry_key) {
  for (const GeometryKey& entry : kGeometryKeys) {
    if (geometry_key == entry.key) return std::uint64_t{1} << entry.unit_log2;
  }
  throw CError(L"Invalid capacity key.");
}

std::size_t capacity_list_index(std::uint64_t raw_bytes, std::uint64_t unit_bytes) {
  const std::uint64_t units = raw_bytes / unit_bytes;
  if (units == 0) layout_error::out_of_valid_blocks();
  // bit_width(units) - 1 is floor(log2(units)): 8 units give 3 and 5 units give 2, while 64 units
  // give 6, which is out of range and takes entry 0.
  const auto index = static_cast<std::size_t>(std::bit_width(units) - 1);
  return index >= kCapacityEntries ? 0 : index;
}

std::optional<std::uint32_t> fixed_part_capacity(const CapacityFlash& flash) {
  // Only single-chip flashes are matched; cards with more chips always go through the lists.
  if (flash.chips != 1) return std::nullopt;
  for (const FixedPart& part : kFixedParts) {
    if (flash.id_text == part.id) return part.blocks;
  }
  return std::nullopt;
}

std::uint32_t listed_capacity(const CIniFile& settings, const CapacityFlash& flash, bool mmc) {
  const auto key = capacity_geometry_key(flash.page_kib, flash.pages_per_block);
  if (!key) {
    throw CError(error_code::out_of_valid_blocks,
                 L"[Error] : No card capacity list for pages of " + std::to_wstring(flash.page_kib) + L" KiB and " +
                     std::to_wstring(flash.pages_per_block) + L" pages per block.");
  }
  // Computed in 64 bits because the product overflows 32: 1024 blocks, 2 chips, 128 pages and 4
  // KiB make 1 GiB, exactly one unit of "4K 128P", so index 0.
  const std::uint64_t raw = std::uint64_t{flash.blocks_per_device} * flash.chips * flash.pages_per_block *
                            flash.page_kib * 1024;
  const std::size_t index = capacity_list_index(raw, capacity_unit_bytes(*key));
  const auto list = settings.read_ints(mmc ? L"MMC Card Capacity" : L"SD Card Capacity", *key, kCapacityEntries);
  return list.at(index);
}

}  // namespace plessa
