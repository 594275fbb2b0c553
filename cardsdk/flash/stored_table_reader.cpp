// Reading a chip's stored table: the controller finds it (0x0C) and hands
// out its BlockParams page (0x0D) under the BadBlk program; the bitmaps are
// then read with the page transfer command.

#include <algorithm>

#include "cardsdk/base/error.h"
#include "cardsdk/flash/page_transfer.h"
#include "cardsdk/flash/stored_table_io.h"
#include "cardsdk/flash/traits_geometry.h"
#include "cardsdk/flash/table_layout.h"
#include "cardsdk/io/maker_protocol.h"

namespace plessa {
namespace {

constexpr std::uint8_t kTableQueryCode = 0x0C;
constexpr std::uint8_t kTableReadCode = 0x0D;
constexpr int kBadBlkForQuery = 18;
constexpr int kBadBlkForRead = 19;
constexpr unsigned kTimeoutMs = 4000;
// A nonzero answer byte 1 means the controller found a table; byte 8 is that table's flag.
constexpr std::size_t kFoundAt = 1, kTableFlagAt = 8;
constexpr std::uint8_t kOtherToolMark = 1;

// Holds the decoded BlockParams page and the table flag cut to 0 or 1. The flag is later sent as
// byte 84 of the bitmap reads.
struct FoundTable {
  BlockParams params;
  std::uint8_t table_flag;
};

// Sends 0x0C with the chip number and reads one answer sector. If a table was found, it sends that
// answer back as a 0x0D command and reads two sectors, which make up the 1-KiB BlockParams page.
// Returns nothing if no table is found, if the page lacks the signature, or if the page carries
// the other-tool mark and the hardware lacks capability flag A.
std::optional<FoundTable> query_table(CProducerCmd& channel, unsigned chip) {
  channel.LoadVendorFirmware(kBadBlkForQuery);
  CommandSector command{};
  command[0] = kTableQueryCode;
  command[1] = static_cast<std::uint8_t>(chip);
  channel.WriteCommandSector(0, command.data(), kTimeoutMs);
  CommandSector answer{};
  channel.ReadSectors(0, 1, answer.data(), kTimeoutMs);
  if (answer[kFoundAt] == 0) return std::nullopt;
  const std::uint8_t flag = answer[kTableFlagAt] != 0 ? 1 : 0;
  // A true return from LoadVendorFirmware counts as a download, and the parameter sector is then
  // sent again before the next command.
  if (channel.LoadVendorFirmware(kBadBlkForRead)) channel.WriteParameterSector();
  // The answer sector is reused as the command, so every other byte the controller put in it goes
  // back unchanged.
  answer[0] = kTableReadCode;
  channel.WriteCommandSector(0, answer.data(), kTimeoutMs);
  std::vector<std::uint8_t> page(2 * kSectorBytes);
  channel.ReadSectors(0, 2, page.data(), kTimeoutMs);
  if (!has_block_params_signature(page)) return std::nullopt;
  if (!channel.hw_id().capability_flag_a() && page[kBlockParamsMarkOffset] == kOtherToolMark) return std::nullopt;
  return FoundTable{decode_block_params(page), flag};
}

CBitArray segments_of(const BlockParams& p, std::uint32_t segments_per_page) {
  CBitArray bits(segments_per_page);
  // Only the first segment_entry_count entries are read, so padding past them never sets a bit.
  for (std::uint32_t k = 0; k < p.segment_entry_count; ++k) bits.set(p.segment_entries[k]);
  return bits;
}

// Bits a stored pattern bitmap keeps: up to the last die's end with a die
// gap, else the blocks of the device.
std::uint32_t stored_block_bits(const FlashBlockGeometry& g) {
  return g.has_die_gap() ? g.address_space() - g.die_gap_length() : g.blocks_per_device();
}

void add_set(CFlashBlock& set, unsigned chip, const CBlockMapArray& map, std::span<const std::uint8_t> bitmap) {
  // The bitmap is read as address_space bits. Only blocks that is_block accepts join the set, and
  // they are recorded under this chip.
  const CBitArray bits = CBitArray::from_bytes(map.geometry().address_space(), bitmap);
  for (std::uint32_t b = 0; b < bits.size(); ++b)
    if (bits.get(b) && map.is_block(b)) set.add(chip, static_cast<std::uint16_t>(b));
}

void apply_table(CProducerCmd& channel, const CFlash& flash, unsigned chip, const FoundTable& found,
                 StoredTableContents& out) {
  const BlockParams& p = found.params;
  const FlashBlockGeometry geometry = block_geometry_of(flash);
  CBlockMapArray map(geometry);
  map.set_segments(segments_of(p, geometry.segments_per_page()));
  map.clear_patterns();
  std::vector<CBitArray> pages;
  for (std::uint32_t i = 0; i < p.pattern_count; ++i)
    pages.push_back(CBitArray::from_bytes(geometry.pages_per_block(), p.page_masks[i]));
  const std::uint32_t good = p.segment_entry_count;
  // Each bitmap spans pages_per_bitmap pages in every good segment, and only its first
  // units_per_bitmap KiB carry bits. Example: 2 patterns, pages_per_bitmap 1 and 4 good segments
  // read 16 units in one transfer. The pattern bitmaps are at 0 and 4 KiB, set A at 8 KiB and set
  // B at 12 KiB.
  const std::uint32_t units_per_bitmap_pages = std::uint32_t{p.pages_per_bitmap} * good;
  const PageTransferTarget target{chip, p.table_block, pages.front(), map.segments(), found.table_flag, 0};
  const std::vector<std::uint8_t> bitmaps = read_pages(channel, flash, target, p.pattern_bitmap_ordinals[0], 0,
                                                       (p.pattern_count + 2u) * units_per_bitmap_pages);
  const auto bitmap = [&](std::uint32_t i) {
    return std::span(bitmaps).subspan(std::size_t{i} * units_per_bitmap_pages * kUnitBytes,
                                      std::size_t{p.units_per_bitmap} * kUnitBytes);
  };
  for (std::uint32_t i = 0; i < p.pattern_count; ++i)
    map.add_pattern(CBlockMap(pages[i], CBitArray::from_bytes(stored_block_bits(geometry), bitmap(i))));
  add_set(out.set_a, chip, map, bitmap(p.pattern_count));
  add_set(out.set_b, chip, map, bitmap(p.pattern_count + 1));
  out.map.set_chip(chip, std::move(map));
  out.records[chip] = p;
}

}  // namespace

StoredTableContents read_stored_tables(CProducerCmd& channel, const CFlash& flash) {
  StoredTableContents out;
  const FlashBlockGeometry geometry = block_geometry_of(flash);
  for (unsigned chip = 0; chip < 4; ++chip) {
    if (!flash.chip_present(chip)) continue;
    const std::optional<FoundTable> found = query_table(channel, chip);
    // A chip whose table is absent or does not fit its geometry gets a bit in missing_mask. It
    // gets no entry in map, records or either set.
    if (!found || !block_params_fit(found->params, geometry)) {
      out.missing_mask |= 1u << chip;
      continue;
    }
    apply_table(channel, flash, chip, *found, out);
  }
  channel.forget_loaded_program();
  return out;
}

}  // namespace plessa
