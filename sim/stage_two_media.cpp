// Stage two's operations on its media (NAND_OPS), as the simulated device
// program serves them.
//
// Stage two serves no media operation before a CONFIGRATION; an operation
// whose chip field names a chip that is not fitted is refused (program's
// chip field counts the host's chip list and is not checked).
//
// NAND geometry: stage two lays data out with the page size (record bytes
// 12-15), pages per block (bytes 16-19) and spare size (bytes 28-31) of the
// last hand-off record, or the flash's own before any record. Page n of the
// record is row n of the flash. A logical page smaller than the flash page
// uses the first bytes of the flash page (the 2 KiB configuration of a
// larger-page flash); bytes beyond the flash page or spare area are lost and
// read as 0xFF. Block numbers of erase and mark-bad count the record's
// blocks; the flash erases (marks) its own blocks that hold their rows, so a
// record with fewer pages per block than the part erases whole flash blocks.
//
// Program (6): the bulk data is the piece followed by one CRC unit (page for
// mode 2, page + spare for modes 0, 1, 3) whose first four bytes hold the
// piece CRC little-endian. Data units are page + spare (modes 0, 1) or page
// (modes 2, 3); the last unit may be partial (filled with 0xFF). The page
// count set must be the data's length in units, rounded up. Status: 0xFFFFFFFF
// when the CRC does not match (nothing is programmed), 0 when a page could
// not be programmed (bad block, injected failure, page outside the flash,
// wrong page count), else the page after the last one programmed. Stage two
// writes its ECC into spare bytes 24 onwards in modes 0, 2 and 3; mode 1
// stores the spare bytes as given. It looks for the bad-block mark when it
// enters a block (the first page it programs, and each block's first page).
//
// Read (5): modes 0 and 1 give page + spare per page, mode 2 the page only.
// Its status repeats the word of a program right before it (the read-back),
// else it is the page after the last one read.
//
// Erase (4): record blocks [address, address + length) of the chip in the
// chip field; bad blocks are skipped (a record with nand_force_erase set erases
// marked blocks too, never factory bad ones). Status: the number of blocks
// that could not be erased (0 = all fine).
//
// SD write (12): the data may not exceed the set sector count × 512, and the
// count may not be 0.
//
// Mark bad (2): block `address` (counted over all chips). Format (8, or 9 on
// the 6210) is recorded; the 6210's operation 8 gives the tail of its ID.

#include <algorithm>
#include <cstring>

#include "sim/card.h"
#include "sim/nand_flash.h"
#include "sim/piece_crc.h"
#include "sim/stage_two_media.h"
#include "wire/nand_word.h"

namespace qvsim {
namespace {

constexpr std::uint32_t crc_mismatch_status = 0xFFFFFFFF;
constexpr std::uint32_t spare_ecc_offset = 24;
constexpr std::size_t largest_read = 8u << 20;

std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Stage two's ECC bytes: a checksum of the page spread over the ECC area.
void write_ecc(std::span<const std::uint8_t> page, std::span<std::uint8_t> spare) {
  if (spare.size() <= spare_ecc_offset) return;
  std::uint64_t sum = 0x9E3779B97F4A7C15ull;
  std::size_t i = 0;
  for (; i + 8 <= page.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, page.data() + i, 8);
    sum = (sum << 7 | sum >> 57) ^ word;
  }
  for (; i < page.size(); ++i) sum = (sum << 7 | sum >> 57) ^ page[i];
  sum ^= sum >> 32;
  for (std::size_t i = spare_ecc_offset; i < spare.size(); ++i)
    spare[i] = static_cast<std::uint8_t>(sum >> (8 * (i % 4))) ^ static_cast<std::uint8_t>(i);
}

}  // namespace

StageTwoMedia::NandGeometry StageTwoMedia::nand_geometry(const MediaRequest& r) const {
  const NandPart& part = nand_->part();
  NandGeometry g{part.page_size, part.spare_size, part.pages_per_block};
  if (r.record) {
    const std::uint32_t page = le32(r.record->data() + 12);
    const std::uint32_t pages_per_block = le32(r.record->data() + 16);
    const std::uint32_t spare = le32(r.record->data() + 28);
    if (page > 0 && page <= 0x10000) g.page = page;
    if (pages_per_block > 0 && pages_per_block <= 0x10000) g.pages_per_block = pages_per_block;
    if (spare <= 0x1000) g.spare = spare;
  }
  return g;
}

bool StageTwoMedia::chip_present(MediaRequest& r, const wire::NandOpWord& word) {
  if (nand_ && word.chip < nand_->chips()) return true;
  r.breach("chip " + std::to_string(word.chip) + " is not fitted");
  return false;
}

bool StageTwoMedia::serve(MediaRequest& r) {
  const wire::NandOpWord& word = r.word;
  if (word.operation != wire::NAND_OP_READ) last_program_status_.reset();
  bool accepted;
  switch (word.operation) {
    case wire::NAND_OP_READ_ID: accepted = op_read_id(r, word); break;
    case wire::NAND_OP_MARK_BAD: accepted = op_mark_bad(r); break;
    case wire::NAND_OP_ERASE: accepted = op_erase(r, word); break;
    case wire::NAND_OP_READ: accepted = op_read(r, word); break;
    case wire::NAND_OP_PROGRAM: accepted = op_program(r, word); break;
    case wire::NAND_OP_SET_CLOCK: accepted = op_set_clock(r); break;
    case wire::NAND_OP_FORMAT:
      accepted = chip_ == Chip::qv6210 ? op_read_id_tail(r, word) : op_format(r, word);
      break;
    case wire::NAND_OP_FORMAT_CPU0: accepted = chip_ == Chip::qv6210 && op_format(r, word); break;
    case wire::NAND_OP_SD_INIT: accepted = op_sd_init(r); break;
    case wire::NAND_OP_SD_WRITE: accepted = op_sd_write(r); break;
    case wire::NAND_OP_SD_READ: accepted = op_sd_read(r); break;
    case wire::NAND_OP_OPEN_CARD: accepted = op_open_card(r); break;
    case wire::NAND_OP_CARD_INFO: accepted = op_card_info(r); break;
    default: accepted = false; break;
  }
  if (!accepted && r.trace.note.empty()) r.breach("operation not served");
  return accepted;
}

bool StageTwoMedia::op_set_clock(MediaRequest& r) {
  clock_seconds_ = r.address;
  r.answer.begin(0);
  r.answer.finish(0);
  return true;
}

bool StageTwoMedia::op_read_id(MediaRequest& r, const wire::NandOpWord& word) {
  if (!chip_present(r, word)) return false;
  // The 6210's program answers 16-bit bus words: maker, 0, device, 0.
  const bool short_form = chip_ == Chip::qv6210;
  std::uint8_t* out = r.answer.begin(short_form ? 4 : 8);
  std::uint8_t id[8];
  std::memset(id, 0x00, sizeof id);
  const auto& bytes = nand_->part().id;
  std::copy_n(bytes.begin(), std::min<std::size_t>(bytes.size(), 8), id);
  if (short_form) {
    const std::uint8_t words[4] = {id[0], 0, id[1], 0};
    std::memcpy(out, words, 4);
  } else {
    std::memcpy(out, id, 8);
  }
  r.answer.finish(0);
  return true;
}

bool StageTwoMedia::op_read_id_tail(MediaRequest& r, const wire::NandOpWord& word) {
  if (!chip_present(r, word)) return false;
  std::uint8_t* out = r.answer.begin(4);
  const auto& id = nand_->part().id;
  const auto byte = [&](std::size_t i) -> std::uint8_t { return i < id.size() ? id[i] : 0; };
  const std::uint8_t tail[4] = {byte(4), byte(3), byte(2), 0};
  std::memcpy(out, tail, 4);
  r.answer.finish(0);
  return true;
}

bool StageTwoMedia::op_mark_bad(MediaRequest& r) {
  if (!nand_) return false;
  // The block is one of the record's; the mark lands on the flash block that
  // holds its first page.
  const NandGeometry g = nand_geometry(r);
  const std::uint64_t row = std::uint64_t{r.address} * g.pages_per_block;
  const bool marked = row < nand_->total_pages() && nand_->mark_bad(nand_->block_of_page(row));
  r.answer.begin(0);
  r.answer.finish(marked ? 0 : 1);
  return true;
}

bool StageTwoMedia::op_erase(MediaRequest& r, const wire::NandOpWord& word) {
  if (!chip_present(r, word)) return false;
  const NandPart& part = nand_->part();
  const NandGeometry g = nand_geometry(r);
  const bool force = r.record && le32(r.record->data() + 20) != 0;
  // Blocks are counted as the record tells (its pages per block); the flash
  // erases the blocks of its own that hold those pages.
  const std::uint64_t chip_pages = nand_->pages_per_chip();
  const std::uint64_t first_row = std::uint64_t{r.address} * g.pages_per_block;
  const std::uint64_t end_row = (std::uint64_t{r.address} + r.length) * g.pages_per_block;
  const std::uint64_t rows_on_chip_end = std::min(end_row, chip_pages);
  // Blocks past the chip fail; counted, not walked, since the count may be
  // anything up to 2^32.
  const std::uint64_t range_end = std::uint64_t{r.address} + r.length;
  const std::uint64_t first_past_chip =
      g.pages_per_block == 0 ? range_end : (chip_pages + g.pages_per_block - 1) / g.pages_per_block;
  std::uint64_t failed = range_end - std::min(range_end, std::max<std::uint64_t>(r.address, first_past_chip));
  std::uint64_t erased = 0;
  if (first_row < rows_on_chip_end) {
    const std::uint64_t first_block = first_row / part.pages_per_block;
    const std::uint64_t end_block = (rows_on_chip_end + part.pages_per_block - 1) / part.pages_per_block;
    for (std::uint64_t b = first_block; b < end_block; ++b) {
      const auto block = static_cast<std::uint32_t>(word.chip * part.blocks_per_chip + b);
      if (r.faults.erase_fail_blocks.count(block)) {
        ++failed;
      } else if (nand_->is_factory_bad(block)) {
        continue;
      } else if (nand_->is_bad(block) && !force) {
        continue;
      } else {
        nand_->erase_block(block);
        ++erased;
      }
    }
  }
  r.clock.flash_us(erased * r.clock.timing().block_erase_us);
  r.answer.begin(0);
  r.answer.finish(static_cast<std::uint32_t>(std::min<std::uint64_t>(failed, 0xFFFFFFFE)));
  return true;
}

bool StageTwoMedia::op_read(MediaRequest& r, const wire::NandOpWord& word) {
  if (!chip_present(r, word) || word.mode > 2) return false;
  const NandGeometry g = nand_geometry(r);
  const std::size_t unit = word.mode == 2 ? g.page : std::size_t{g.page} + g.spare;
  const std::size_t size = std::size_t{r.length} * unit;
  if (size > largest_read) {
    r.breach("read longer than the device's buffer");
    return false;
  }
  const std::uint64_t first = std::uint64_t{word.chip} * nand_->pages_per_chip() + r.address;
  std::uint8_t* out = r.answer.begin(size);
  const NandPart& part = nand_->part();
  for (std::uint32_t i = 0; i < r.length; ++i) {
    std::uint8_t* page = out + i * unit;
    std::memset(page, 0xFF, unit);
    const std::uint64_t at = first + i;
    const std::size_t data = std::min<std::size_t>(g.page, part.page_size);
    const std::size_t spare = word.mode == 2 ? 0 : std::min<std::size_t>(g.spare, part.spare_size);
    nand_->read_page(at, std::span(page, data), std::span(page + g.page, spare));
    if (r.faults.corrupt_read_pages.count(static_cast<std::uint32_t>(at))) page[0] ^= 0x01;
  }
  r.clock.flash_us(std::uint64_t{r.length} * r.clock.timing().page_read_us);
  const std::uint32_t status = last_program_status_.value_or(r.address + r.length);
  last_program_status_.reset();
  r.answer.finish(status);
  return true;
}

bool StageTwoMedia::op_program(MediaRequest& r, const wire::NandOpWord& word) {
  if (!nand_ || word.mode > 3) return false;
  ++program_count_;
  const NandGeometry g = nand_geometry(r);
  const std::size_t raw = std::size_t{g.page} + g.spare;
  const std::size_t unit = word.mode <= 1 ? raw : g.page;
  const std::size_t crc_unit = word.mode == 2 ? g.page : raw;
  std::uint32_t status;
  // The CRC sits at the start of the last unit; a unit shorter than the CRC
  // (a record with a tiny page) cannot carry one.
  if (crc_unit < sizeof(std::uint32_t) || r.input.size() < crc_unit) {
    r.breach("no CRC unit");
    status = crc_mismatch_status;
  } else {
    const std::size_t piece = r.input.size() - crc_unit;
    const bool crc_ok = piece_crc32(r.input.data(), piece) == le32(r.input.data() + piece);
    if (!crc_ok || r.faults.crc_mismatch_on_programs.count(program_count_)) {
      if (crc_ok) r.trace.note = "injected CRC mismatch";
      // Nothing corrupts data on the simulated link: a wrong CRC means the
      // host cut the piece otherwise than the record told the device.
      else r.breach("piece CRC does not match");
      status = crc_mismatch_status;
    } else {
      status = program_pages(r, g, unit, word.mode, piece);
    }
  }
  last_program_status_ = status;
  r.answer.begin(0);
  r.answer.finish(status);
  return true;
}

std::uint32_t StageTwoMedia::program_pages(MediaRequest& r, const NandGeometry& g, std::size_t unit, unsigned mode,
                                       std::size_t piece) {
  const std::size_t pages = (piece + unit - 1) / unit;
  if (r.length != (r.input.size() + unit - 1) / unit) {
    r.breach("page count does not match the data");
    return 0;
  }
  const NandPart& part = nand_->part();
  std::vector<std::uint8_t>& page_buffer = page_buffer_;
  page_buffer.resize(std::size_t{g.page} + g.spare);
  for (std::size_t i = 0; i < pages; ++i) {
    const std::uint64_t page = std::uint64_t{r.address} + i;
    const std::uint32_t block = nand_->block_of_page(page);
    // The program looks for the bad-block mark when it enters a block, so
    // spare bytes the piece itself brings do not stop it inside the block.
    const bool entering_block = i == 0 || page % part.pages_per_block == 0;
    if (page >= nand_->total_pages() || (entering_block && nand_->is_bad(block)) ||
        r.faults.program_fail_blocks.count(block)) {
      r.trace.note = "page " + std::to_string(page) + " could not be programmed";
      return 0;
    }
    std::memset(page_buffer.data(), 0xFF, page_buffer.size());
    const std::size_t offset = i * unit;
    std::memcpy(page_buffer.data(), r.input.data() + offset, std::min(unit, piece - offset));
    const std::span<std::uint8_t> data(page_buffer.data(), g.page);
    const std::span<std::uint8_t> spare(page_buffer.data() + g.page, g.spare);
    if (mode != 1) write_ecc(data, spare);
    nand_->program_page(page, data.first(std::min<std::size_t>(g.page, part.page_size)),
                        spare.first(std::min<std::size_t>(g.spare, part.spare_size)));
  }
  r.clock.flash_us(pages * r.clock.timing().page_program_us);
  return static_cast<std::uint32_t>(r.address + pages);
}

bool StageTwoMedia::op_format(MediaRequest& r, const wire::NandOpWord& word) {
  if (!chip_present(r, word)) return false;
  ++format_count_;
  r.answer.begin(0);
  r.answer.finish(0);
  return true;
}

CardRequest StageTwoMedia::card_request(const MediaRequest& r) {
  return CardRequest{r.word.chip, r.word.mode, r.address, r.length};
}

bool StageTwoMedia::op_sd_init(MediaRequest& r) {
  const std::uint32_t status = card_ ? card_->init(card_request(r)) : 1;
  if (card_) add_card_note(r);
  r.answer.begin(0);
  r.answer.finish(status);
  return true;
}

bool StageTwoMedia::op_sd_write(MediaRequest& r) {
  // The card takes exactly the sectors the length announced; data beyond them
  // would be lost, and a write of no sectors is no write.
  if (r.length == 0 || r.input.size() > std::uint64_t{r.length} * sector_size) {
    r.breach(r.length == 0 ? "SD write of 0 sectors" : "SD write longer than the set sector count");
    return false;
  }
  std::uint32_t status = 1;
  if (r.faults.sd.write_fails(r.address, r.length)) {
    r.trace.note = "injected SD write failure";
  } else if (card_) {
    status = card_->write(card_request(r), r.input);
    add_card_note(r);
  }
  r.clock.flash_us(std::uint64_t{r.length} * r.clock.timing().page_program_us / 4);
  r.answer.begin(0);
  r.answer.finish(status);
  return true;
}

bool StageTwoMedia::op_sd_read(MediaRequest& r) {
  const std::size_t size = std::size_t{r.length} * sector_size;
  if (!card_ || size > largest_read) {
    if (card_) r.breach("read longer than the device's buffer");
    else r.trace.note = "no card";
    return false;
  }
  std::uint8_t* out = r.answer.begin(size);
  const bool served = card_->read(card_request(r), std::span(out, size));
  add_card_note(r);
  if (!served) {
    r.answer.drop();
    // A card that refused says why in its note; otherwise the sectors lay
    // outside it.
    r.breach(r.trace.note.empty() ? std::string("sectors outside the card") : r.trace.note);
    return false;
  }
  if (!r.faults.sd.corrupt_read(r.address, std::span(out, size)).empty()) {
    if (!r.trace.note.empty()) r.trace.note += "; ";
    r.trace.note += "injected SD read corruption";
  }
  r.clock.flash_us(std::uint64_t{r.length} * r.clock.timing().page_read_us / 4);
  // SD reads end without a status record.
  r.answer.finish_without_status();
  return true;
}

void StageTwoMedia::add_card_note(MediaRequest& r) {
  const std::string note = card_->take_note();
  if (note.empty()) return;
  if (!r.trace.note.empty()) r.trace.note += "; ";
  r.trace.note += note;
}

bool StageTwoMedia::op_open_card(MediaRequest& r) {
  if (!card_) return false;
  const auto status = card_->open_card(card_request(r), r.input);
  if (!status) return false;
  if (const std::string problem = card_->open_card_problem(); !problem.empty()) {
    r.breach("open-card package: " + problem);  // answered, as the controller does, with its error code
  }
  r.answer.begin(0);
  r.answer.finish(*status);
  return true;
}

bool StageTwoMedia::op_card_info(MediaRequest& r) {
  if (!card_) return false;
  std::array<std::uint8_t, 512> info{};
  const auto status = card_->card_info(card_request(r), info);
  add_card_note(r);
  if (!status) return false;
  std::uint8_t* out = r.answer.begin(info.size());
  std::memcpy(out, info.data(), info.size());
  r.answer.finish(*status);
  return true;
}

}  // namespace qvsim
