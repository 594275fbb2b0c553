#pragma once
// The flash database, tool_cfg/NandInfo.cfg: section NandInfoStart maps the
// ID bytes a NAND chip reports ("0x%04X,0x%08X" of flash ID and extended ID)
// to thirteen numbers and a part name.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarnbeck {

inline constexpr int kFlashNumberCount = 13;
inline constexpr std::size_t kFlashValueBuffer = 260;
inline constexpr std::size_t kFlashNameLimit = 128;

struct FlashRecord {
  std::uint16_t flash_id = 0;
  std::uint32_t extended_id = 0;
  // number 1 ... number 13; 8 page size, 9 block size, 10 spare bytes per
  // page, 11 row address cycles, 13 block count (the others are carried but
  // not used).
  std::array<std::uint32_t, kFlashNumberCount> numbers{};
  std::string name;

  std::uint32_t page_size() const { return numbers[7]; }
  std::uint32_t block_size() const { return numbers[8]; }
  std::uint32_t oob_size() const { return numbers[9]; }
  std::uint32_t row_cycles() const { return numbers[10]; }
  std::uint32_t total_blocks() const { return numbers[12]; }
};

std::filesystem::path flash_database_path(const std::filesystem::path& program_dir);

// The key of a part: "0x%04X,0x%08X".
std::string flash_key(std::uint16_t flash_id, std::uint32_t extended_id);

// Parses a database value (thirteen comma-ended numbers, "a*b," meaning a
// times b, then a quoted name) into record.numbers and record.name. Only the
// first 259 characters count, as the value is read into a 260-byte buffer.
// Returns false when fewer than thirteen numbers or no opening quote follow,
// or a number does not fit 32 bits.
bool parse_flash_value(std::string_view value, FlashRecord& record);

// Looks the part up in the database. 1 found and parsed, -1 not found or
// malformed.
int lookup_flash(const std::filesystem::path& program_dir, std::uint16_t flash_id, std::uint32_t extended_id,
                 FlashRecord& record);

// The geometry identify_flash hands to the device context.
struct FlashGeometry {
  std::uint32_t page_size = 0;
  std::uint32_t block_size = 0;
  std::uint32_t oob_size = 0;
  std::uint32_t row_cycles = 0;
  std::uint32_t total_blocks = 0;
  std::uint32_t page_2k = 0;  // 1 for 2048-byte pages, 0 for 4096, else unchanged
};

// Reads the flash ID through read_id (the device layer's read_flash_id: 0 on
// failure, having shown its own message), looks it up and fills geometry.
// Returns 1, or 0 after read_id failed, after "Check ID=%#X,ExtID=%#X.in
// NandInfo.cfg" for an unknown part, or after "ERROR:BlockSize = %#x,
// nandpagesize = %#x." for a zero block or page size.
using FlashIdReader = std::function<int(std::uint16_t& flash_id, std::uint32_t& extended_id)>;
int identify_flash(const std::filesystem::path& program_dir, const FlashIdReader& read_id, FlashGeometry& geometry);

}  // namespace tarnbeck
