// The stored table commands of the vendor programs, on the NAND behind the
// controller.
//
// Pages are split into 1-KiB segments (page size / 1 KiB of them); each
// segment has a 4-byte spare field in the page's spare area from byte
// 2 + 4 x segment (bytes 0-1 keep the bad block mark). A command names the
// chip's good segments (indices, with their count) and the page pattern of
// the block (a 64-byte page mask); unit j of a transfer that starts at page
// ordinal o and good segment s0 lies on the page with ordinal
// o + (s0 + j) / G, in good segment (s0 + j) mod G. Pages are programmed
// whole, once between erases: programming a page that is not erased is a
// protocol problem. A block with an injected program failure takes the
// program but reads back zeros.
//
// Page transfer (0x09, UniAccess): byte 1 chip, 2-3 block, 4-5 first page
// ordinal, 6 first segment, 7 units (1-32), 8-15 good segments, 16-79 page
// mask, 80 number of good segments, 81-82 good pages in the mask, 86 spare
// sectors. Read: the answer is units x 2 data sectors, then the spare
// sectors (the spare fields packed, 4 bytes per unit). Write: the host sends
// the spare sectors and then the data sectors in one transfer.
//
// Table write (0x0E, BadBlk): byte 1 chip, 2-3 block, 4-5 and 6-7 the row
// of the build-argument page (row >> 9, row & 0x1FF), byte 8 the number of
// regions and from byte 9 one 7-byte entry each (first ordinal, page count,
// kind, filler flag, build-argument flag), 233-296 the page mask, 297-304
// the good segments and 305 their number. The regions must cover the
// ordinals from 0 on without a hole, in order. The data follows in one
// transfer: the build-argument region G units (the last one 512 bytes),
// filler runs none (the firmware fills them with zeros), the others "kind"
// units each.
//
// Table query (0x0C, BadBlk): the firmware looks through the chip's pages
// for a build-argument record that passes its check bytes, and in that
// block for the BlockParams page. The answer: byte 1 = 1 when found, 2-3
// the block, 4-5 the BlockParams page, 6 its segment, 7 the chip, 8 the
// table flag (1).
// Table read (0x0D): the query's answer with byte 0 = 0x0D; answers the
// 1-KiB unit it names in two sectors.

#include <algorithm>
#include <functional>
#include <map>
#include <utility>

#include "sim/kavix_block_numbers.h"
#include "sim/kavix_card.h"

namespace qvsim {
namespace {

constexpr std::uint8_t table_query_code = 0x0C;
constexpr std::uint8_t table_write_code = 0x0E;
constexpr std::size_t unit_bytes = 1024;
constexpr std::size_t spare_field_bytes = 4;
constexpr std::size_t spare_field_at = 2;
constexpr unsigned largest_chunk = 32;
constexpr unsigned filler_kind = 255;
constexpr std::size_t region_entries_at = 9;
constexpr std::size_t region_entry_bytes = 7;
constexpr unsigned region_room = 32;
constexpr std::size_t write_mask_at = 233;
constexpr std::size_t write_segments_at = 297;
constexpr std::size_t write_segment_count_at = 305;
constexpr std::size_t transfer_segments_at = 8;
constexpr std::size_t transfer_segment_count_at = 80;
constexpr std::size_t transfer_mask_at = 16;
constexpr std::size_t transfer_good_pages_at = 81;
constexpr std::size_t transfer_spare_sectors_at = 86;
constexpr std::uint8_t table_flag = 1;

using Sector = std::array<std::uint8_t, 512>;

unsigned be16(const Sector& s, std::size_t at) { return unsigned(s[at]) << 8 | s[at + 1]; }

void put_be16(Sector& s, std::size_t at, unsigned v) {
  s[at] = static_cast<std::uint8_t>(v >> 8);
  s[at + 1] = static_cast<std::uint8_t>(v);
}

unsigned rounded_pages(unsigned pages) { return pages == 192 ? 256 : pages == 384 ? 512 : pages; }

// How the units of a command fall on the block's pages.
struct UnitPlan {
  std::vector<unsigned> pages;     // physical page of each ordinal
  std::vector<unsigned> segments;  // physical segment of each good segment

  unsigned good() const { return static_cast<unsigned>(segments.size()); }
};

struct UnitPlace {
  unsigned page;
  unsigned segment;
};

// The plan from a page mask and a good segment list, or a problem.
std::optional<UnitPlan> plan_of(const Sector& s, std::size_t mask_at, std::size_t segments_at, unsigned count,
                                const NandPart& part, std::string& problem) {
  UnitPlan plan;
  for (unsigned p = 0; p < part.pages_per_block; ++p)
    if (s[mask_at + p / 8] >> (p % 8) & 1) plan.pages.push_back(p);
  const unsigned per_page = part.page_size / unit_bytes;
  if (count == 0 || count > 8 || count > per_page) {
    problem = std::to_string(count) + " good segments on pages of " + std::to_string(per_page);
    return std::nullopt;
  }
  for (unsigned k = 0; k < count; ++k) {
    const unsigned segment = s[segments_at + k];
    if (segment >= per_page || std::count(plan.segments.begin(), plan.segments.end(), segment)) {
      problem = "good segment entry " + std::to_string(segment) + " on pages of " + std::to_string(per_page);
      return std::nullopt;
    }
    plan.segments.push_back(segment);
  }
  return plan;
}

std::optional<UnitPlace> place_of(const UnitPlan& plan, unsigned ordinal, unsigned segment_index) {
  const unsigned o = ordinal + segment_index / plan.good();
  if (o >= plan.pages.size()) return std::nullopt;
  return UnitPlace{plan.pages[o], plan.segments[segment_index % plan.good()]};
}

// What one page gets from a program: its bytes with 0xFF where nothing goes.
struct PageImage {
  std::vector<std::uint8_t> data;
  std::vector<std::uint8_t> spare;
};

}  // namespace

// Programs the page images of one block, in page order; false when the
// block has an injected program failure (nothing is programmed as asked).
namespace {
bool program_pages(NandFlash& flash, std::uint32_t block, bool failing, std::map<unsigned, PageImage>& pages,
                          const std::function<void(std::string)>& problem) {
  const std::uint64_t first = std::uint64_t{block} * flash.part().pages_per_block;
  for (auto& [page, image] : pages) {
    if (!flash.is_erased(first + page))
      problem("page " + std::to_string(page) + " of block " + std::to_string(block) + " programmed twice without an erase");
    if (failing) std::fill(image.data.begin(), image.data.end(), std::uint8_t{0});
    flash.program_page(first + page, image.data, failing ? std::span<const std::uint8_t>{} : image.spare);
  }
  return !failing;
}

}  // namespace

std::uint32_t KavixCard::page_transfer_locked(const Sector& s) {
  if (!parameter_since_download_) return refuse("page transfer without a parameter sector since the download");
  const unsigned chip = s[1];
  if (chip >= kavix_chip_positions || !flash_[chip]) return refuse("page transfer on chip " + std::to_string(chip) + ", where no chip sits");
  const NandPart& part = flash_[chip]->part();
  const unsigned block = be16(s, 2), ordinal = be16(s, 4), segment = s[6], units = s[7];
  const std::optional<std::uint32_t> flash_block = KavixBlockNumbers(part).to_flash(block);
  if (!flash_block) return refuse("page transfer on block " + std::to_string(block) + ", which names no block of the chip");
  if (units == 0 || units > largest_chunk) return refuse("page transfer of " + std::to_string(units) + " units");
  std::string problem;
  const auto plan = plan_of(s, transfer_mask_at, transfer_segments_at, s[transfer_segment_count_at], part, problem);
  if (!plan) return refuse("page transfer with " + problem);
  if (be16(s, transfer_good_pages_at) != plan->pages.size())
    return refuse("page transfer naming " + std::to_string(be16(s, transfer_good_pages_at)) + " good pages of a mask with " +
                  std::to_string(plan->pages.size()));
  if (segment >= plan->good()) return refuse("page transfer from good segment " + std::to_string(segment));
  if (!place_of(*plan, ordinal, segment + units - 1))
    return refuse("page transfer past the pages of block " + std::to_string(block));
  const unsigned spare_sectors = s[transfer_spare_sectors_at];
  if (spare_sectors != 0 && spare_sectors * sector_size < units * spare_field_bytes)
    return refuse("page transfer with " + std::to_string(spare_sectors) + " spare sectors for " + std::to_string(units) + " units");
  std::vector<Sector> answer(units * 2 + spare_sectors);
  std::vector<std::uint8_t> page_bytes(part.page_size), spare_bytes(part.spare_size);
  for (unsigned j = 0; j < units; ++j) {
    const UnitPlace at = *place_of(*plan, ordinal, segment + j);
    flash_[chip]->read_page(std::uint64_t{*flash_block} * part.pages_per_block + at.page, page_bytes, spare_bytes);
    const auto unit = page_bytes.begin() + at.segment * unit_bytes;
    std::copy_n(unit, sector_size, answer[2 * j].begin());
    std::copy_n(unit + sector_size, sector_size, answer[2 * j + 1].begin());
    if (spare_sectors) {
      const std::size_t to = j * spare_field_bytes;
      std::copy_n(spare_bytes.begin() + spare_field_at + at.segment * spare_field_bytes, spare_field_bytes,
                  answer[units * 2 + to / sector_size].begin() + to % sector_size);
    }
  }
  note_ += " chip " + std::to_string(chip) + " block " + std::to_string(block) + " ordinal " + std::to_string(ordinal) +
           " " + std::to_string(units) + " units";
  answer_locked(std::move(answer));
  pending_data_ = PendingData{s, spare_sectors + units * 2u, false};
  return 0;
}

std::uint32_t KavixCard::table_write_locked(const Sector& s) {
  if (!parameter_since_download_) return refuse("table write without a parameter sector since the download");
  const unsigned chip = s[1];
  if (chip >= kavix_chip_positions || !flash_[chip]) return refuse("table write on chip " + std::to_string(chip) + ", where no chip sits");
  const NandPart& part = flash_[chip]->part();
  const unsigned block = be16(s, 2);
  if (!KavixBlockNumbers(part).is_block(block))
    return refuse("table write on block " + std::to_string(block) + ", which names no block of the chip");
  if (be16(s, 6) >= 512) return refuse("table write with row low part " + std::to_string(be16(s, 6)));
  const unsigned row = be16(s, 4) * 512 + be16(s, 6);
  const unsigned rounded = rounded_pages(part.pages_per_block);
  if (row / rounded != block || row % rounded >= part.pages_per_block)
    return refuse("table write at row " + std::to_string(row) + ", not a page of block " + std::to_string(block));
  std::string problem;
  const auto plan = plan_of(s, write_mask_at, write_segments_at, s[write_segment_count_at], part, problem);
  if (!plan) return refuse("table write with " + problem);
  const unsigned regions = s[8];
  if (regions == 0 || regions > region_room) return refuse("table write with " + std::to_string(regions) + " regions");
  unsigned next = 0, build_regions = 0;
  std::size_t bytes = 0;
  for (unsigned i = 0; i < regions; ++i) {
    const std::size_t at = region_entries_at + region_entry_bytes * i;
    const unsigned first = be16(s, at), count = be16(s, at + 2), kind = s[at + 4], filler = s[at + 5],
                   build = s[at + 6];
    const std::string name = "table write region " + std::to_string(i);
    if (first != next || count == 0) return refuse(name + " at ordinal " + std::to_string(first) + " where " + std::to_string(next) + " is next");
    next += count;
    if (next > plan->pages.size()) return refuse(name + " past the pages of block " + std::to_string(block));
    if (filler) {
      if (kind != filler_kind || build) return refuse(name + ": a filler run of kind " + std::to_string(kind));
    } else if (build) {
      if (count != 1 || kind != plan->good()) return refuse(name + ": a build-argument page of " + std::to_string(count) + " pages, kind " + std::to_string(kind));
      if (plan->pages[first] != row % rounded) return refuse(name + ": the build-argument page is not the row's page");
      ++build_regions;
      bytes += kind * unit_bytes - unit_bytes / 2;
    } else {
      if (kind == 0 || kind > count * plan->good()) return refuse(name + ": " + std::to_string(kind) + " units on " + std::to_string(count) + " pages");
      bytes += kind * unit_bytes;
    }
  }
  if (build_regions != 1) return refuse("table write with " + std::to_string(build_regions) + " build-argument pages");
  note_ += " chip " + std::to_string(chip) + " block " + std::to_string(block);
  Sector answer{};
  answer[0] = table_write_code;
  answer_locked(answer);
  pending_data_ = PendingData{s, bytes / sector_size, true};
  return 0;
}

std::uint32_t KavixCard::data_phase_locked(std::span<const std::uint8_t> data) {
  const PendingData pending = *std::exchange(pending_data_, std::nullopt);
  const Sector& s = pending.command;
  const unsigned chip = s[1], block = be16(s, 2);
  NandFlash& flash = *flash_[chip];
  const NandPart& part = flash.part();
  std::string ignored;
  const bool writing_table = s[0] == table_write_code;
  const UnitPlan plan = writing_table
                            ? *plan_of(s, write_mask_at, write_segments_at, s[write_segment_count_at], part, ignored)
                            : *plan_of(s, transfer_mask_at, transfer_segments_at, s[transfer_segment_count_at], part, ignored);
  std::map<unsigned, PageImage> pages;
  const auto image = [&](unsigned page) -> PageImage& {
    PageImage& i = pages[page];
    if (i.data.empty()) {
      i.data.assign(part.page_size, 0xFF);
      i.spare.assign(part.spare_size, 0xFF);
    }
    return i;
  };
  const auto put_unit = [&](UnitPlace at, std::span<const std::uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), image(at.page).data.begin() + at.segment * unit_bytes);
  };
  count(writing_table ? "TABLE_DATA" : "PAGE_DATA");
  note_ = writing_table ? "kavix TABLE_DATA" : "kavix PAGE_DATA";
  if (writing_table) {
    std::size_t offset = 0;
    for (unsigned i = 0; i < s[8]; ++i) {
      const std::size_t at = region_entries_at + region_entry_bytes * i;
      const unsigned first = be16(s, at), count = be16(s, at + 2), kind = s[at + 4];
      if (s[at + 5]) {
        for (unsigned p = 0; p < count; ++p)
          for (unsigned g = 0; g < plan.good(); ++g)
            put_unit(*place_of(plan, first + p, g), std::vector<std::uint8_t>(unit_bytes, 0));
        continue;
      }
      const bool build = s[at + 6] != 0;
      for (unsigned j = 0; j < kind; ++j) {
        const std::size_t size = build && j + 1 == kind ? unit_bytes / 2 : unit_bytes;
        put_unit(*place_of(plan, first, j), data.subspan(offset, size));
        offset += size;
      }
    }
  } else {
    const unsigned units = s[7], segment = s[6], spare_sectors = s[transfer_spare_sectors_at];
    const auto payload = data.subspan(spare_sectors * sector_size);
    for (unsigned j = 0; j < units; ++j) {
      const UnitPlace at = *place_of(plan, be16(s, 4), segment + j);
      put_unit(at, payload.subspan(j * unit_bytes, unit_bytes));
      if (spare_sectors)
        std::copy_n(data.begin() + j * spare_field_bytes, spare_field_bytes,
                    image(at.page).spare.begin() + spare_field_at + at.segment * spare_field_bytes);
    }
  }
  const bool failing = spec_.program_failures[chip].count(block) != 0;
  // Checked when the command came.
  const std::uint32_t flash_block = *KavixBlockNumbers(part).to_flash(block);
  program_pages(flash, flash_block, failing, pages, [this](std::string p) { refuse(std::move(p)); });
  if (failing) note_ += " (program failed)";
  Sector answer{};
  answer[0] = s[0];
  answer[1] = failing ? 1 : 0;
  answer_locked(answer);
  return 0;
}

void KavixCard::end_data_phase_locked(bool reading) {
  if (!pending_data_) return;
  const PendingData pending = *std::exchange(pending_data_, std::nullopt);
  if (pending.required)
    refuse("the " + std::to_string(pending.sectors) + " data sectors of the table write were not sent");
  else if (!reading)
    refuse("a page transfer neither read nor written");
}

std::optional<KavixStoredTable> KavixCard::find_table_locked(unsigned position) const {
  if (!flash_[position]) return std::nullopt;
  const NandFlash& flash = *flash_[position];
  const NandPart& part = flash.part();
  const KavixBlockNumbers numbers(part);
  const unsigned segments = part.page_size / unit_bytes;
  std::vector<std::uint8_t> page_bytes(part.page_size), spare(0);
  // Blocks of the NAND array here; the table names its block as commands do.
  const auto unit_at = [&](unsigned block, unsigned page, unsigned segment) {
    flash.read_page(std::uint64_t{block} * part.pages_per_block + page, page_bytes, spare);
    return std::span<const std::uint8_t>(page_bytes).subspan(segment * unit_bytes, unit_bytes);
  };
  for (unsigned block = 0; block < part.blocks_per_chip; ++block) {
    if (flash.is_bad(block)) continue;
    for (unsigned page = 0; page < part.pages_per_block; ++page) {
      if (flash.is_erased(std::uint64_t{block} * part.pages_per_block + page)) continue;
      for (unsigned segment = 0; segment < segments; ++segment) {
        const auto build_block = kavix_build_argument_block(unit_at(block, page, segment));
        if (!build_block) continue;
        KavixStoredTable table{numbers.from_flash(block), page, segment, *build_block, std::nullopt, 0, std::nullopt};
        for (unsigned p = 0; p < part.pages_per_block && !table.params; ++p)
          for (unsigned g = 0; g < segments && !table.params; ++g)
            if (auto params = decode_kavix_block_params(unit_at(block, p, g))) {
              table.params_page = p;
              table.params_segment = g;
              table.params = params;
            }
        return table;
      }
    }
  }
  return std::nullopt;
}

std::uint32_t KavixCard::table_query_locked(const Sector& s) {
  const unsigned chip = s[1];
  if (chip >= kavix_chip_positions || !flash_[chip]) return refuse("table query on chip " + std::to_string(chip) + ", where no chip sits");
  Sector answer{};
  answer[0] = table_query_code;
  if (const auto table = find_table_locked(chip); table && table->params_page) {
    answer[1] = 1;
    put_be16(answer, 2, table->block);
    put_be16(answer, 4, *table->params_page);
    answer[6] = static_cast<std::uint8_t>(table->params_segment);
    answer[7] = static_cast<std::uint8_t>(chip);
    answer[8] = table_flag;
    note_ += " chip " + std::to_string(chip) + " table in block " + std::to_string(table->block);
  } else {
    note_ += " chip " + std::to_string(chip) + " has no table";
  }
  answer_locked(answer);
  return 0;
}

std::uint32_t KavixCard::table_read_locked(const Sector& s) {
  const unsigned chip = s[7];
  if (s[1] != 1 || chip >= kavix_chip_positions || !flash_[chip]) return refuse("table read without a table found by a query");
  const NandPart& part = flash_[chip]->part();
  const unsigned block = be16(s, 2), page = be16(s, 4), segment = s[6];
  const std::optional<std::uint32_t> flash_block = KavixBlockNumbers(part).to_flash(block);
  if (!flash_block || page >= part.pages_per_block || segment >= part.page_size / unit_bytes)
    return refuse("table read of block " + std::to_string(block) + " page " + std::to_string(page));
  std::vector<std::uint8_t> page_bytes(part.page_size), spare(0);
  flash_[chip]->read_page(std::uint64_t{*flash_block} * part.pages_per_block + page, page_bytes, spare);
  std::vector<Sector> answer(2);
  std::copy_n(page_bytes.begin() + segment * unit_bytes, sector_size, answer[0].begin());
  std::copy_n(page_bytes.begin() + segment * unit_bytes + sector_size, sector_size, answer[1].begin());
  answer_locked(std::move(answer));
  return 0;
}

}  // namespace qvsim
