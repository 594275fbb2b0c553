/*
 * Works out where each part of a chip's table falls among a block's page ordinals. table_layout
 * puts the build-argument page at c and the block-parameter page at 0, or at 1 when c is 0. The n
 * pattern bitmaps and then the set A and set B bitmaps, each D pages long, go either straight
 * after ordinal 0 or after c. A filler run covers any gap before c. end_ordinal and regions read
 * that layout back.
 */
#include "cardsdk/flash/table_layout.h"

#include <algorithm>

namespace plessa {

// Ceiling of address_space over 8192 bits per unit; 10000 blocks give 2 units.
std::uint32_t bitmap_units(std::uint32_t address_space) { return (address_space + 8191) / 8192; }

std::uint32_t pages_per_bitmap(std::uint32_t units, std::uint32_t good_segments) {
  // Ceiling division; 5 units over 2 good segments take 3 pages, and zero good segments yields 0
  // pages.
  return good_segments == 0 ? 0 : (units + good_segments - 1) / good_segments;
}

TableLayout table_layout(std::uint32_t c, std::uint32_t patterns, std::uint32_t d) {
  TableLayout t;
  t.build_argument_ordinal = c;
  t.patterns = patterns;
  t.pages_per_bitmap = d;
  t.block_params_ordinal = c == 0 ? 1 : 0;
  if (c < 2) {
    t.bitmap_first = 2;
    return t;
  }
  // h spans all n + 2 bitmaps. With c = 10, D = 2, n = 2, h = 8 fits below c, so the bitmaps take
  // 1-8 and the filler takes 9. With c = 5 the filler takes 1-4 and the bitmaps start at 6.
  const std::uint32_t h = d * (patterns + 2);
  if (h < c) {
    t.bitmap_first = 1;
    if (c - h - 1 > 0) {
      t.filler_first = h + 1;
      t.filler_length = c - h - 1;
    }
  } else {
    t.filler_first = 1;
    t.filler_length = c - 1;
    t.bitmap_first = c + 1;
  }
  return t;
}

std::uint32_t TableLayout::end_ordinal() const {
  std::uint32_t end = std::max(build_argument_ordinal, block_params_ordinal) + 1;
  end = std::max(end, bitmap_first + pages_per_bitmap * (patterns + 2));
  if (filler_first) end = std::max(end, *filler_first + filler_length);
  return end;
}

std::vector<TableRegion> TableLayout::regions() const {
  std::vector<TableRegion> r;
  r.push_back({TableRegionKind::build_arguments, build_argument_ordinal, 1});
  r.push_back({TableRegionKind::block_params, block_params_ordinal, 1});
  if (filler_first) r.push_back({TableRegionKind::filler, *filler_first, filler_length});
  for (std::uint32_t i = 0; i < patterns; ++i)
    r.push_back({TableRegionKind::pattern_bitmap, pattern_bitmap_ordinal(i), pages_per_bitmap, i});
  r.push_back({TableRegionKind::set_a_bitmap, set_a_ordinal(), pages_per_bitmap});
  r.push_back({TableRegionKind::set_b_bitmap, set_b_ordinal(), pages_per_bitmap});
  // The stable sort keeps push order for regions that start at the same ordinal.
  std::stable_sort(r.begin(), r.end(),
                   [](const TableRegion& a, const TableRegion& b) { return a.first_ordinal < b.first_ordinal; });
  return r;
}

}  // namespace plessa
