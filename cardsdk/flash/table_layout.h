#pragma once
// Where the parts of a chip's table lie inside the table block, in page
// ordinals of the block's page pattern. The pages are written in ascending
// order from ordinal 0 without holes (flash pages of a block must be
// programmed in order), so a run of filler pages takes up the room between
// the bitmaps and the build-argument page when that page lies further in.

#include <cstdint>
#include <optional>
#include <vector>

namespace plessa {

// U: 1-KiB units of one bitmap of `address_space` blocks.
std::uint32_t bitmap_units(std::uint32_t address_space);
// D: pages one bitmap takes with `good_segments` units per page.
std::uint32_t pages_per_bitmap(std::uint32_t units, std::uint32_t good_segments);

enum class TableRegionKind { build_arguments, block_params, filler, pattern_bitmap, set_a_bitmap, set_b_bitmap };

struct TableRegion {
  TableRegionKind kind;
  std::uint32_t first_ordinal;
  std::uint32_t pages;
  std::uint32_t pattern = 0;  // for pattern bitmaps
};

struct TableLayout {
  std::uint32_t build_argument_ordinal = 0;  // c
  std::uint32_t block_params_ordinal = 0;
  std::optional<std::uint32_t> filler_first;
  std::uint32_t filler_length = 0;
  std::uint32_t bitmap_first = 0;
  std::uint32_t pages_per_bitmap = 0;  // D
  std::uint32_t patterns = 0;          // n

  std::uint32_t pattern_bitmap_ordinal(std::uint32_t i) const { return bitmap_first + i * pages_per_bitmap; }
  std::uint32_t set_a_ordinal() const { return pattern_bitmap_ordinal(patterns); }
  std::uint32_t set_b_ordinal() const { return pattern_bitmap_ordinal(patterns + 1); }
  // One past the last ordinal the table uses.
  std::uint32_t end_ordinal() const;
  // Every region, sorted by first ordinal.
  std::vector<TableRegion> regions() const;
};

// The layout for the build-argument page at ordinal c, n page patterns and
// D pages per bitmap. A filler run of no pages is left out.
TableLayout table_layout(std::uint32_t c, std::uint32_t patterns, std::uint32_t pages_per_bitmap);

}  // namespace plessa
