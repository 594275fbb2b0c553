#pragma once
// The System Entry: the first record the controller looks for at power-up,
// found by its marker. It carries the flash's page and segment maps, the
// chips' codes, the power-on-init block, the SD CID and the addresses of the
// code banks and of the Sub System Root. The System Entry page adds the
// switch status, Ext CSD, system status and SD status images behind it.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "cardsdk/cardsys/crc7.h"
#include "cardsdk/cardsys/record_bytes.h"
#include "cardsdk/cardsys/write_table_records.h"

namespace plessa {

inline constexpr std::string_view kSystemEntryMarker = "tRamBoxQ5=";
inline constexpr std::size_t kReadRetryTableBytes = 180;
inline constexpr std::uint8_t kAbsentChipMakerClass = 140;

// Values the caller works out from the flash, the settings and the
// controller; the record only places them.
struct SystemEntryFields {
  std::array<std::uint8_t, 6> ecc_mode{};
  PageBitMap first_page_bit_map{};               // 0xFF past the map's end
  std::array<std::uint8_t, 8> good_segments{};   // set bit indices, then 0
  std::array<std::uint8_t, 8> maker_classes{};   // per chip position
  std::array<std::uint8_t, 8> geometry_codes{};  // per chip position
  std::uint16_t good_pages = 0;
  std::uint8_t good_segment_count = 0;
  std::uint8_t reference_chip = 0;
  bool extended_hw_id = false;
  std::uint8_t controller_options = 0;  // byte 138
  bool mode_flag = false;
  std::vector<std::uint8_t> power_on_init;  // 14 bytes
  std::uint8_t traits20 = 0;
  std::uint8_t power_fail_retry = 0;
  RegisterImage sd_cid{};
  CChipAndBlock system_entry_block;
  std::uint8_t bank_mode = 0;
  std::array<std::array<CChipAndBlock, 4>, 2> bank_code{};
  std::array<CChipAndBlock, 2> sub_system_root{};
  std::uint8_t debug_mode = 0;  // [System] "Debug Mode 4 Sys Entry"
  std::uint32_t firmware_variant = 0;
  std::uint8_t traits5 = 0, traits6 = 0, traits7 = 0;
  std::uint8_t maker_option = 0;  // byte 271
  std::uint8_t ecc_bits = 0;      // e
  std::uint8_t byte274 = 0;
  std::uint8_t speed_by_scr = 0;    // byte 275
  std::uint8_t cell_type = 0;
  std::uint8_t speed_by_planes = 0;  // byte 277
  std::array<std::uint16_t, 3> group_page{1, 0, 1};
  PageBitMap test_page_map{};  // bytes 282-345
  std::array<std::uint8_t, 4> read_retry_control{};
  std::array<std::uint8_t, kReadRetryTableBytes> read_retry_table{};
};

// The codes the record uses.
std::uint8_t maker_code_class(std::uint8_t maker) noexcept;
std::uint8_t geometry_code(std::uint32_t pages_per_block, std::uint32_t row_bytes, std::uint32_t page_kib) noexcept;
// The ECC-mode value of the flash's parity size (its correctable bits come
// from ecc_correctable_bits of the flash traits).
std::array<std::uint8_t, 6> ecc_mode_constant(std::uint32_t parity_bytes) noexcept;
// Bank mode: packed banks 1; else 2 with the page-map flag or at most 3 banks; else 0.
std::uint8_t bank_mode(bool packed, bool page_map_flag, unsigned bank_count) noexcept;

RecordSector build_system_entry(const SystemEntryFields& fields);

struct SystemEntryImages {
  std::array<std::uint8_t, 512> switch_status{};
  std::array<std::uint8_t, 512> ext_csd{};
  std::array<std::uint8_t, 512> system_status{};
  std::array<std::uint8_t, 64> sd_status{};
};

// Seven 1 KiB sectors, padded with 0xFF to whole pages of `page_kib` KiB.
std::vector<std::uint8_t> build_system_entry_page(const RecordSector& record, const SystemEntryImages& images,
                                                  std::uint32_t page_kib);

}  // namespace plessa
