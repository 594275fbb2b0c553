/*
 * Turns a record write into page transfer chunks and sends them. page_write_chunks picks the page
 * mask once for the whole write and cuts the data into runs of at most 32 units. make_chunk builds
 * each run's 512-byte command sector, zero-padded spare sectors and data. CRecordPageWriter::write
 * sends the chunks in order over the channel, each as a command sector followed by its sectors.
 */
#include "cardsdk/cardsys/record_page_writer.h"

#include <algorithm>
#include <bit>

#include "cardsdk/base/error.h"

namespace plessa {
namespace {

constexpr std::size_t kSectorBytes = 512;
constexpr std::size_t kUnitBytes = 1024;
constexpr std::uint8_t kSpareMark = 0xFE;
constexpr std::size_t kFirstUnitsExtra = 3;
constexpr unsigned kRecordWriteTimeoutMs = 4000;

struct MaskAndCount {
  PageMask mask{};
  unsigned good_pages = 0;
};

// Bank Code writes use the description's pages_to_test only when the block map has no page-map
// flag. Every other write needs the block_mask callback, and throws without it.
MaskAndCount mask_for(const PageWriteFlash& flash, const PageWriteTarget& target) {
  MaskAndCount out;
  if (target.extra_flag && !flash.page_map_flag) out.mask = flash.pages_to_test;
  else if (flash.block_mask) out.mask = flash.block_mask(target.block);
  else throw CError(L"No page pattern for the record's block.");
  out.good_pages = good_pages_of(out.mask);
  return out;
}

// The spare fields of `units` units starting at unit `first_unit` of a page.
std::vector<std::uint8_t> spare_fields(const PageWriteFlash& flash, std::uint32_t first_unit, std::uint32_t units) {
  std::vector<std::uint8_t> fields;
  const std::uint32_t per_page = std::max<std::uint32_t>(1, flash.good_segments_per_page);
  for (std::uint32_t i = 0; i < units; ++i) {
    // A unit's place in its page is (first_unit + i) modulo the good segments per page. With 4 per
    // page, units 2 to 5 put units 4 and 5 at a page head, and only those get the 3 extra bytes.
    const bool page_head = (first_unit + i) % per_page < 2;
    const std::size_t size = flash.parity_bytes + (page_head ? kFirstUnitsExtra : 0);
    // A field of zero size gets no 0xFE mark at all, so with no parity bytes only page-head units
    // have a field.
    if (size == 0) continue;
    fields.push_back(kSpareMark);
    fields.insert(fields.end(), size - 1, 0);
  }
  return fields;
}

PageTransferChunk make_chunk(const PageWriteFlash& flash, const MaskAndCount& mask, const PageWriteTarget& target,
                             std::uint32_t page, std::uint32_t first_unit, std::span<const std::uint8_t> data) {
  const auto units = static_cast<std::uint32_t>(data.size() / kUnitBytes);
  std::vector<std::uint8_t> spare = spare_fields(flash, first_unit, units);
  // Rounds up to whole sectors. With 40 parity bytes, 4 segments per page and 8 units from unit 0,
  // units 0, 1, 4 and 5 take 43 bytes and the rest take 40. That is 332 bytes, so one sector
  // padded with zeros to 512. The count must fit command byte 86.
  const std::size_t spare_sectors = (spare.size() + kSectorBytes - 1) / kSectorBytes;
  if (spare_sectors > 0xFF) throw CError(L"Too many spare sectors for one page transfer.");
  spare.resize(spare_sectors * kSectorBytes, 0);

  PageTransferChunk chunk;
  auto& c = chunk.command;
  // Block and page go high byte first and keep only their low 16 bits. The 8 good segment entries
  // fill bytes 8-15 and the 64-byte mask fills bytes 16-79.
  c[0] = kPageTransferCode;
  c[1] = target.block.chip;
  c[2] = static_cast<std::uint8_t>(target.block.block >> 8);
  c[3] = static_cast<std::uint8_t>(target.block.block);
  c[4] = static_cast<std::uint8_t>(page >> 8);
  c[5] = static_cast<std::uint8_t>(page);
  c[6] = static_cast<std::uint8_t>(first_unit);
  c[7] = static_cast<std::uint8_t>(units);
  std::copy(flash.good_segments.begin(), flash.good_segments.end(), c.begin() + 8);
  std::copy(mask.mask.begin(), mask.mask.end(), c.begin() + 16);
  c[80] = flash.good_segments_per_page;
  c[81] = static_cast<std::uint8_t>(mask.good_pages >> 8);
  c[82] = static_cast<std::uint8_t>(mask.good_pages);
  // Set when a page has fewer good segments than segments.
  c[83] = flash.good_segments_per_page != flash.segments_per_page ? 1 : 0;
  c[84] = flash.traits20;
  c[85] = 0;
  c[86] = static_cast<std::uint8_t>(spare_sectors);
  // The spare sectors precede the data in what is sent.
  chunk.sectors = std::move(spare);
  chunk.sectors.insert(chunk.sectors.end(), data.begin(), data.end());
  return chunk;
}

}  // namespace

unsigned good_pages_of(const PageMask& mask) noexcept {
  unsigned count = 0;
  // Counts set bits. A mask with all 512 bits set gives 512 good pages, sent high byte first in
  // bytes 81-82.
  for (std::uint8_t byte : mask) count += static_cast<unsigned>(std::popcount(byte));
  return count;
}

std::vector<PageTransferChunk> page_write_chunks(const PageWriteFlash& flash, const PageWriteTarget& target,
                                                 std::span<const std::uint8_t> data) {
  // Units are 1 KiB, so 2048 bytes is two units while 1536 bytes or an empty span throws.
  if (data.empty() || data.size() % kUnitBytes != 0) throw CError(L"Record write of no whole 1 KiB units.");
  if (target.offset >= kPageTransferMaxUnits) throw CError(L"Record write offset past a page transfer.");
  const MaskAndCount mask = mask_for(flash, target);
  const std::uint32_t per_page = std::max<std::uint32_t>(1, flash.good_segments_per_page);
  std::vector<PageTransferChunk> chunks;
  auto remaining = static_cast<std::uint32_t>(data.size() / kUnitBytes);
  std::uint32_t page = target.page;
  std::uint32_t first_unit = target.offset;
  std::size_t at = 0;
  while (remaining > 0) {
    std::uint32_t units = std::min(remaining, kPageTransferMaxUnits);
    // A write that starts mid-transfer and runs past one transfer first fills only up to unit 32.
    // Offset 30 with 40 units gives chunks of 2, 32 and 6 units.
    if (first_unit != 0 && remaining > kPageTransferMaxUnits) units = kPageTransferMaxUnits - first_unit;
    chunks.push_back(make_chunk(flash, mask, target, page, first_unit, data.subspan(at, units * kUnitBytes)));
    // Advances by the units rounded up to whole pages: 32 units at 4 per page move 8 pages, and 2
    // units move 1.
    page += (units + per_page - 1) / per_page;
    at += units * kUnitBytes;
    remaining -= units;
    // Only the first chunk starts at the target offset, and every later chunk starts at unit 0.
    first_unit = 0;
  }
  return chunks;
}

void CRecordPageWriter::write(const PageWriteTarget& target, std::span<const std::uint8_t> data) {
  for (const PageTransferChunk& chunk : page_write_chunks(flash_, target, data)) {
    // Checked before every chunk. A true result is taken as a fresh download of UniAccess, after
    // which the parameter sector is sent again.
    if (channel_.LoadVendorFirmware(kUniAccessProgram)) channel_.WriteParameterSector();
    channel_.WriteCommandSector(0, chunk.command.data(), kRecordWriteTimeoutMs);
    // The sector count covers the spare sectors plus two 512-byte sectors per data unit.
    channel_.WriteSectors(0, static_cast<std::uint32_t>(chunk.sectors.size() / kSectorBytes), chunk.sectors.data(),
                          kRecordWriteTimeoutMs);
  }
}

}  // namespace plessa
