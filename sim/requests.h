#pragma once
// The request codes the boot driver accepts and the NAND operation codes of
// the stage-two program, as the device side numbers them.

#include <cstdint>
#include <string_view>

namespace qvsim {

// Control codes: device type 0x22, function n, buffered, any access.
constexpr std::uint32_t request_code(unsigned n) { return 0x220000u + 4u * n; }

namespace request {
inline constexpr std::uint32_t get_cpu_info = request_code(0);
inline constexpr std::uint32_t set_data_address = request_code(1);
inline constexpr std::uint32_t set_data_length = request_code(2);
inline constexpr std::uint32_t flush_caches = request_code(3);
inline constexpr std::uint32_t prog_start1 = request_code(4);
inline constexpr std::uint32_t prog_start2 = request_code(5);
inline constexpr std::uint32_t nor_ops = request_code(6);
inline constexpr std::uint32_t nand_ops = request_code(7);
inline constexpr std::uint32_t ram_ops = request_code(8);
inline constexpr std::uint32_t configuration = request_code(9);
}  // namespace request

// Short name of a request code for traces ("NAND_OPS"), "0x%X" text otherwise.
std::string request_name(std::uint32_t code);

namespace nand_op {
inline constexpr unsigned read_id = 0;
inline constexpr unsigned mark_bad = 2;
inline constexpr unsigned erase = 4;
inline constexpr unsigned read = 5;
inline constexpr unsigned program = 6;
inline constexpr unsigned set_clock = 7;
inline constexpr unsigned format = 8;        // also the second half of the 6210's ID read
inline constexpr unsigned format_6210 = 9;
inline constexpr unsigned sd_init = 11;
inline constexpr unsigned sd_write = 12;
inline constexpr unsigned sd_read = 13;
inline constexpr unsigned open_card = 15;
inline constexpr unsigned card_info = 16;
}  // namespace nand_op

// The 16-bit NAND operation word: operation in bits 0-7, chip in 8-11, mode in 12-15.
struct NandOpWord {
  unsigned operation;
  unsigned chip;
  unsigned mode;
};
constexpr NandOpWord decode_nand_op(std::uint32_t word) {
  return {word & 0xFFu, (word >> 8) & 0xFu, (word >> 12) & 0xFu};
}

inline constexpr std::uint32_t ram_op_store = 0;
inline constexpr std::uint32_t ram_op_reset = 1;

// Largest bulk write the boot ROM takes (stage one runs from cache memory).
inline constexpr std::size_t boot_rom_write_limit = 0x4000;
// Largest bulk write of stage one and stage two: the device's transfer buffer.
inline constexpr std::size_t transfer_buffer_size = 0x200000;
// Size of the hand-off record CONFIGRATION applies.
inline constexpr std::size_t handoff_record_size = 92;
// Size of every status record.
inline constexpr std::size_t status_record_size = 8;

}  // namespace qvsim
