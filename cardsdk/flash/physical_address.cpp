/*
 * Derives the placement candidates by walking two scrambled counters. h runs from 0 to 510 and
 * wraps, and its scrambled form picks a place inside a 512-page window. The column scrambler of a
 * stepped offset picks the window. Each step forms o = l + g * 512, splits it by the rounded page
 * count into a row and a page, and masks the row to get the block. Offsets 1, 72 and so on below
 * 12117 give 171 groups of three steps, 513 in all.
 */
#include "cardsdk/flash/physical_address.h"

#include <array>

namespace plessa {
namespace {

constexpr std::array<std::uint8_t, 128> kPermutation = {
    0,   119, 1,   75,  117, 77,  97,  125, 71,  111, 87,  104, 20,  126, 34,  42,  66,  68,  67,  9,   8,   78,
    7,   101, 73,  53,  93,  110, 96,  19,  115, 49,  79,  83,  56,  37,  58,  41,  27,  5,   89,  103, 63,  70,
    16,  114, 26,  109, 80,  17,  122, 121, 38,  46,  85,  40,  99,  21,  106, 61,  100, 35,  23,  127, 48,  105,
    86,  98,  59,  24,  39,  25,  72,  91,  33,  84,  123, 112, 13,  4,   108, 45,  76,  29,  47,  28,  95,  113,
    102, 44,  32,  54,  74,  55,  69,  31,  50,  82,  118, 116, 51,  6,   90,  18,  94,  12,  15,  107, 65,  60,
    2,   62,  92,  120, 22,  10,  88,  57,  43,  124, 81,  36,  52,  14,  3,   11,  64,  30};

// (bit of x, bit of y) pairs of the column scrambler.
constexpr std::array<std::array<unsigned, 2>, 14> kColumnBits = {{{0, 14},
                                                                  {2, 13},
                                                                  {4, 12},
                                                                  {6, 11},
                                                                  {1, 6},
                                                                  {3, 5},
                                                                  {5, 4},
                                                                  {7, 3},
                                                                  {8, 10},
                                                                  {10, 9},
                                                                  {12, 8},
                                                                  {9, 2},
                                                                  {11, 1},
                                                                  {13, 0}}};

constexpr std::uint32_t kFirstOffset = 1;
constexpr std::uint32_t kOffsetStep = 71;
constexpr std::uint32_t kOffsetEnd = 12117;
constexpr std::uint32_t kLastRowSeed = 510;
constexpr unsigned kPlacesPerOffset = 3;

}  // namespace

std::uint16_t placement_scramble_row(std::uint32_t h) {
  if (h & 1) h |= 1u << 10;
  if (h & 2) h |= 1u << 9;
  // Bits 0 and 1 of h end up as bits 8 and 7 of u. Since h is at most 510, the result is always
  // below 512.
  const std::uint32_t u = h >> 2;
  return static_cast<std::uint16_t>(kPermutation[u & 0x7F] | (u & 0x180));
}

std::uint16_t placement_scramble_column(std::uint16_t x) {
  std::uint32_t y = 0;
  for (const auto& [from, to] : kColumnBits)
    if (x >> from & 1) y |= 1u << to;
  // y only uses bits 0-14, so y >> 8 is at most 127 and stays inside the table; s stays below
  // 16384.
  const std::uint32_t s = (std::uint32_t{kPermutation[y >> 8]} << 7) ^ (y & 0xFF) ^ (x & 0xFu);
  return static_cast<std::uint16_t>(s & 0xFFFF);
}

std::uint32_t rounded_pages_per_block(std::uint32_t pages_per_block) {
  if (pages_per_block == 192) return 256;
  if (pages_per_block == 384) return 512;
  return pages_per_block;
}

std::vector<CFlashPhysicalAddress> placement_candidates(unsigned chip, const FlashBlockGeometry& geometry,
                                                        std::uint32_t block_mask) {
  const std::uint32_t pages = geometry.pages_per_block();
  const std::uint32_t rounded = rounded_pages_per_block(pages);
  const std::uint32_t space = geometry.address_space();
  std::vector<CFlashPhysicalAddress> candidates;
  std::uint32_t g = placement_scramble_column(0);
  std::uint32_t h = 0;
  for (std::uint32_t off = kFirstOffset; off < kOffsetEnd; off += kOffsetStep) {
    for (unsigned time = 0; time < kPlacesPerOffset; ++time) {
      const std::uint32_t l = placement_scramble_row(h);
      // The column changes after the third place of a group, using the current offset. So each
      // group uses the previous offset's column, and the first group uses column 0.
      const std::uint32_t next_g =
          time + 1 == kPlacesPerOffset ? placement_scramble_column(static_cast<std::uint16_t>(off)) : g;
      const std::uint32_t o = l + g * 512;
      const std::uint32_t row = o / rounded;
      // Example with 256 rounded pages: l = 300 and g = 3 give o = 1836, which is row 7 and page
      // 44. With 4096 blocks of address space, this is block 7.
      const std::uint32_t block = (space - 1) & row;
      // block_mask is tested against the row, not the block. For 192-page blocks rounded to 256,
      // pages 192-255 are skipped.
      if ((block_mask & row) == 0 && o % rounded < pages && !geometry.in_die_gap(block))
        candidates.push_back({chip, static_cast<std::uint16_t>(block), static_cast<std::uint16_t>(o % rounded)});
      g = next_g;
      h = h == kLastRowSeed ? 0 : h + 1;
    }
  }
  return candidates;
}

}  // namespace plessa
