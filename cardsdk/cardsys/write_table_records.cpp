/*
 * Builds the factory records of the write caches. Each Random Write Table record carries 4x4 grids
 * of 16-bit block numbers for its table, taken from the layout's data blocks and spare maps. The
 * Seq Write Table record carries the layout's three sequential data grids and the flash facts the
 * caller passes in SeqWriteTableFlash. Grids are written row by row as big-endian words, each 32
 * bytes long.
 */
#include "cardsdk/cardsys/write_table_records.h"

#include "cardsdk/base/error.h"

namespace plessa {
namespace {

constexpr std::size_t kRows = 4;
constexpr std::size_t kColumns = 4;
// The value of an unused grid cell or word, and the value the spare count skips.
constexpr std::uint16_t kNone16 = 0xFFFF;

// A [4][4] grid of 16-bit values, rows first.
using Grid = std::array<std::array<std::uint16_t, kColumns>, kRows>;

Grid empty_grid() {
  Grid grid;
  for (auto& row : grid) row.fill(kNone16);
  return grid;
}

void put_grid(RecordSector& out, std::size_t offset, const Grid& grid) {
  for (std::size_t r = 0; r < kRows; ++r)
    for (std::size_t c = 0; c < kColumns; ++c) put_be(out, offset + 2 * (kColumns * r + c), 2, grid[r][c]);
}

void put_words(RecordSector& out, std::size_t offset, std::size_t count, std::uint16_t value) {
  for (std::size_t i = 0; i < count; ++i) put_be(out, offset + 2 * i, 2, value);
}

// Block j goes to row `chip` and column j % planes. With 2 planes, blocks[3] lands in column 1;
// with 0 planes every block lands in column 0.
Grid data_block_grid(const std::vector<CChipAndBlock>& blocks, unsigned planes) {
  Grid grid = empty_grid();
  for (std::size_t j = 0; j < blocks.size(); ++j) {
    const CChipAndBlock& block = blocks[j];
    const std::size_t plane = planes ? j % planes : 0;
    // Chips or planes past 3 are dropped. A later block on the same cell overwrites an earlier
    // one.
    if (block.chip < kRows && plane < kColumns) grid[block.chip][plane] = block.block;
  }
  return grid;
}

Grid spare_grid(const CSystemBlock::SpareMap& map) {
  Grid grid;
  for (std::size_t r = 0; r < kRows; ++r)
    for (std::size_t c = 0; c < kColumns; ++c) grid[r][c] = map[r][c];
  return grid;
}

// Keeps only the first four rows and columns; missing cells stay 0xFFFF.
Grid seq_data_grid(const CSystemBlock::SeqDataArray& array) {
  Grid grid = empty_grid();
  for (std::size_t r = 0; r < kRows && r < array.size(); ++r)
    for (std::size_t c = 0; c < kColumns && c < array[r].size(); ++c) grid[r][c] = array[r][c];
  return grid;
}

}  // namespace

RecordSector build_random_write_table(const CSystemBlock& layout, std::size_t table, unsigned planes) {
  // The index has to be valid for both the data list and the spare-map list.
  if (table >= layout.random_write_data().size() || table >= layout.spare_maps().size())
    throw CError(L"No such Random Write Table.");
  RecordSector out = blank_record_sector();
  out[0] = 1;
  out[1] = static_cast<std::uint8_t>(table);
  out[2] = 1;
  put_be(out, 3, 4, 0xFFFFFFFF);
  put_be(out, 7, 2, 0);
  put_grid(out, 11, data_block_grid(layout.random_write_data()[table], planes));
  put_grid(out, 43, spare_grid(layout.spare_maps()[table]));
  put_grid(out, 75, empty_grid());
  put_words(out, 107, 2, kNone16);
  put_be(out, 111, 2, 0);
  put_be(out, 113, 2, kNone16);
  put_be(out, 115, 2, 0);
  put_be(out, 117, 2, 0);
  // Eighty 10-byte entries fill 119-918.
  for (std::size_t e = 0; e < 80; ++e) put_words(out, 119 + 10 * e, 4, kNone16);  // bytes 8-9 stay 0xFF
  out[919] = 0;
  out[920] = 0;
  put_words(out, 921, 24, kNone16);
  put_be(out, 969, 4, 0);
  out[973] = 0xFF;
  put_be(out, 974, 4, 0);
  put_be(out, 978, 2, kNone16);
  out[980] = 0xFF;
  out[981] = 0xFE;
  return out;
}

// Cell type 0 gives 100000 cycles and type 1 gives 10000; any other type gives 5000.
std::uint32_t endurance_of_cell_type(std::uint8_t cell_type) noexcept {
  if (cell_type == 0) return 100000;
  if (cell_type == 1) return 10000;
  return 5000;
}

// Counts the cells of every spare map that are not 0xFFFF. The total is stored in one byte.
std::uint8_t random_table_spare_count(const CSystemBlock& layout) noexcept {
  unsigned count = 0;
  for (const auto& map : layout.spare_maps())
    for (std::size_t r = 0; r < kRows; ++r)
      for (std::size_t c = 0; c < kColumns; ++c) count += map[r][c] != kNone16;
  return static_cast<std::uint8_t>(count);
}

RecordSector build_seq_write_table(const CSystemBlock& layout, const SeqWriteTableFlash& flash) {
  RecordSector out = blank_record_sector();
  out[0] = 1;
  put_be(out, 1, 4, 0);
  put_words(out, 5, 8, kNone16);
  // The three grids sit at 21, 53 and 85, ending at byte 116, so the layout must have at least
  // three sequential data arrays.
  for (std::size_t a = 0; a < 3; ++a) put_grid(out, 21 + 32 * a, seq_data_grid(layout.seq_write_data()[a]));
  put_be(out, 117, 4, 0xFFFFFFFF);
  // 121-132: four empty chip-block addresses; 133-255 header bytes, 0xFF but these.
  put_be(out, 210, 2, 1);
  put_be(out, 212, 4, 0);
  out[227] = 0;
  out[239] = 0xFE;
  put_be(out, 256, 4, 0);
  put_be(out, 260, 4, 0);
  put_be(out, 264, 4, 0);
  put_be(out, 268, 2, flash.bad_blocks);
  put_be(out, 270, 2, 0);
  out[272] = random_table_spare_count(layout);
  out[273] = 0;
  out[274] = 0;
  out[275] = flash.cell_type;
  put_bytes(out, 276, flash.flash_id);
  put_be(out, 282, 4, endurance_of_cell_type(flash.cell_type));
  fill_bytes(out, 286, 34, 0);
  // Map m starts at 512 + 64 m, so the eight maps fill bytes 512-1023.
  for (std::size_t m = 0; m < flash.page_bit_maps.size(); ++m) put_bytes(out, 512 + 64 * m, flash.page_bit_maps[m]);
  return out;
}

}  // namespace plessa
