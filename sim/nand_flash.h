#pragma once
// A NAND flash of one or more chips: pages with spare bytes, blocks, erase
// state, factory bad blocks and bad-block marks.
//
// Pages are addressed globally: page p of chip c is c × pages per chip + p;
// blocks likewise. Erased bytes read 0xFF; programming clears bits only (the
// new bytes are ANDed into what the page holds), as real flash does, so a
// page written twice without an erase holds the AND of both. A block is bad
// when byte 0 of the spare area of its first page is not 0xFF: the factory
// marks its bad blocks so (all bytes of their first two pages are 0x00, and
// they can be neither erased nor programmed), and mark_bad writes that mark.
// Storage is sparse: only blocks that were programmed take memory.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qvsim {

struct NandPart {
  std::string name;
  std::vector<std::uint8_t> id;  // the bytes READ_ID answers, maker first
  std::uint32_t page_size;
  std::uint32_t spare_size;
  std::uint32_t pages_per_block;
  std::uint32_t blocks_per_chip;
  std::uint32_t row_cycles;
  // Dies inside the package. With more than one and a block count that is
  // not a power of two, a controller addresses each die on its own
  // power-of-two range (see kavix_block_numbers.h); the SoC's NAND pages
  // stay numbered straight through.
  std::uint32_t dies = 1;

  std::uint32_t raw_page_size() const { return page_size + spare_size; }
  std::uint32_t block_bytes() const { return page_size * pages_per_block; }
  // The two numbers the tool's flash database is keyed by.
  std::uint16_t flash_id() const;
  std::uint32_t extended_id() const;
};

// The parts the simulator knows, the first being the default.
const std::vector<NandPart>& nand_parts();
// A known part by name (ASCII case ignored), or null.
const NandPart* find_nand_part(std::string_view name);

class NandFlash {
 public:
  explicit NandFlash(NandPart part, unsigned chips = 1, std::set<std::uint32_t> factory_bad_blocks = {});

  const NandPart& part() const { return part_; }
  unsigned chips() const { return chips_; }
  std::uint64_t total_pages() const { return std::uint64_t{chips_} * pages_per_chip(); }
  std::uint32_t total_blocks() const { return chips_ * part_.blocks_per_chip; }
  std::uint32_t pages_per_chip() const { return part_.blocks_per_chip * part_.pages_per_block; }
  std::uint32_t block_of_page(std::uint64_t page) const {
    return static_cast<std::uint32_t>(page / part_.pages_per_block);
  }

  bool is_factory_bad(std::uint32_t block) const;
  bool is_bad(std::uint32_t block) const;
  // Writes the bad-block mark; false when the block does not exist.
  bool mark_bad(std::uint32_t block);
  // Erases the block; false (nothing changes) for a factory bad block or one
  // outside the flash.
  bool erase_block(std::uint32_t block);
  // Programs one page: `data` (at most the page size) from byte 0 of the
  // page, `spare` (at most the spare size) from byte 0 of the spare area;
  // bytes not given stay as they are. False for a factory bad block or a
  // page outside the flash.
  bool program_page(std::uint64_t page, std::span<const std::uint8_t> data, std::span<const std::uint8_t> spare);
  // Reads `data.size()` bytes (at most the page size) and `spare.size()`
  // bytes (at most the spare size); false for a page outside the flash.
  bool read_page(std::uint64_t page, std::span<std::uint8_t> data, std::span<std::uint8_t> spare) const;

  // The whole page with its spare bytes, for tests.
  std::vector<std::uint8_t> raw_page(std::uint64_t page) const;
  bool is_erased(std::uint64_t page) const;
  // Blocks that carry a bad-block mark, factory bad ones included, in order.
  std::vector<std::uint32_t> bad_blocks() const;
  // Blocks that hold programmed pages or marks.
  std::size_t used_blocks() const;

 private:
  struct Block {
    std::vector<std::unique_ptr<std::uint8_t[]>> pages;  // null = erased page
  };
  const std::uint8_t* stored_page(std::uint64_t page) const;
  std::uint8_t* page_for_program(std::uint64_t page);

  NandPart part_;
  unsigned chips_;
  std::set<std::uint32_t> factory_bad_;
  mutable std::mutex mutex_;
  std::unordered_map<std::uint32_t, Block> blocks_;
};

}  // namespace qvsim
