/*
 * Places worked-out System Entry values at fixed byte offsets of a record sector, and lays that
 * record and four register images out as the System Entry page. The small helpers turn flash
 * figures into the one-byte codes the caller stores in SystemEntryFields. build_system_entry runs
 * on those fields, and build_system_entry_page then takes its record.
 */
#include "cardsdk/cardsys/system_entry_record.h"

#include <algorithm>

#include "cardsdk/base/error.h"
#include "cardsdk/flash/flash_traits.h"

namespace plessa {
namespace {

// The page holds the record and the four images in sectors 0-4 and the open step's block in sector
// 6; sector 5 keeps the 0xFF fill.
constexpr std::size_t kEntrySectors = 7;

}  // namespace

// Only the listed codes get classes 0-12, with 0x04 and 0x4A sharing class 1; any other code gets
// 13.
std::uint8_t maker_code_class(std::uint8_t maker) noexcept {
  switch (maker) {
    case 0x01: return 0;
    case 0x04:
    case 0x4A: return 1;
    case 0x07: return 2;
    case 0x20: return 3;
    case 0x2C: return 4;
    case 0x45: return 5;
    case 0x7F: return 6;
    case 0x89: return 7;
    case 0x8F: return 8;
    case 0x98: return 9;
    case 0xAD: return 10;
    case 0xC1: return 11;
    case 0xEC: return 12;
    default: return 13;
  }
}

// Sums a pages-per-block part, sixteen times (row bytes - 1) and a page-size part. For example 256
// pages, 3 row bytes and 8 KiB give 8 + 32 + 3 = 43; an unlisted size adds 0.
std::uint8_t geometry_code(std::uint32_t pages_per_block, std::uint32_t row_bytes, std::uint32_t page_kib) noexcept {
  unsigned pages = 0;
  if (pages_per_block == 128) pages = 4;
  else if (pages_per_block == 192 || pages_per_block == 256) pages = 8;
  else if (pages_per_block == 384 || pages_per_block == 512) pages = 12;
  unsigned page = 0;
  if (page_kib == 2) page = 1;
  else if (page_kib == 4) page = 2;
  else if (page_kib == 8) page = 3;
  // A row_bytes of 0 counts as 1, so it adds nothing rather than wrapping the unsigned
  // subtraction.
  const unsigned rows = row_bytes ? row_bytes - 1 : 0;
  return static_cast<std::uint8_t>(pages + 16 * rows + page);
}

// The firmware's ECC engine settings for the parity sizes it knows.
std::array<std::uint8_t, 6> ecc_mode_constant(std::uint32_t parity_bytes) noexcept {
  static constexpr std::array<std::array<std::uint8_t, 6>, 4> modes{{
      {0x10, 0x1C, 0x00, 0x02, 0x04, 0x00},
      {0x18, 0x2A, 0x00, 0x02, 0x04, 0x01},
      {0x28, 0x46, 0x00, 0x02, 0x04, 0x02},
      {0x30, 0x54, 0x00, 0x02, 0x04, 0x03},
  }};
  // The row is picked by ecc_mode_code from the flash traits, so its result must be 0-3 to index
  // the four rows.
  return modes[ecc_mode_code(parity_bytes)];
}

// Packed banks win over the flag: with packed false, 4 banks and no page-map flag the mode is 0,
// while 3 banks give 2.
std::uint8_t bank_mode(bool packed, bool page_map_flag, unsigned bank_count) noexcept {
  if (packed) return 1;
  return (page_map_flag || bank_count <= 3) ? 2 : 0;
}

RecordSector build_system_entry(const SystemEntryFields& f) {
  // The block fills bytes 160-173, and byte 174 holds traits20, so a longer block would overwrite
  // it.
  if (f.power_on_init.size() > 14) throw CError(L"Power-on-init block longer than 14 bytes.");
  RecordSector out = blank_record_sector();
  put_bytes(out, 0, std::span(reinterpret_cast<const std::uint8_t*>(kSystemEntryMarker.data()), kSystemEntryMarker.size()));
  put_bytes(out, 10, f.ecc_mode);
  put_bytes(out, 16, f.first_page_bit_map);
  put_bytes(out, 80, f.good_segments);
  put_bytes(out, 88, f.maker_classes);
  put_bytes(out, 96, f.geometry_codes);
  fill_bytes(out, 104, 8, 0);
  // The same good-page count goes into all eight 2-byte slots, 112-127.
  for (std::size_t j = 0; j < 8; ++j) put_be(out, 112 + 2 * j, 2, f.good_pages);
  // Each of bytes 128-135 holds twice the segment count, so 3 good segments store 6.
  fill_bytes(out, 128, 8, static_cast<std::uint8_t>(2 * f.good_segment_count));
  out[136] = f.reference_chip;
  out[137] = f.extended_hw_id ? 119 : 7;
  out[138] = f.controller_options;
  out[139] = 0xFF;
  out[140] = 0xFF;
  out[141] = f.mode_flag ? 16 : 0;
  fill_bytes(out, 144, 15, 0);
  out[159] = 16;
  put_bytes(out, 160, f.power_on_init);
  out[174] = f.traits20;
  out[175] = f.power_fail_retry;
  out[176] = 1;
  // The SD CID is written twice, 16 bytes apart.
  put_bytes(out, 177, f.sd_cid);
  put_bytes(out, 193, f.sd_cid);
  // The System Entry's own address is stored four times, 3 bytes each, at 209-220.
  for (std::size_t i = 0; i < 4; ++i) put_address(out, 209 + 3 * i, f.system_entry_block);
  out[221] = f.bank_mode;
  // Two copies of the four bank addresses, 12 bytes per copy, fill 222-245.
  for (std::size_t copy = 0; copy < 2; ++copy)
    for (std::size_t bank = 0; bank < 4; ++bank) put_address(out, 222 + 12 * copy + 3 * bank, f.bank_code[copy][bank]);
  out[246] = 0;
  // The two Sub System Root addresses are written twice, filling 247-258.
  for (std::size_t twice = 0; twice < 2; ++twice)
    for (std::size_t i = 0; i < 2; ++i) put_address(out, 247 + 6 * twice + 3 * i, f.sub_system_root[i]);
  out[259] = 0;
  out[260] = 0;
  put_be(out, 261, 4, 199);
  out[265] = f.debug_mode;
  out[266] = 0;
  out[267] = static_cast<std::uint8_t>(f.firmware_variant);
  out[268] = f.traits5;
  out[269] = f.traits6;
  out[270] = f.traits7;
  out[271] = f.maker_option;
  // Half the correctable bits, except that 48 is halved as if it were 24: 40 gives 20, and 48
  // gives 12.
  out[272] = static_cast<std::uint8_t>((f.ecc_bits == 48 ? 24 : f.ecc_bits) / 2);
  out[273] = f.ecc_bits;
  out[274] = f.byte274;
  out[275] = f.speed_by_scr;
  out[276] = f.cell_type;
  out[277] = f.speed_by_planes;
  out[278] = static_cast<std::uint8_t>(f.group_page[2]);
  out[279] = static_cast<std::uint8_t>(f.group_page[0]);
  put_be(out, 280, 2, f.group_page[1]);
  put_bytes(out, 282, f.test_page_map);
  out[350] = f.mode_flag ? 1 : 0;
  put_bytes(out, 512, f.read_retry_control);
  put_bytes(out, 516, f.read_retry_table);
  return out;
}

std::vector<std::uint8_t> build_system_entry_page(const RecordSector& record, const SystemEntryImages& images,
                                                  std::uint32_t page_kib) {
  if (page_kib == 0) throw CError(L"Record page of no size.");
  // The number of whole pages that hold 7 sectors, rounded up: page_kib 4 gives (7 + 3) / 4 = 2
  // pages, and 16 gives 1. The check above keeps this from dividing by zero.
  const std::size_t pages = (kEntrySectors + page_kib - 1) / page_kib;
  std::vector<std::uint8_t> page(pages * page_kib * kRecordSectorBytes, 0xFF);
  const auto sector = [&](std::size_t k) { return std::span(page).subspan(k * kRecordSectorBytes, kRecordSectorBytes); };
  put_bytes(sector(0), 0, record);
  put_bytes(sector(1), 0, images.switch_status);
  put_bytes(sector(2), 0, images.ext_csd);
  put_bytes(sector(3), 0, images.system_status);
  put_bytes(sector(4), 0, images.sd_status);
  // Sector 6 starts with the open step's block: 0xFF, then zeros.
  fill_bytes(sector(6), 0, 512, 0);
  sector(6)[0] = 0xFF;
  return page;
}

}  // namespace plessa
