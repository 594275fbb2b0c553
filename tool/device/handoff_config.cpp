/*
 * Fills, checks and sizes the hand-off record the tool passes to stage two. The three functions
 * share no state, and each reads or writes only the record it is given.
 */
#include "tool/device/handoff_config.h"
#include "wire/handoff_record.h"

namespace tarnbeck {

void handoff_defaults(wire::HandOffConfig& r) {
  r.reserved0 = 0;
  r.nand_bus_width = 8;
  r.nand_row_cycles = 3;
  r.nand_page_size = 2048;
  r.nand_pages_per_block = 64;
  r.nand_force_erase = 0;
  r.nand_ecc_pos = 6;
  r.nand_bad_block_page = 0;
  r.nand_bad_block_pos = 0;
  r.cpu_id = 0x6210;
  r.ext_clk = 12;
  r.cpu_clk_ratio = 28;
  r.phm_div = 4;
  r.use_uart = 0;
  r.baud_rate = 57600;
  r.sdram_bus_16 = 0;
  r.sdram_banks_div4 = 1;
  r.sdram_row_addr = 13;
  r.sdram_col_addr = 9;
  r.sdram_mobile = 0;
  r.sdram_bus_share = 1;
}

namespace {

bool clocks_valid(const wire::HandOffConfig& r) {
  if (r.ext_clk < 12 || r.ext_clk > 27) return false;
  if (r.phm_div > 32) return false;
  // The product is formed as unsigned before the modulo; the defaults give 12 x 28 = 336 MHz, a
  // multiple of 12, so the record passes.
  const unsigned cpu_mhz = static_cast<unsigned>(r.ext_clk) * r.cpu_clk_ratio;
  return cpu_mhz % 12 == 0;
}

bool sdram_flags_valid(const wire::HandOffConfig& r) { return r.sdram_bus_16 <= 1 && r.sdram_banks_div4 <= 1; }

bool nand_geometry_valid(const wire::HandOffConfig& r) {
  const bool small_page_fits = r.nand_oob_size <= 16 && r.nand_pages_per_block <= 32;
  const bool large_page_fits = r.nand_oob_size > 16 && r.nand_pages_per_block >= 64;
  // A page size from 513 to 2047 would have to meet both geometries at once, which no OOB size
  // can, so it is always rejected.
  if (r.nand_page_size < 2048 && !small_page_fits) return false;
  if (r.nand_page_size > 512 && !large_page_fits) return false;
  return true;
}

}  // namespace

int validate_handoff(const wire::HandOffConfig& r) {
  return clocks_valid(r) && sdram_flags_valid(r) && nand_geometry_valid(r) ? 1 : 0;
}

std::optional<std::int32_t> sdram_size_of(const wire::HandOffConfig& r) {
  const unsigned address_bits = static_cast<unsigned>(r.sdram_row_addr) + r.sdram_col_addr;
  // This is checked before the shift so the shift stays below 31 bits. Defaults: 13 + 9 = 22 bits,
  // and 4 MiB x 2 x 2 x 4 = 64 MiB.
  if (address_bits >= 31 || r.sdram_bus_16 > 1) return std::nullopt;
  const std::uint64_t size = (std::uint64_t{1} << address_bits) * (2u - r.sdram_bus_16) *
                             (r.sdram_banks_div4 + 1u) * 4u;
  if (size > static_cast<std::uint64_t>(INT32_MAX)) return std::nullopt;
  return static_cast<std::int32_t>(size);
}

}  // namespace tarnbeck
