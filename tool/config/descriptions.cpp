#include "tool/config/descriptions.h"

#include <array>
#include <limits>

#include "platform/message_box.h"
#include "platform/profile.h"

namespace tarnbeck {
namespace {

enum class Width { u8, u32 };

struct KeyField {
  std::string_view key;
  std::size_t offset;
  Width width;
};

namespace o = handoff_offset;

constexpr std::array<KeyField, 8> kNandKeysType0{{
    {"BUSWIDTH", o::nand_bus_width, Width::u32},
    {"ROWCYCLES", o::nand_row_cycles, Width::u32},
    {"FORCEERASE", o::nand_force_erase, Width::u32},
    {"PAGENUMBER", o::nand_page_number, Width::u32},
    {"OOBSIZE", o::nand_oob_size, Width::u32},
    {"ECCPOS", o::nand_ecc_pos, Width::u32},
    {"BADBLACKPOS", o::nand_bad_block_pos, Width::u32},
    {"BADBLACKPAGE", o::nand_bad_block_page, Width::u32},
}};

constexpr std::array<KeyField, 10> kNandKeysTypes1To4{{
    {"BUSWIDTH", o::nand_bus_width, Width::u32},
    {"ROWCYCLES", o::nand_row_cycles, Width::u32},
    {"FORCEERASE", o::nand_force_erase, Width::u32},
    {"ECCPOS", o::nand_ecc_pos, Width::u32},
    {"BADBLACKPOS", o::nand_bad_block_pos, Width::u32},
    {"BADBLACKPAGE", o::nand_bad_block_page, Width::u32},
    {"BCHBIT", o::nand_bch_bit, Width::u32},
    {"WPPIN", o::nand_wp_pin, Width::u32},
    {"BLOCKPERCHIP", o::nand_blocks_per_chip, Width::u32},
    {"BCHSTYLE", o::nand_bch_style, Width::u32},
}};

template <std::size_t N>
int read_keys(const std::filesystem::path& file, std::string_view section, const std::array<KeyField, N>& keys,
              HandOffImage& record) {
  for (const KeyField& k : keys) {
    const int value = platform::profile_read_int(file, section, k.key, -1);
    if (value == -1) return -1;
    if (k.width == Width::u8)
      put_u8(record, k.offset, value);
    else
      put_u32(record, k.offset, value);
  }
  return 1;
}

int read_pll(const std::filesystem::path& file, HandOffImage& record) {
  const int ext_clk = platform::profile_read_int(file, "PLL", "EXTCLK", -1);
  // An external clock of 0 leaves the CPU clock ratio undefined: refused.
  if (ext_clk == -1 || ext_clk == 0) return -1;
  put_u8(record, o::ext_clk, ext_clk);
  const int cpu_speed = platform::profile_read_int(file, "PLL", "CPUSPEED", -1);
  if (cpu_speed == -1) return -1;
  put_u8(record, o::cpu_clk_ratio, cpu_speed / ext_clk);
  constexpr std::array<KeyField, 3> kRest{{
      {"PHMDIV", o::phm_div, Width::u8},
      {"BOUDRATE", o::baud_rate, Width::u32},
      {"USEUART", o::use_uart, Width::u8},
  }};
  return read_keys(file, "PLL", kRest, record);
}

int read_sdram(const std::filesystem::path& file, HandOffImage& record) {
  const int bus_width = platform::profile_read_int(file, "SDRAM", "BUSWIDTH", -1);
  if (bus_width == -1) return -1;
  put_u8(record, o::sdram_bus_16, bus_width != 32 ? 1 : 0);
  const int banks = platform::profile_read_int(file, "SDRAM", "BANKS", -1);
  if (banks == -1) return -1;
  put_u8(record, o::sdram_banks_div4, banks / 4);
  constexpr std::array<KeyField, 4> kRest{{
      {"ROWADDR", o::sdram_row_addr, Width::u8},
      {"COLADDR", o::sdram_col_addr, Width::u8},
      {"ISMOBILE", o::sdram_mobile, Width::u8},
      {"ISBUSSHARE", o::sdram_bus_share, Width::u8},
  }};
  return read_keys(file, "SDRAM", kRest, record);
}

}  // namespace

std::string_view nand_description_file(int system_index) {
  switch (system_index) {
    case 1:
      return "LinuxNandcfg.ini";
    case 2:
      return "OtherNandcfg.ini";
    default:
      return "MiniOSNandcfg.ini";
  }
}

int read_hardware_description(const std::filesystem::path& directory, HandOffImage& record) {
  const std::filesystem::path file = directory / "HardwareCfg.ini";
  if (read_pll(file, record) != 1) return -1;
  return read_sdram(file, record);
}

int read_nand_description(const std::filesystem::path& directory, std::uint32_t cpu_type, HandOffImage& record) {
  const std::filesystem::path file = directory / nand_description_file(0);
  if (cpu_type == 0) return read_keys(file, "NAND", kNandKeysType0, record);
  if (cpu_type <= 4) return read_keys(file, "NAND", kNandKeysTypes1To4, record);
  return -1;
}

std::int32_t sdram_size_of(const HandOffImage& record) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
  const unsigned address_bits = record[o::sdram_row_addr] + record[o::sdram_col_addr];
  if (address_bits >= 32) return std::numeric_limits<std::int32_t>::max();
  const std::uint64_t size = (std::uint64_t{1} << address_bits) * (2u - record[o::sdram_bus_16]) *
                             (record[o::sdram_banks_div4] + 1u) * 4u;
  return static_cast<std::int32_t>(size > kMax ? kMax : size);
}

int read_descriptions(const std::filesystem::path& directory, std::uint32_t cpu_type, HandOffImage& record,
                      std::int32_t& sdram_size) {
  if (cpu_type == 0) {
    read_nand_description(directory, cpu_type, record);
    return 1;
  }
  if (cpu_type <= 4) {
    read_hardware_description(directory, record);
    read_nand_description(directory, cpu_type, record);
    sdram_size = sdram_size_of(record);
    return 1;
  }
  platform::message_box("cpu id version error!");
  return -1;
}

}  // namespace tarnbeck
