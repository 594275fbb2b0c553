/*
 * Implements the sparse NAND model: a map from block number to a Block whose page slots stay null
 * until a page is programmed or marked, so an untouched block costs nothing and erasing a block
 * just removes its entry. program_page and mark_bad create storage through page_for_program;
 * readers find it through stored_page, which gives null for an erased page. Both helpers expect
 * mutex_ to be held by their caller, while the factory bad set is fixed at construction and read
 * without the lock. In-range factory bad blocks are stored as zeroed first pages, so the mark test
 * finds them as well.
 */
#include "sim/nand_flash.h"

#include <algorithm>
#include <cstring>

namespace qvsim {

std::uint16_t NandPart::flash_id() const {
  // ID bytes past the end count as 0; bytes 0 and 1 form the value big-endian, e.g. an ID 12 34 56
  // 78 9A gives 0x1234.
  const auto byte = [&](std::size_t i) -> std::uint32_t { return i < id.size() ? id[i] : 0; };
  return static_cast<std::uint16_t>(byte(0) << 8 | byte(1));
}

std::uint32_t NandPart::extended_id() const {
  // Bytes 2, 3 and 4 with byte 4 highest: the ID 12 34 56 78 9A gives 0x9A7856.
  const auto byte = [&](std::size_t i) -> std::uint32_t { return i < id.size() ? id[i] : 0; };
  return byte(4) << 16 | byte(3) << 8 | byte(2);
}

const std::vector<NandPart>& nand_parts() {
  // Built once, on the first call; each entry gives name, ID bytes, page size, spare size, pages
  // per block, blocks per chip, row cycles and, for the third only, a die count of 2.
  static const std::vector<NandPart> parts = {
      {"K9F2G08U0B", {0xEC, 0xDA, 0x10, 0x95, 0x44}, 2048, 64, 64, 2048, 3},
      {"K9GAG08U0M", {0xEC, 0xD5, 0x14, 0xB6, 0x74}, 4096, 128, 128, 4096, 3},
      {"K9GBG08U0A", {0xEC, 0xD7, 0x94, 0x7A, 0x54, 0x43}, 8192, 436, 128, 4152, 3, 2},
      // Two planes programmed together (the flash database says so; the
      // array itself is numbered straight through).
      {"NX4G08U2P", {0xEC, 0xD3, 0x55, 0x9A, 0x68}, 4096, 128, 128, 4096, 3},
  };
  return parts;
}

const NandPart* find_nand_part(std::string_view name) {
  // Lowers only ASCII A-Z; the length check comes first so std::equal never reads past part.name,
  // and the pointer returned refers into the static table.
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (const auto& part : nand_parts()) {
    if (part.name.size() == name.size() &&
        std::equal(name.begin(), name.end(), part.name.begin(), [&](char a, char b) { return lower(a) == lower(b); }))
      return &part;
  }
  return nullptr;
}

NandFlash::NandFlash(NandPart part, unsigned chips, std::set<std::uint32_t> factory_bad_blocks)
    : part_(std::move(part)), chips_(std::max(chips, 1u)), factory_bad_(std::move(factory_bad_blocks)) {
  for (const std::uint32_t block : factory_bad_) {
    // Numbers past the flash get no storage, though they stay in factory_bad_ and so in
    // is_factory_bad and bad_blocks.
    if (block >= total_blocks()) continue;
    Block& b = blocks_[block];
    b.pages.resize(part_.pages_per_block);
    // make_unique value-initializes the array, so the first two pages (one, for a one-page block)
    // are all 0x00, the spare mark included.
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(2, part_.pages_per_block); ++i) {
      b.pages[i] = std::make_unique<std::uint8_t[]>(part_.raw_page_size());  // all 0x00
    }
  }
}

bool NandFlash::is_factory_bad(std::uint32_t block) const { return factory_bad_.count(block) != 0; }

const std::uint8_t* NandFlash::stored_page(std::uint64_t page) const {
  const auto it = blocks_.find(block_of_page(page));
  if (it == blocks_.end()) return nullptr;
  // A block that has an entry always has pages_per_block slots, sized at construction or in
  // page_for_program.
  return it->second.pages[page % part_.pages_per_block].get();
}

std::uint8_t* NandFlash::page_for_program(std::uint64_t page) {
  Block& block = blocks_[block_of_page(page)];
  if (block.pages.empty()) block.pages.resize(part_.pages_per_block);
  auto& stored = block.pages[page % part_.pages_per_block];
  if (!stored) {
    // The for_overwrite form leaves the bytes unset, so the page is filled with 0xFF to act as
    // erased before the first AND.
    stored = std::make_unique_for_overwrite<std::uint8_t[]>(part_.raw_page_size());
    std::memset(stored.get(), 0xFF, part_.raw_page_size());
  }
  return stored.get();
}

bool NandFlash::is_bad(std::uint32_t block) const {
  if (is_factory_bad(block)) return true;
  std::lock_guard lock(mutex_);
  const std::uint8_t* first = stored_page(std::uint64_t{block} * part_.pages_per_block);
  // The mark is spare byte 0 of the block's first page, at offset page_size in the raw page.
  return first && first[part_.page_size] != 0xFF;
}

bool NandFlash::mark_bad(std::uint32_t block) {
  if (block >= total_blocks()) return false;
  std::lock_guard lock(mutex_);
  // Stores 0x00 outright and gives the block storage, so used_blocks counts it; a factory bad
  // block is accepted too.
  page_for_program(std::uint64_t{block} * part_.pages_per_block)[part_.page_size] = 0x00;
  return true;
}

bool NandFlash::erase_block(std::uint32_t block) {
  if (block >= total_blocks() || is_factory_bad(block)) return false;
  std::lock_guard lock(mutex_);
  // Dropping the entry returns every page to the erased state and removes a mark written by
  // mark_bad.
  blocks_.erase(block);
  return true;
}

bool NandFlash::program_page(std::uint64_t page, std::span<const std::uint8_t> data,
                             std::span<const std::uint8_t> spare) {
  if (page >= total_pages() || is_factory_bad(block_of_page(page))) return false;
  std::lock_guard lock(mutex_);
  // Storage is created even when both spans are empty.
  std::uint8_t* stored = page_for_program(page);
  const std::size_t data_size = std::min<std::size_t>(data.size(), part_.page_size);
  // ANDing clears bits only: a byte holding 0xF0 programmed with 0x3C becomes 0x30.
  for (std::size_t i = 0; i < data_size; ++i) stored[i] &= data[i];
  std::uint8_t* stored_spare = stored + part_.page_size;
  const std::size_t spare_size = std::min<std::size_t>(spare.size(), part_.spare_size);
  for (std::size_t i = 0; i < spare_size; ++i) stored_spare[i] &= spare[i];
  return true;
}

bool NandFlash::read_page(std::uint64_t page, std::span<std::uint8_t> data, std::span<std::uint8_t> spare) const {
  if (page >= total_pages()) return false;
  std::lock_guard lock(mutex_);
  const std::uint8_t* stored = stored_page(page);
  const std::size_t data_size = std::min<std::size_t>(data.size(), part_.page_size);
  const std::size_t spare_size = std::min<std::size_t>(spare.size(), part_.spare_size);
  // An empty span may carry no pointer at all: copy nothing then.
  if (stored) {
    if (data_size) std::memcpy(data.data(), stored, data_size);
    if (spare_size) std::memcpy(spare.data(), stored + part_.page_size, spare_size);
  } else {
    // An unstored page reads as erased 0xFF; a factory bad block reads its stored zeros instead.
    if (data_size) std::memset(data.data(), 0xFF, data_size);
    if (spare_size) std::memset(spare.data(), 0xFF, spare_size);
  }
  return true;
}

std::vector<std::uint8_t> NandFlash::raw_page(std::uint64_t page) const {
  std::vector<std::uint8_t> bytes(part_.raw_page_size(), 0xFF);
  // For a page outside the flash read_page fails and the vector keeps its 0xFF fill.
  read_page(page, std::span(bytes).first(part_.page_size), std::span(bytes).subspan(part_.page_size));
  return bytes;
}

bool NandFlash::is_erased(std::uint64_t page) const {
  std::lock_guard lock(mutex_);
  const std::uint8_t* stored = stored_page(page);
  // Spare bytes count too, so a page with only one spare byte programmed is not erased.
  return !stored || std::all_of(stored, stored + part_.raw_page_size(), [](std::uint8_t b) { return b == 0xFF; });
}

std::vector<std::uint32_t> NandFlash::bad_blocks() const {
  // The set sorts and merges factory and marked blocks; the lock covers only the walk over the
  // map.
  std::set<std::uint32_t> bad = factory_bad_;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [index, block] : blocks_) {
      const std::uint8_t* first = block.pages.empty() ? nullptr : block.pages[0].get();
      if (first && first[part_.page_size] != 0xFF) bad.insert(index);
    }
  }
  return {bad.begin(), bad.end()};
}

std::size_t NandFlash::used_blocks() const {
  std::lock_guard lock(mutex_);
  // Counts map entries, including the in-range factory bad blocks stored at construction.
  return blocks_.size();
}

}  // namespace qvsim
