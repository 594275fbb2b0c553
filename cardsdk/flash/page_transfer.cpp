/*
 * Moves page data between the host and flash with the controller's page transfer command, sending
 * one command sector per chunk. A target names the chip, the block, each page's good segments and
 * the pattern of usable pages. read_pages and write_pages check the target and switch the
 * controller to vendor firmware mode first. They then split the requested units into chunks that
 * end on page boundaries. For each chunk they send the command sector and read or write the data
 * sectors, with optional spare fields alongside. Helpers convert between a page number and its
 * ordinal among the pattern's set pages.
 */
#include "cardsdk/flash/page_transfer.h"

#include <algorithm>

#include "cardsdk/base/error.h"
#include "cardsdk/io/maker_protocol.h"

namespace plessa {
namespace {

constexpr std::uint8_t kPageTransferCode = 0x09;
constexpr int kUniAccess = 3;
constexpr unsigned kTimeoutMs = 4000;
constexpr std::uint32_t kChunkUnits = 32;
constexpr std::uint32_t kShortReadChunkUnits = 8;
constexpr std::size_t kSegmentsAt = 8, kMaskAt = 16, kGoodSegmentsAt = 80, kGoodPagesAt = 81, kSegmentsDifferAt = 83,
                      kCallerAAt = 84, kCallerBAt = 85, kSpareCountAt = 86;

// Stores the value high byte first, keeping only its low 16 bits.
void put16(CommandSector& s, std::size_t at, std::uint32_t v) {
  s[at] = static_cast<std::uint8_t>(v >> 8);
  s[at + 1] = static_cast<std::uint8_t>(v);
}

struct Chunk {
  std::uint32_t ordinal;
  std::uint32_t segment;
  std::uint32_t units;
};

// Chunks end on page boundaries, so each chunk after the first starts at
// segment 0 of the page after the previous chunk's last.
std::vector<Chunk> chunks_of(std::uint32_t ordinal, std::uint32_t segment, std::uint32_t units, std::uint32_t good,
                             std::uint32_t largest) {
  // The largest chunk is rounded down to whole pages but never below one page. For example, 6 good
  // segments with a largest chunk of 32 give 30, and 40 good segments give 40.
  const std::uint32_t aligned = std::max(good, largest / good * good);
  std::vector<Chunk> chunks;
  while (units > 0) {
    // Example with good 6 and aligned 30, starting at ordinal 2, segment 4, for 40 units. The
    // first chunk takes 26 units and ends with the page, so the ordinal moves by 30 / 6 = 5 to 7.
    // The second chunk starts at ordinal 7, segment 0, and takes 14.
    const std::uint32_t room = aligned > segment ? aligned - segment : good - segment;
    const std::uint32_t take = std::min(units, room);
    chunks.push_back({ordinal, segment, take});
    ordinal += (segment + take + good - 1) / good;
    segment = 0;
    units -= take;
  }
  return chunks;
}

CommandSector chunk_command(const CFlash& flash, const PageTransferTarget& t, const Chunk& chunk,
                            std::uint8_t spare_sectors) {
  CommandSector s{};
  s[0] = kPageTransferCode;
  s[1] = static_cast<std::uint8_t>(t.chip);
  put16(s, 2, t.block);
  put16(s, 4, chunk.ordinal);
  s[6] = static_cast<std::uint8_t>(chunk.segment);
  s[7] = static_cast<std::uint8_t>(chunk.units);
  const SegmentEntries entries = segment_entries_of(t.segments);
  std::copy(entries.begin(), entries.end(), s.begin() + kSegmentsAt);
  const PageMaskBytes mask = page_mask_of(t.pages);
  std::copy(mask.begin(), mask.end(), s.begin() + kMaskAt);
  const std::uint32_t good = t.segments.count_set();
  s[kGoodSegmentsAt] = static_cast<std::uint8_t>(good);
  put16(s, kGoodPagesAt, t.pages.count_set());
  // Byte 83 is set when the target's good segment count differs from the part's segments per page.
  s[kSegmentsDifferAt] = good != flash.segments_per_page() ? 1 : 0;
  s[kCallerAAt] = t.caller_a;
  s[kCallerBAt] = t.caller_b;
  s[kSpareCountAt] = spare_sectors;
  return s;
}

void load_uni_access(CProducerCmd& channel) {
  // The parameter sector is written again only when LoadVendorFirmware returns true.
  if (channel.LoadVendorFirmware(kUniAccess)) channel.WriteParameterSector();
}

std::uint32_t good_segments_checked(const PageTransferTarget& t) {
  const std::uint32_t good = t.segments.count_set();
  // A chunk needs at least one good segment because chunks_of divides by the count. It can have no
  // more good segments than the command's segment list can name.
  if (good == 0 || good > kSegmentEntryBytes) throw CError(L"Invalid segment array.");
  return good;
}

}  // namespace

SegmentEntries segment_entries_of(const CBitArray& segments) {
  SegmentEntries e;
  // Unused entries stay 0xFF, and set bits past the list's capacity are not listed.
  e.fill(0xFF);
  std::size_t k = 0;
  for (std::uint32_t i = 0; i < segments.size() && k < e.size(); ++i)
    if (segments.get(i)) e[k++] = static_cast<std::uint8_t>(i);
  return e;
}

PageMaskBytes page_mask_of(const CBitArray& pages) {
  if (pages.bytes().size() > kPageMaskBytes) throw CError(L"Invalid page pattern.");
  PageMaskBytes m{};
  std::copy(pages.bytes().begin(), pages.bytes().end(), m.begin());
  return m;
}

std::optional<std::uint32_t> page_of_ordinal(const CBitArray& pages, std::uint32_t ordinal) {
  for (std::uint32_t p = 0; p < pages.size(); ++p)
    if (pages.get(p) && ordinal-- == 0) return p;
  return std::nullopt;
}

std::optional<std::uint32_t> ordinal_of_page(const CBitArray& pages, std::uint32_t page) {
  // A page outside the pattern, or one that is not set, has no ordinal.
  if (page >= pages.size() || !pages.get(page)) return std::nullopt;
  std::uint32_t ordinal = 0;
  for (std::uint32_t p = 0; p < page; ++p) ordinal += pages.get(p) ? 1 : 0;
  return ordinal;
}

std::uint8_t CSpareBuffer::sectors_for(std::size_t units) {
  // Rounds up to whole sectors, so a partial sector of spare fields still takes a full sector.
  return static_cast<std::uint8_t>((units * kFieldBytes + kSectorBytes - 1) / kSectorBytes);
}

std::vector<std::uint8_t> read_pages(CProducerCmd& channel, const CFlash& flash, const PageTransferTarget& target,
                                     std::uint32_t first_ordinal, std::uint32_t first_segment, std::uint32_t units,
                                     CSpareBuffer* spare) {
  const std::uint32_t good = good_segments_checked(target);
  // Parts with the parameter flag set are read in chunks of at most 8 units instead of 32. Writes
  // always use 32.
  const std::uint32_t largest = flash.word(trait::parameter_flag) ? kShortReadChunkUnits : kChunkUnits;
  std::vector<std::uint8_t> data(std::size_t{units} * kUnitBytes);
  // The spare buffer is replaced by one sized for all units before the first chunk, and each chunk
  // fills its share of it.
  if (spare) *spare = CSpareBuffer(units);
  load_uni_access(channel);
  std::size_t done = 0;
  for (const Chunk& chunk : chunks_of(first_ordinal, first_segment, units, good, largest)) {
    const std::uint8_t spare_sectors = spare ? CSpareBuffer::sectors_for(chunk.units) : 0;
    const CommandSector command = chunk_command(flash, target, chunk, spare_sectors);
    channel.WriteCommandSector(0, command.data(), kTimeoutMs);
    // The answer is sized as two sectors per unit plus the spare sectors. Data is copied from its
    // front, and spare fields are copied from just after the data.
    std::vector<std::uint8_t> answer((std::size_t{chunk.units} * 2 + spare_sectors) * kSectorBytes);
    channel.ReadSectors(0, static_cast<std::uint32_t>(answer.size() / kSectorBytes), answer.data(), kTimeoutMs);
    const std::size_t data_bytes = std::size_t{chunk.units} * kUnitBytes;
    std::copy_n(answer.begin(), data_bytes, data.begin() + done * kUnitBytes);
    if (spare)
      std::copy_n(answer.begin() + data_bytes, chunk.units * CSpareBuffer::kFieldBytes,
                  spare->bytes().begin() + done * CSpareBuffer::kFieldBytes);
    done += chunk.units;
  }
  return data;
}

void write_pages(CProducerCmd& channel, const CFlash& flash, const PageTransferTarget& target,
                 std::uint32_t first_ordinal, std::uint32_t first_segment, std::span<const std::uint8_t> data,
                 const CSpareBuffer* spare) {
  const std::uint32_t good = good_segments_checked(target);
  // Data must be whole units, and a spare buffer must hold exactly one field per unit.
  if (data.size() % kUnitBytes != 0) throw CError(L"Invalid page transfer size.");
  const auto units = static_cast<std::uint32_t>(data.size() / kUnitBytes);
  if (spare && spare->units() != units) throw CError(L"Invalid page transfer size.");
  load_uni_access(channel);
  std::size_t done = 0;
  for (const Chunk& chunk : chunks_of(first_ordinal, first_segment, units, good, kChunkUnits)) {
    const std::uint8_t spare_sectors = spare ? CSpareBuffer::sectors_for(chunk.units) : 0;
    const CommandSector command = chunk_command(flash, target, chunk, spare_sectors);
    channel.WriteCommandSector(0, command.data(), kTimeoutMs);
    // Spare sectors go first, filled with 0xFF past the chunk's fields, and the chunk's data
    // follows them.
    std::vector<std::uint8_t> out(std::size_t{spare_sectors} * kSectorBytes, 0xFF);
    if (spare)
      std::copy_n(spare->bytes().begin() + done * CSpareBuffer::kFieldBytes, chunk.units * CSpareBuffer::kFieldBytes,
                  out.begin());
    out.insert(out.end(), data.begin() + done * kUnitBytes, data.begin() + (done + chunk.units) * kUnitBytes);
    channel.WriteSectors(0, static_cast<std::uint32_t>(out.size() / kSectorBytes), out.data(), kTimeoutMs);
    done += chunk.units;
  }
}

}  // namespace plessa
