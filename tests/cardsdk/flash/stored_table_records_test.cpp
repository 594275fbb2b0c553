// The records and arithmetic of the stored tables without a card: the
// build-argument record and its check bytes, BlockParams byte for byte, the
// table layout and the placement candidates.
#include <gtest/gtest.h>

#include <set>

#include "cardsdk/base/error.h"
#include "cardsdk/flash/block_params.h"
#include "cardsdk/flash/build_argument_record.h"
#include "cardsdk/flash/physical_address.h"
#include "cardsdk/flash/table_layout.h"

namespace plessa {
namespace {

// The six fields, in order, are build block, first good page, segment byte, geometry code, ECC
// byte and mode byte, as the rebuild below assigns them.
BuildArguments sample_arguments() { return {0x0102, 0x0003, 2, 0x24, 16, 128}; }

TEST(BuildArgumentRecord, HoldsEightCopiesOfEachFieldAndChecksThem) {
  // Copy k of each field sits at offset +k of its 8-byte run, with two-byte fields high byte
  // first. Build block is at 16 and 24, first good page at 32 and 40, one run each from 48 to 72,
  // and the check bytes at 80 and 88.
  const BuildArgumentRecord r = encode_build_arguments(sample_arguments());
  EXPECT_EQ(std::string(r.begin(), r.begin() + 16), "sBuildArg1sBuild");
  for (std::size_t k = 0; k < 8; ++k) {
    EXPECT_EQ(r[16 + k], 0x01);
    EXPECT_EQ(r[24 + k], 0x02);
    EXPECT_EQ(r[40 + k], 0x03);
    EXPECT_EQ(r[48 + k], 2);
    EXPECT_EQ(r[56 + k], 0x24);
    EXPECT_EQ(r[72 + k], 128);
    // For the sample, v = 23 + 158 + 0 + 291 + 254 + 2196 + 656 + 29824 + 23293 = 56695. Byte 80
    // of every copy is therefore 56695 >> 8 = 221, and byte 88 mixes the low byte 119 with the
    // inverted signature byte of the same copy.
    const unsigned v = 23 * 1 + 79 * 2 + 31 * 0 + 97 * 3 + 127 * 2 + 61 * 0x24 + 41 * 16 + 233 * 128 + 23293;
    EXPECT_EQ(r[80 + k], (v >> 8) & 0xFF);
    EXPECT_EQ(r[88 + k], (v ^ ~unsigned(r[k])) & 0xFF);
  }
  EXPECT_EQ(parse_build_arguments(r), sample_arguments());
}

TEST(BuildArgumentRecord, CheckBytesFollowEveryFieldByte) {
  const BuildArgumentRecord base = encode_build_arguments(sample_arguments());
  // Every field byte from 16 to 79 is flipped in turn, and copy k's fields are rebuilt from the
  // changed record and re-encoded. At least one of copy k's check bytes must then differ from the
  // original.
  for (std::size_t at = 16; at < 80; ++at) {
    BuildArgumentRecord changed = base;
    changed[at] ^= 0x01;
    const std::size_t k = at % 8;
    const BuildArgumentRecord rechecked = [&] {
      BuildArguments a = sample_arguments();
      a.build_block = static_cast<std::uint16_t>(changed[16 + k] << 8 | changed[24 + k]);
      a.first_good_page = static_cast<std::uint16_t>(changed[32 + k] << 8 | changed[40 + k]);
      a.segment_byte = changed[48 + k];
      a.geometry_code = changed[56 + k];
      a.ecc_byte = changed[64 + k];
      a.mode_byte = changed[72 + k];
      return encode_build_arguments(a);
    }();
    EXPECT_TRUE(rechecked[80 + k] != base[80 + k] || rechecked[88 + k] != base[88 + k]) << "byte " << at;
  }
}

TEST(BuildArgumentRecord, ParsingTakesTheFirstCopyThatChecksOut) {
  BuildArgumentRecord r = encode_build_arguments(sample_arguments());
  // Copy 0 now fails its check, yet parsing still returns the sample from a later copy.
  r[16] = 0x7F;  // copy 0's build block no longer matches its check bytes
  EXPECT_EQ(parse_build_arguments(r), sample_arguments());
  // With every copy's high check byte inverted, no copy checks out and parsing gives nothing.
  for (std::size_t k = 0; k < 8; ++k) r[80 + k] ^= 0xFF;
  EXPECT_FALSE(parse_build_arguments(r));
  BuildArgumentRecord unsigned_record = encode_build_arguments(sample_arguments());
  // A changed signature byte, or a record one byte short of 96, is refused.
  unsigned_record[0] = 'S';
  EXPECT_FALSE(parse_build_arguments(unsigned_record));
  EXPECT_FALSE(parse_build_arguments(std::span(unsigned_record).first(95)));
}

BlockParams sample_params() {
  BlockParams p;
  // Page masks are 64 bytes apart from offset 11. Mask 0 is all ones, and mask 1 starts with 0x0F.
  p.page_masks[0].fill(0xFF);
  p.page_masks[1][0] = 0x0F;
  p.segment_entries = {0, 1, 3, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  p.segment_entry_count = 3;
  p.pattern_count = 2;
  p.record_ordinal = 0;
  p.build_argument_ordinal = 9;
  // 0xFFFF marks unused pattern bitmap ordinals, just as 0xFF marks unused segment entries.
  p.pattern_bitmap_ordinals = {1, 2, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
  p.set_a_ordinal = 3;
  p.set_b_ordinal = 4;
  p.units_per_bitmap = 1;
  p.pages_per_bitmap = 1;
  p.filler_first = 5;
  p.filler_length = 4;
  p.table_block = 0x0321;
  p.build_block = 1;
  p.first_good_page = 0;
  p.segment_byte = 0;
  p.trait_20 = 1;
  return p;
}

TEST(BlockParamsRecord, RoundTripsByteForByte) {
  const BlockParamsBytes bytes = encode_block_params(sample_params());
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 11), "BlockParams");
  EXPECT_EQ(bytes[11], 0xFF);
  EXPECT_EQ(bytes[11 + 64], 0x0F);
  // Segment entries start at 523, so entry 2 (value 3) is at 525. The entry count follows at 531
  // and the pattern count at 532.
  EXPECT_EQ(bytes[523 + 2], 3);
  EXPECT_EQ(bytes[531], 3);
  EXPECT_EQ(bytes[532], 2);
  EXPECT_EQ(bytes[533], 0);
  EXPECT_EQ(bytes[537], 9);
  EXPECT_EQ(bytes[540], 0);
  // Pattern bitmap ordinals are stored high byte first. The second one, 2, fills 540 and 541, and
  // the first unused 0xFFFF begins at 542.
  EXPECT_EQ(bytes[541], 2);
  EXPECT_EQ(bytes[542], 0xFF);
  EXPECT_EQ(bytes[564], 0x03);
  EXPECT_EQ(bytes[565], 0x21);
  EXPECT_EQ(bytes[571], 1);
  EXPECT_EQ(bytes[572], 0);
  // Bytes 573 to 578 are 0xFF, ending a 579-byte record.
  for (std::size_t i = 573; i < 579; ++i) EXPECT_EQ(bytes[i], 0xFF);
  const BlockParams decoded = decode_block_params(bytes);
  EXPECT_EQ(decoded, sample_params());
  // Decoding and then re-encoding gives back the same bytes.
  EXPECT_EQ(encode_block_params(decoded), bytes);
}

TEST(BlockParamsRecord, ShortOrUnsignedBytesAreRefused) {
  BlockParamsBytes bytes = encode_block_params(sample_params());
  // A record one byte short (578) throws. A broken signature is both reported false and refused
  // when decoded.
  EXPECT_THROW(decode_block_params(std::span(bytes).first(578)), CError);
  bytes[0] = 'b';
  EXPECT_FALSE(has_block_params_signature(bytes));
  EXPECT_THROW(decode_block_params(bytes), CError);
}

TEST(BlockParamsRecord, OnlyRecordsThatFitTheGeometryAreUsable) {
  // The geometry is 4096 blocks, 1 die, 128 pages and 4 segments. The sample fits it with segments
  // 0, 1 and 3, bitmaps at 1 and 2, sets at 3 and 4, and table block 0x0321.
  const FlashBlockGeometry geometry{4096, 1, 128, 4};
  EXPECT_TRUE(block_params_fit(sample_params(), geometry));
  const struct {
    const char* what;
    void (*change)(BlockParams&);
  } cases[] = {
      {"no patterns", [](BlockParams& p) { p.pattern_count = 0; }},
      {"nine patterns", [](BlockParams& p) { p.pattern_count = 9; }},
      {"more segments than a page has", [](BlockParams& p) { p.segment_entry_count = 5; }},
      {"a segment past the page", [](BlockParams& p) { p.segment_entries[2] = 4; }},
      {"a segment twice", [](BlockParams& p) { p.segment_entries[2] = 1; }},
      {"units of another address space", [](BlockParams& p) { p.units_per_bitmap = 2; }},
      {"pages per bitmap that do not match", [](BlockParams& p) { p.pages_per_bitmap = 2; }},
      {"a set bitmap out of line", [](BlockParams& p) { p.set_b_ordinal = 7; }},
      {"bitmaps past the block", [](BlockParams& p) {
         // Bitmaps at 126 and 127 push the sets to 128 and 129, beyond the 128 pages.
         p.pattern_bitmap_ordinals[0] = 126;
         p.pattern_bitmap_ordinals[1] = 127;
         p.set_a_ordinal = 128;
         p.set_b_ordinal = 129;
       }},
      {"a table block past the chip", [](BlockParams& p) { p.table_block = 4096; }},
  };
  // Each case changes one thing in a fitting sample, so any rejection comes from that change.
  for (const auto& c : cases) {
    BlockParams p = sample_params();
    c.change(p);
    EXPECT_FALSE(block_params_fit(p, geometry)) << c.what;
  }
}

TEST(TableLayout, BitmapsAndFillerFollowTheBuildArgumentPage) {
  const struct {
    std::uint32_t c, n, d;
    std::uint32_t params, bitmaps;
    std::optional<std::uint32_t> filler_first;
    std::uint32_t filler_length;
  } cases[] = {
      {0, 1, 1, 1, 2, std::nullopt, 0},  // c 0 and 1: no filler, bitmaps from 2
      {1, 1, 1, 0, 2, std::nullopt, 0},
      {10, 1, 1, 0, 1, 4, 6},            // h = 3 < c: bitmaps first, filler up to c
      {4, 1, 1, 0, 1, std::nullopt, 0},  // h = 3, c = h + 1: a filler of no pages is left out
      {3, 1, 1, 0, 4, 1, 2},             // h = 3 >= c: filler first, bitmaps after c
      {5, 2, 2, 0, 6, 1, 4},             // h = 8 >= c
  };
  for (const auto& c : cases) {
    // In these cases the filler ends at c. For c = 10 it runs from 4 for 6 pages, and for c = 3 it
    // runs from 1 for 2 pages, with the bitmaps after c at 4.
    const TableLayout t = table_layout(c.c, c.n, c.d);
    EXPECT_EQ(t.block_params_ordinal, c.params) << c.c;
    EXPECT_EQ(t.bitmap_first, c.bitmaps) << c.c;
    EXPECT_EQ(t.filler_first, c.filler_first) << c.c;
    EXPECT_EQ(t.filler_length, c.filler_length) << c.c;
    // The regions cover the ordinals from 0 without holes.
    std::uint32_t next = 0;
    for (const TableRegion& r : t.regions()) {
      EXPECT_EQ(r.first_ordinal, next) << c.c;
      next += r.pages;
    }
    EXPECT_EQ(next, t.end_ordinal()) << c.c;
  }
  // A 4096-block chip needs 1 bitmap unit, and a 65536-block chip needs 8.
  EXPECT_EQ(bitmap_units(4096), 1u);
  EXPECT_EQ(pages_per_bitmap(1, 4), 1u);
  EXPECT_EQ(bitmap_units(65536), 8u);
  EXPECT_EQ(pages_per_bitmap(8, 3), 3u);
}

TEST(PlacementCandidates, AreTheSameOnEveryRunAndStayInsideTheChip) {
  const FlashBlockGeometry geometry{2048, 1, 64, 2};
  // Candidates for chip 1 of a 2048-block, 64-page geometry. A second call must give the same
  // list.
  const auto first = placement_candidates(1, geometry, 0);
  EXPECT_EQ(placement_candidates(1, geometry, 0), first);
  EXPECT_LE(first.size(), kMaxPlacementCandidates);
  EXPECT_GT(first.size(), 100u);
  for (const auto& c : first) {
    EXPECT_EQ(c.chip, 1u);
    EXPECT_LT(c.block, 2048u);
    EXPECT_LT(c.page, 64u);
  }
  // 256 pages: every walk position is a place, all 513 of them.
  EXPECT_EQ(placement_candidates(0, FlashBlockGeometry{4096, 1, 256, 4}, 0).size(), kMaxPlacementCandidates);
}

TEST(PlacementCandidates, LeaveOutDieGapsMaskedRowsAndRoundedPages) {
  const FlashBlockGeometry gap{4152, 2, 128, 8};
  // The die-gap geometry is 4152 blocks on 2 dies, as in the traits test, and no candidate lands
  // in its gap.
  for (const auto& c : placement_candidates(0, gap, 0)) EXPECT_FALSE(gap.in_die_gap(c.block)) << c.block;
  const FlashBlockGeometry plain{2048, 1, 64, 2};
  // Passing 1 as the last argument drops candidates, so the list is shorter than with 0.
  EXPECT_LT(placement_candidates(0, plain, 1).size(), placement_candidates(0, plain, 0).size());
  // 192 pages round up to 256, yet no candidate page reaches 192.
  for (const auto& c : placement_candidates(0, FlashBlockGeometry{1024, 1, 192, 4}, 0)) EXPECT_LT(c.page, 192u);
  // Rounding goes up to the next power of two and leaves 128 as it is.
  EXPECT_EQ(rounded_pages_per_block(192), 256u);
  EXPECT_EQ(rounded_pages_per_block(384), 512u);
  EXPECT_EQ(rounded_pages_per_block(128), 128u);
}

TEST(PlacementCandidates, ScramblersMapZeroToZeroAndPermuteTheRows) {
  EXPECT_EQ(placement_scramble_row(0), 0u);
  EXPECT_EQ(placement_scramble_column(0), 0u);
  EXPECT_EQ(placement_scramble_row(4), 119u);                     // u = 1 -> T[1]
  EXPECT_EQ(placement_scramble_row(1), (1u << 8) | 0u);           // bit 10 -> u bit 8
  EXPECT_EQ(placement_scramble_column(1), (48u << 7) ^ 1u);  // y = bit 14: T[64] = 48, then x & 0xF
  std::set<std::uint16_t> rows;
  for (std::uint32_t h = 0; h < 512; ++h) rows.insert(placement_scramble_row(h));
  EXPECT_EQ(rows.size(), 512u) << "the row scrambler is a permutation of 9-bit numbers";
}

}  // namespace
}  // namespace plessa
