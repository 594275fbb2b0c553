/*
 * Fills a hand-off record from a CPU type's hardware and NAND description files. Key names are
 * paired with pointers to record members in small tables, so one loop reads a whole group and
 * stops at the first missing key. read_descriptions chooses the readers by the device's cpu_type
 * and then derives the SDRAM size from the SDRAM fields just read. Its readers' results are
 * ignored, so the record may be only partly filled when it returns 1.
 */
#include "tool/config/descriptions.h"

#include <array>
#include <limits>

#include "platform/message_box.h"
#include "platform/profile.h"
#include "wire/handoff_record.h"

namespace tarnbeck {
namespace {

// A key whose integer value lands in a 32-bit field of the record.
struct WordKey {
  std::string_view key;
  // A pointer to member, so one table row can name any 32-bit field of the record.
  std::uint32_t wire::HandOffConfig::*field;
};
// A key whose value's low byte lands in a byte field of the record.
struct ByteKey {
  std::string_view key;
  std::uint8_t wire::HandOffConfig::*field;
};

using R = wire::HandOffConfig;

// Type 0 is the only one that reads PAGENUMBER and OOBSIZE.
constexpr std::array<WordKey, 8> kNandKeysType0{{
    {"BUSWIDTH", &R::nand_bus_width},
    {"ROWCYCLES", &R::nand_row_cycles},
    {"FORCEERASE", &R::nand_force_erase},
    {"PAGENUMBER", &R::nand_page_number},
    {"OOBSIZE", &R::nand_oob_size},
    {"ECCPOS", &R::nand_ecc_pos},
    {"BADBLACKPOS", &R::nand_bad_block_pos},
    {"BADBLACKPAGE", &R::nand_bad_block_page},
}};

constexpr std::array<WordKey, 10> kNandKeysTypes1To4{{
    {"BUSWIDTH", &R::nand_bus_width},
    {"ROWCYCLES", &R::nand_row_cycles},
    {"FORCEERASE", &R::nand_force_erase},
    {"ECCPOS", &R::nand_ecc_pos},
    {"BADBLACKPOS", &R::nand_bad_block_pos},
    {"BADBLACKPAGE", &R::nand_bad_block_page},
    {"BCHBIT", &R::nand_bch_bit},
    {"WPPIN", &R::nand_wp_pin},
    {"BLOCKPERCHIP", &R::nand_blocks_per_chip},
    {"BCHSTYLE", &R::nand_bch_style},
}};

// Reads one key with default -1; false (record untouched) when it is missing.
bool read_key(const std::filesystem::path& file, std::string_view section, std::string_view key, int& value) {
  value = platform::profile_read_int(file, section, key, -1);
  return value != -1;
}

template <std::size_t N>
int read_words(const std::filesystem::path& file, const std::array<WordKey, N>& keys, wire::HandOffConfig& record) {
  for (const WordKey& k : keys) {
    int value = 0;
    if (!read_key(file, "NAND", k.key, value)) return -1;
    // Values are stored unchecked; a negative value other than -1 wraps to a large unsigned
    // number.
    record.*k.field = static_cast<std::uint32_t>(value);
  }
  // Success is 1, not 0, matching the other readers here.
  return 1;
}

template <std::size_t N>
int read_bytes(const std::filesystem::path& file, std::string_view section, const std::array<ByteKey, N>& keys,
               wire::HandOffConfig& record) {
  for (const ByteKey& k : keys) {
    int value = 0;
    if (!read_key(file, section, k.key, value)) return -1;
    record.*k.field = static_cast<std::uint8_t>(value);
  }
  return 1;
}

int read_pll(const std::filesystem::path& file, wire::HandOffConfig& record) {
  int ext_clk = 0;
  int cpu_speed = 0;
  int phm_div = 0;
  int baud_rate = 0;
  int use_uart = 0;
  // An external clock of 0 leaves the CPU clock ratio undefined: refused.
  if (!read_key(file, "PLL", "EXTCLK", ext_clk) || ext_clk == 0) return -1;
  record.ext_clk = static_cast<std::uint8_t>(ext_clk);
  if (!read_key(file, "PLL", "CPUSPEED", cpu_speed)) return -1;
  // Integer division, as on the board side: CPUSPEED 400 with EXTCLK 12 gives 33.
  record.cpu_clk_ratio = static_cast<std::uint8_t>(cpu_speed / ext_clk);
  if (!read_key(file, "PLL", "PHMDIV", phm_div)) return -1;
  record.phm_div = static_cast<std::uint8_t>(phm_div);
  if (!read_key(file, "PLL", "BOUDRATE", baud_rate)) return -1;
  // BOUDRATE is read before USEUART here, so a missing BOUDRATE leaves use_uart as it was.
  record.baud_rate = static_cast<std::uint32_t>(baud_rate);
  if (!read_key(file, "PLL", "USEUART", use_uart)) return -1;
  record.use_uart = static_cast<std::uint8_t>(use_uart);
  return 1;
}

int read_sdram(const std::filesystem::path& file, wire::HandOffConfig& record) {
  int bus_width = 0;
  int banks = 0;
  if (!read_key(file, "SDRAM", "BUSWIDTH", bus_width)) return -1;
  record.sdram_bus_16 = bus_width != 32 ? 1 : 0;
  if (!read_key(file, "SDRAM", "BANKS", banks)) return -1;
  record.sdram_banks_div4 = static_cast<std::uint8_t>(banks / 4);
  constexpr std::array<ByteKey, 4> kRest{{
      {"ROWADDR", &R::sdram_row_addr},
      {"COLADDR", &R::sdram_col_addr},
      {"ISMOBILE", &R::sdram_mobile},
      {"ISBUSSHARE", &R::sdram_bus_share},
  }};
  return read_bytes(file, "SDRAM", kRest, record);
}

// The SDRAM size the record describes, when it fits the context's field.
bool sdram_size_from(const wire::HandOffConfig& record, std::int32_t& size) {
  const unsigned address_bits = record.sdram_row_addr + record.sdram_col_addr;
  // At 31 or more address bits the size cannot fit an int32. A bus_16 above 1 would make 2 -
  // bus_16 zero or wrap, so both cases are refused.
  if (address_bits >= 31 || record.sdram_bus_16 > 1) return false;
  const std::uint64_t bytes =
      (std::uint64_t{1} << address_bits) * (2u - record.sdram_bus_16) * (record.sdram_banks_div4 + 1u) * 4u;
  if (bytes > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return false;
  size = static_cast<std::int32_t>(bytes);
  return true;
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

int read_hardware_description(const std::filesystem::path& directory, wire::HandOffConfig& record) {
  const std::filesystem::path file = directory / "HardwareCfg.ini";
  if (read_pll(file, record) != 1) return -1;
  return read_sdram(file, record);
}

int read_nand_description(const std::filesystem::path& directory, std::uint32_t cpu_type, wire::HandOffConfig& record) {
  // The system index is fixed at 0, so every CPU type reads MiniOSNandcfg.ini.
  const std::filesystem::path file = directory / nand_description_file(0);
  if (cpu_type == 0) return read_words(file, kNandKeysType0, record);
  // Types 5 and above have no key table and are refused.
  if (cpu_type <= 4) return read_words(file, kNandKeysTypes1To4, record);
  return -1;
}

int read_descriptions(const std::filesystem::path& directory, std::uint32_t cpu_type, wire::HandOffConfig& record,
                      std::int32_t& sdram_size) {
  if (cpu_type == 0) {
    // Type 0 reads no hardware description, so the PLL, SDRAM and sdram_size values are left as
    // they were.
    read_nand_description(directory, cpu_type, record);
    return 1;
  }
  if (cpu_type <= 4) {
    read_hardware_description(directory, record);
    read_nand_description(directory, cpu_type, record);
    // When the size does not fit, sdram_size keeps its previous value.
    sdram_size_from(record, sdram_size);
    return 1;
  }
  platform::message_box("cpu id version error!");
  return -1;
}

}  // namespace tarnbeck
