#pragma once
// The write caches' records as the card leaves the factory: one Random Write
// Table record per table and the Seq Write Table record with the flash
// facts the firmware keeps beside it (bad block count, cell type, flash ID,
// endurance and the page bit maps).

#include <array>
#include <cstdint>
#include <vector>

#include "cardsdk/cardsys/record_bytes.h"
#include "cardsdk/cardsys/system_block.h"

namespace plessa {

using PageBitMap = std::array<std::uint8_t, 64>;

// Table `table` of the layout; `planes` is the layout's plane count.
RecordSector build_random_write_table(const CSystemBlock& layout, std::size_t table, unsigned planes);

struct SeqWriteTableFlash {
  std::uint16_t bad_blocks = 0;  // of the whole card
  std::uint8_t cell_type = 0;    // traits word 0
  std::array<std::uint8_t, 6> flash_id{};  // of the reference chip
  std::array<PageBitMap, 8> page_bit_maps{};
};

// Program/erase cycles the firmware assumes for a cell type.
std::uint32_t endurance_of_cell_type(std::uint8_t cell_type) noexcept;
// Spare blocks the layout handed to the Random Write Tables (rows and columns 0-3 of every map).
std::uint8_t random_table_spare_count(const CSystemBlock& layout) noexcept;

RecordSector build_seq_write_table(const CSystemBlock& layout, const SeqWriteTableFlash& flash);

}  // namespace plessa
