// Writing a chip's stored table (command 0x0E under the BadBlk program) at
// the first usable placement candidate, with read-back verification through
// the page transfer command.

#include <algorithm>
#include <cstring>

#include "cardsdk/base/error.h"
#include "cardsdk/base/progress.h"
#include "cardsdk/base/tracer.h"
#include "cardsdk/flash/build_argument_record.h"
#include "cardsdk/flash/erase_engine.h"
#include "cardsdk/flash/page_transfer.h"
#include "cardsdk/flash/physical_address.h"
#include "cardsdk/flash/stored_table_io.h"
#include "cardsdk/flash/table_layout.h"
#include "cardsdk/io/maker_protocol.h"

namespace plessa {
namespace {

constexpr std::uint8_t kTableWriteCode = 0x0E;
constexpr int kBadBlkForWrite = 18;
constexpr unsigned kTimeoutMs = 4000;
// The command sector holds up to 32 seven-byte region entries from byte 9 to byte 232. After them
// come the 64-byte page mask at 233, the segment entries from 297, their count at 305 and the
// trait 20 flag at 306.
constexpr std::size_t kRegionCountAt = 8, kRegionsAt = 9, kRegionBytes = 7, kRegionsEnd = 233, kMaskAt = 233,
                      kSegmentsAt = 297, kSegmentCountAt = 305, kTrait20At = 306;
constexpr std::size_t kTrait20 = 20;
constexpr std::size_t kBlockMaskTrait = 26;
constexpr std::uint8_t kFillerKind = 255;
// Write or read-back failures on one chip are absorbed until this count; the failure that reaches
// it is rethrown.
constexpr unsigned kVerifyFailuresPassedOn = 3;
constexpr std::uint8_t kModeByte = 128;

// Holds everything needed to write one chip's table at one candidate. pattern is the index of the
// page pattern that covers the table block, and the set A and set B bitmaps follow the pattern
// bitmaps.
struct ChipTable {
  unsigned chip;
  std::uint16_t block;
  std::uint16_t page;
  std::size_t pattern;
  TableLayout layout;
  BuildArguments arguments;
  BlockParams params;
  std::vector<std::vector<std::uint8_t>> bitmaps;  // U KiB each: patterns, then sets A and B
};

// Picks the lowest block from 1 upward that is a real block, is good in the first pattern and is
// not the table block; block 0 is never chosen. The candidate loop does not catch the CError
// thrown when no such block exists.
std::uint16_t build_block_of(const CBlockMapArray& chip, std::uint16_t table_block) {
  const CBlockMap& first = chip.patterns().front();
  for (std::uint32_t b = 1; b < first.blocks().size(); ++b)
    if (b != table_block && chip.is_block(b) && first.is_good(b)) return static_cast<std::uint16_t>(b);
  throw CError(L"Fail to create building parameters.");
}

std::uint16_t first_good_page_of(const CBlockMapArray& chip) {
  const CBitArray& pages = chip.patterns().front().pages();
  for (std::uint32_t p = 0; p < pages.size(); ++p)
    if (pages.get(p)) return static_cast<std::uint16_t>(p);
  throw CError(L"ToPhysicalPage() fail.");
}

std::uint8_t first_good_segment_of(const CBlockMapArray& chip) {
  for (std::uint32_t s = 0; s < chip.segments().size(); ++s)
    if (chip.segments().get(s)) return static_cast<std::uint8_t>(s);
  throw CError(L"Can not found good segment.");
}

// Returns units KiB of zeros with the bit array's bytes copied to the front; any bytes past that
// size are cut off.
std::vector<std::uint8_t> bitmap_bytes(const CBitArray& bits, std::uint32_t units) {
  std::vector<std::uint8_t> out(std::size_t{units} * kUnitBytes, 0);
  std::copy_n(bits.bytes().begin(), std::min(bits.bytes().size(), out.size()), out.begin());
  return out;
}

CBitArray set_bits(const CFlashBlock& set, unsigned chip, std::uint32_t space) {
  CBitArray bits(space);
  // Blocks at or past the address space are dropped.
  for (const std::uint16_t b : set.blocks(chip))
    if (b < space) bits.set(b);
  return bits;
}

BlockParams block_params_of(const CFlash& flash, const CBlockMapArray& map, const ChipTable& t, std::uint32_t units) {
  // This check runs before page_masks is indexed by pattern.
  if (map.pattern_count() > kMaxPagePatterns) throw CError(L"Invalid page pattern.");
  BlockParams p;
  for (std::size_t i = 0; i < map.pattern_count(); ++i) p.page_masks[i] = page_mask_of(map.patterns()[i].pages());
  p.segment_entries = segment_entries_of(map.segments());
  p.segment_entry_count = static_cast<std::uint8_t>(map.segments().count_set());
  p.pattern_count = static_cast<std::uint8_t>(map.pattern_count());
  p.mark = 0;
  p.record_ordinal = static_cast<std::uint16_t>(t.layout.block_params_ordinal);
  p.build_argument_ordinal = static_cast<std::uint16_t>(t.layout.build_argument_ordinal);
  // Pattern slots past the layout's patterns keep kNoOrdinal.
  p.pattern_bitmap_ordinals.fill(kNoOrdinal);
  for (std::uint32_t i = 0; i < t.layout.patterns; ++i)
    p.pattern_bitmap_ordinals[i] = static_cast<std::uint16_t>(t.layout.pattern_bitmap_ordinal(i));
  p.set_a_ordinal = static_cast<std::uint16_t>(t.layout.set_a_ordinal());
  p.set_b_ordinal = static_cast<std::uint16_t>(t.layout.set_b_ordinal());
  p.units_per_bitmap = static_cast<std::uint8_t>(units);
  p.pages_per_bitmap = static_cast<std::uint8_t>(t.layout.pages_per_bitmap);
  p.filler_first = t.layout.filler_first ? static_cast<std::uint16_t>(*t.layout.filler_first) : kNoOrdinal;
  p.filler_length = static_cast<std::uint16_t>(t.layout.filler_length);
  p.table_block = t.block;
  p.build_block = t.arguments.build_block;
  p.first_good_page = t.arguments.first_good_page;
  p.segment_byte = t.arguments.segment_byte;
  p.trait_20 = flash.flag(kTrait20) ? 1 : 0;
  return p;
}

// The table of a candidate, or nothing when the candidate cannot hold one.
std::optional<ChipTable> table_at(const CFlash& flash, const CBlockMapArray& map, const CFlashBlock& set_a,
                                  const CFlashBlock& set_b, const CFlashPhysicalAddress& place) {
  // The block must be good in some pattern, and the candidate page must take part in that pattern.
  // c is that page's ordinal, and the table layout starts from it.
  const auto pattern = map.first_good_pattern(place.block);
  if (!pattern) return std::nullopt;
  const CBitArray& pages = map.patterns()[*pattern].pages();
  const auto c = ordinal_of_page(pages, place.page);
  if (!c) return std::nullopt;
  const std::uint32_t space = map.geometry().address_space();
  const std::uint32_t units = bitmap_units(space);
  const std::uint32_t good = map.segments().count_set();
  ChipTable t{place.chip, place.block, place.page, *pattern, {}, {}, {}, {}};
  t.layout = table_layout(*c, static_cast<std::uint32_t>(map.pattern_count()), pages_per_bitmap(units, good));
  // The layout must end within this pattern's pages, or the candidate is skipped.
  if (t.layout.end_ordinal() > pages.count_set()) return std::nullopt;
  t.arguments.build_block = build_block_of(map, place.block);
  t.arguments.first_good_page = first_good_page_of(map);
  // This is twice the first good segment index, e.g. segment 1 gives 2.
  t.arguments.segment_byte = static_cast<std::uint8_t>(2 * first_good_segment_of(map));
  t.arguments.geometry_code = static_cast<std::uint8_t>(flash.geometry_code(place.chip));
  t.arguments.ecc_byte =
      static_cast<std::uint8_t>(ecc_correctable_bits(flash.ecc_class()) + (flash.flag(kTrait20) ? 0x80 : 0));
  t.arguments.mode_byte = kModeByte;
  t.params = block_params_of(flash, map, t, units);
  // The order matters: region_data and verify_table index the pattern bitmaps first, then set A,
  // then set B.
  for (const CBlockMap& p : map.patterns()) t.bitmaps.push_back(bitmap_bytes(p.blocks(), units));
  t.bitmaps.push_back(bitmap_bytes(set_bits(set_a, place.chip, space), units));
  t.bitmaps.push_back(bitmap_bytes(set_bits(set_b, place.chip, space), units));
  return t;
}

struct RegionEntry {
  std::uint8_t kind;
  std::uint8_t filler;
  std::uint8_t build_arguments;
};

// Fills bytes 4-6 of a region entry. Build arguments count the good segments and set the last
// byte, the BlockParams page counts 1, filler is 255 with its flag set, and bitmaps count their
// units.
RegionEntry entry_of(const TableRegion& r, std::uint32_t good, std::uint32_t units) {
  switch (r.kind) {
    case TableRegionKind::build_arguments: return {static_cast<std::uint8_t>(good), 0, 1};
    case TableRegionKind::block_params: return {1, 0, 0};
    case TableRegionKind::filler: return {kFillerKind, 1, 0};
    default: return {static_cast<std::uint8_t>(units), 0, 0};
  }
}

std::vector<std::uint8_t> region_data(const ChipTable& t, const TableRegion& r, std::uint32_t good) {
  switch (r.kind) {
    case TableRegionKind::build_arguments: {
      std::vector<std::uint8_t> unit(kUnitBytes, 0xFF);
      const BuildArgumentRecord record = encode_build_arguments(t.arguments);
      std::copy(record.begin(), record.end(), unit.begin());
      std::vector<std::uint8_t> out;
      // There is one copy of the record per good segment. With 4 good segments this is 4096 bytes
      // less 512, which is 3584 bytes or 7 sectors.
      for (std::uint32_t k = 0; k < good; ++k) out.insert(out.end(), unit.begin(), unit.end());
      out.resize(out.size() - kUnitBytes / 2);  // the last unit is half a unit
      return out;
    }
    case TableRegionKind::block_params: {
      std::vector<std::uint8_t> out(kUnitBytes, 0);
      const BlockParamsBytes bytes = encode_block_params(t.params);
      std::copy(bytes.begin(), bytes.end(), out.begin());
      return out;
    }
    // Filler regions are listed in the command but carry no data.
    case TableRegionKind::filler: return {};
    case TableRegionKind::pattern_bitmap: return t.bitmaps[r.pattern];
    case TableRegionKind::set_a_bitmap: return t.bitmaps[t.layout.patterns];
    case TableRegionKind::set_b_bitmap: return t.bitmaps[t.layout.patterns + 1];
  }
  return {};
}

// Writes the high byte first.
void put16(CommandSector& s, std::size_t at, std::uint32_t v) {
  s[at] = static_cast<std::uint8_t>(v >> 8);
  s[at + 1] = static_cast<std::uint8_t>(v);
}

void send_table(CProducerCmd& channel, const CFlash& flash, const CBlockMapArray& map, const ChipTable& t) {
  const std::uint32_t good = map.segments().count_set();
  const std::uint32_t units = t.params.units_per_bitmap;
  CommandSector s{};
  s[0] = kTableWriteCode;
  s[1] = static_cast<std::uint8_t>(t.chip);
  put16(s, 2, t.block);
  // Forms the row as the placement walk counts it. Block 7 with 256 rounded pages and page 44
  // gives row 1836, which is sent as 3 (row >> 9) and 300 (row & 0x1FF).
  const std::uint32_t row = t.block * rounded_pages_per_block(map.geometry().pages_per_block()) + t.page;
  put16(s, 4, row >> 9);
  put16(s, 6, row & 0x1FF);
  // Region slots that go unused stay 0xFF.
  std::fill(s.begin() + kRegionsAt, s.begin() + kRegionsEnd, std::uint8_t{0xFF});
  const std::vector<TableRegion> regions = t.layout.regions();
  s[kRegionCountAt] = static_cast<std::uint8_t>(regions.size());
  std::vector<std::uint8_t> data;
  for (std::size_t i = 0; i < regions.size(); ++i) {
    const std::size_t at = kRegionsAt + kRegionBytes * i;
    const RegionEntry e = entry_of(regions[i], good, units);
    put16(s, at, regions[i].first_ordinal);
    put16(s, at + 2, regions[i].pages);
    s[at + 4] = e.kind;
    s[at + 5] = e.filler;
    s[at + 6] = e.build_arguments;
    const std::vector<std::uint8_t> bytes = region_data(t, regions[i], good);
    data.insert(data.end(), bytes.begin(), bytes.end());
  }
  const PageMaskBytes mask = page_mask_of(map.patterns().front().pages());
  std::copy(mask.begin(), mask.end(), s.begin() + kMaskAt);
  const SegmentEntries entries = segment_entries_of(map.segments());
  std::copy(entries.begin(), entries.end(), s.begin() + kSegmentsAt);
  s[kSegmentCountAt] = static_cast<std::uint8_t>(good);
  s[kTrait20At] = flash.flag(kTrait20) ? 1 : 0;
  // The program is loaded just before the command, and the parameter sector is sent again only
  // when the load reports a download.
  if (channel.LoadVendorFirmware(kBadBlkForWrite)) channel.WriteParameterSector();
  channel.WriteCommandSector(0, s.data(), kTimeoutMs);
  // Each region's data is a whole number of 512-byte sectors, so the division drops nothing.
  channel.WriteSectors(0, static_cast<std::uint32_t>(data.size() / kSectorBytes), data.data(), kTimeoutMs);
}

// Reads the table back on its own pattern. First it reads the one-unit BlockParams page and
// compares only the encoded bytes. Then it reads every bitmap in one transfer from bitmap_first;
// each bitmap spans pages_per_bitmap pages of every good segment and is compared over its first
// units KiB. Any mismatch throws CWriteFlashError for the chip and block.
void verify_table(CProducerCmd& channel, const CFlash& flash, const CBlockMapArray& map, const ChipTable& t) {
  const PageTransferTarget target{t.chip, t.block, map.patterns()[t.pattern].pages(), map.segments(), 0, 0};
  const std::vector<std::uint8_t> params = read_pages(channel, flash, target, t.layout.block_params_ordinal, 0, 1);
  const BlockParamsBytes expected = encode_block_params(t.params);
  if (!std::equal(expected.begin(), expected.end(), params.begin())) throw CWriteFlashError(t.chip, t.block);
  const std::uint32_t good = map.segments().count_set();
  const std::uint32_t units_per_bitmap_pages = t.layout.pages_per_bitmap * good;
  const auto bitmaps = static_cast<std::uint32_t>(t.bitmaps.size());
  const std::vector<std::uint8_t> read =
      read_pages(channel, flash, target, t.layout.bitmap_first, 0, bitmaps * units_per_bitmap_pages);
  for (std::uint32_t i = 0; i < bitmaps; ++i) {
    const auto from = read.begin() + std::size_t{i} * units_per_bitmap_pages * kUnitBytes;
    if (!std::equal(t.bitmaps[i].begin(), t.bitmaps[i].end(), from)) throw CWriteFlashError(t.chip, t.block);
  }
}

// Erases one block; false when the controller reports the erase failed.
bool erase_block(CProducerCmd& channel, const CFlash& flash, unsigned chip, std::uint16_t block) {
  EraseJob job;
  // Erases one block with one plane per command and waits for the controller's result.
  job.single_block_fallback = true;
  job.wait_for_result = true;
  job.planes_per_command = 1;
  job.largest_batch = static_cast<int>(flash.erase_batch_size());
  job.reference_maker = flash.reference_maker();
  job.channel = &channel;
  CFlashBlock blocks, failed;
  blocks.add(chip, block);
  CDummyProgress progress;
  erase_blocks(job, blocks, failed, progress, nullptr);
  return failed.empty();
}

StoredTablePlace write_chip_table(CProducerCmd& channel, const CFlash& flash, CBlockMapArray& map, unsigned chip,
                                  const CFlashBlock& set_a, const CFlashBlock& set_b, int device_index) {
  // Tracing is switched on here and left on.
  CTracer& tracer = CTracer::instance();
  tracer.set_enabled(true);
  const auto candidates = placement_candidates(chip, map.geometry(), flash.word(kBlockMaskTrait));
  unsigned failures = 0;
  // Candidates that cannot hold a table are skipped. An erase failure marks the block bad without
  // counting as a failure. Each write or read-back failure below the limit is counted, and its
  // block is erased and marked bad.
  for (std::size_t k = 0; k < candidates.size(); ++k) {
    tracer.trace(device_index, L"Loop " + std::to_wstring(k) + L"/" + std::to_wstring(candidates.size()));
    const std::optional<ChipTable> table = table_at(flash, map, set_a, set_b, candidates[k]);
    if (!table) continue;
    // The block may still hold an earlier table (one this controller could
    // not take, or the same chip's table before new bad blocks were added):
    // programming over it would fail the read-back and cost a good block.
    if (!erase_block(channel, flash, chip, table->block)) {
      tracer.trace(device_index, L"Erase fail " + std::to_wstring(table->block));
      map.mark_bad(table->block);
      continue;
    }
    try {
      send_table(channel, flash, map, *table);
      verify_table(channel, flash, map, *table);
      // The result records the candidate index and how many failed attempts came before it.
      return {chip, table->block, table->arguments.build_block, table->page, k, failures};
    } catch (const CWriteFlashError& error) {
      tracer.trace(device_index, L"CWriteFlashError " + error.message());
      if (++failures == kVerifyFailuresPassedOn) throw;
      // The erase result is not checked here; the block is marked bad either way.
      erase_block(channel, flash, chip, table->block);
      map.mark_bad(table->block);
    }
  }
  // Every candidate was unusable: the chip would stay without a table.
  throw CError(L"Fail to create building parameters.");
}

}  // namespace

// Chips are handled in order from 0 to 3. An exception on one chip stops the rest, and earlier
// chips' tables stay on the card with their blocks marked as they were in map.
std::vector<StoredTablePlace> write_stored_tables(CProducerCmd& channel, const CFlash& flash, CFlashBlockMap& map,
                                                  const CFlashBlock& set_a, const CFlashBlock& set_b,
                                                  int device_index) {
  std::vector<StoredTablePlace> places;
  for (unsigned chip = 0; chip < 4; ++chip) {
    if (!flash.chip_present(chip)) continue;
    places.push_back(write_chip_table(channel, flash, map.chip(chip), chip, set_a, set_b, device_index));
  }
  return places;
}

}  // namespace plessa
