/*
 * Fills the 1 KiB Sub System Root record at fixed byte offsets: registers first, then three-byte
 * block addresses for each system role, big-endian counts, the two ext UDZ settings, ten-byte zone
 * entries from 934 and a closing entry marking where the user area ends. The zone count and the
 * end mark take the last two bytes. Every block address comes from an already built CSystemBlock;
 * nothing here takes blocks.
 */
#include "cardsdk/cardsys/sub_system_root_record.h"

#include "cardsdk/base/error.h"
#include "cardsdk/base/error_codes.h"

namespace plessa {
namespace {

constexpr std::uint8_t kFirstZoneFlag = 0x80;

void put_addresses(RecordSector& out, std::size_t offset, std::span<const CChipAndBlock> addresses) {
  // Addresses are three bytes each, so the i-th lands at offset + 3i; the two Sub System Root
  // copies fill 75 to 80.
  for (std::size_t i = 0; i < addresses.size(); ++i) put_address(out, offset + 3 * i, addresses[i]);
}

void put_registers(RecordSector& out, const RootRegisters& r) {
  out[0] = r.version;
  put_bytes(out, 1, r.sd_csd);
  put_bytes(out, 17, r.sd_scr);
  put_bytes(out, 25, r.mmc_csd);
  put_bytes(out, 41, r.mmc_cid);
  out[57] = r.writable_once_flag;
  out[58] = r.password_count;
  put_bytes(out, 59, r.password);
}

void put_block_roles(RecordSector& out, const CSystemBlock& layout) {
  put_addresses(out, 75, layout.sub_system_root());
  put_addresses(out, 81, layout.secure_system());
  put_addresses(out, 87, layout.wp_info());
  // Only the first two LUT Root copies go here; all eight go at 371.
  put_addresses(out, 93, std::span(layout.lut_root()).first(2));
  // Each random table row is eight addresses, 24 bytes, so table t starts at 99 + 24t and the
  // eight rows end just before the sequential tables at 291.
  for (std::size_t t = 0; t < layout.random_write_tables().size(); ++t)
    put_addresses(out, 99 + 24 * t, layout.random_write_tables()[t]);
  // Twenty addresses fill 291 to 350, leaving 351 to 353 for the image.
  put_addresses(out, 291, layout.seq_write_tables());
  put_address(out, 351, layout.image());
}

void put_counts(RecordSector& out, const CSystemBlock& layout, std::uint32_t block_kib) {
  const LayoutBudget& budget = layout.budget();
  // File-system size in 512-byte sectors, two per KiB, low 16 bits only: 3 blocks of 4096 KiB give
  // 24576.
  put_be(out, 354, 2, (budget.file_system_blocks * block_kib * 2) & 0xFFFF);
  put_be(out, 356, 2, budget.random_tank);
  put_be(out, 358, 2, budget.seq_tank);
  put_be(out, 360, 2, layout.lut_count());
  put_be(out, 362, 1, budget.random_tables);
  put_be(out, 363, 4, budget.protected_blocks);
  put_be(out, 367, 4, budget.data_blocks);
  // All eight LUT Root slots, 371 to 394.
  put_addresses(out, 371, layout.lut_root());
  put_be(out, 395, 4, 0xFFFFFFFF);
  put_be(out, 399, 4, 0xFFFFFFFF);
  put_be(out, 403, 4, 0);
}

void put_ext_udz(RecordSector& out, const std::array<CExtUDZSetting, 2>& settings) {
  for (std::size_t i = 0; i < settings.size(); ++i) {
    // Five bytes per setting at 924 and 929, ending at 933 just before the zone entries.
    const std::size_t at = 924 + 5 * i;
    put_be(out, at, 2, settings[i].size_sectors);
    out[at + 2] = settings[i].flags;
    out[at + 3] = settings[i].flags2;
    out[at + 4] = static_cast<std::uint8_t>(settings[i].unit_count);
  }
}

void put_zone(RecordSector& out, std::size_t at, const RecordZone& zone, bool first, std::uint32_t block_kib) {
  // The high bit marks the first zone; the low bits carry the type.
  out[at] = static_cast<std::uint8_t>(zone.type | (first ? kFirstZoneFlag : 0));
  put_be(out, at + 1, 3, zone.first_block);
  put_be(out, at + 4, 4, zone.first_sector(block_kib));
  // Both chips share one byte, the second chip in the high nibble and the first in the low.
  out[at + 8] = static_cast<std::uint8_t>((zone.second_chip << 4) | (zone.first_chip & 0x0F));
  out[at + 9] = 0xFF;
}

// The entry after the last zone tells where the user area ends. Its end
// sector is the last zone's sectors per block times its end block; that is
// 2b sectors per block in every zone, which also holds when the only zone
// starts at block 0 (where dividing its first sector by its first block
// would not).
void put_closing_zone(RecordSector& out, std::size_t at, const RecordZone& last, std::uint32_t unit_count,
                      std::uint32_t block_kib) {
  const std::uint32_t end_block = last.first_block + last.block_count;
  const std::uint32_t sectors_per_block = block_kib * 2;
  out[at] = 0;
  // End block in units, low 16 bits: end block 3000 with 8 per unit gives 375; a unit count of
  // zero writes 0 instead of dividing.
  put_be(out, at + 1, 2, unit_count ? (end_block / unit_count) & 0xFFFF : 0);
  out[at + 3] = 0;
  // With 4096 KiB blocks, 8192 sectors per block times end block 3000 gives 24576000.
  put_be(out, at + 4, 4, sectors_per_block * end_block);
}

}  // namespace

RecordSector build_sub_system_root(const RootRegisters& registers, const CSystemBlock& layout,
                                   const std::vector<RecordZone>& zones, std::uint32_t block_kib) {
  if (zones.empty() || zones.size() > kMaxRecordZones)
    throw CError(error_code::no_lut_zone, L"[Error] : Cann't create LUT zone.");
  RecordSector out = blank_record_sector();
  put_registers(out, registers);
  put_block_roles(out, layout);
  put_counts(out, layout, block_kib);
  put_ext_udz(out, layout.ext_udz());
  // Zone i sits at 934 + 10i; eight zones reach 1013 and the closing entry 1021, just below the
  // zone count at 1022.
  for (std::size_t i = 0; i < zones.size(); ++i)
    put_zone(out, kSubSystemRootZoneEntries + 10 * i, zones[i], i == 0, block_kib);
  // The closing entry takes its unit count from the second ext UDZ setting.
  put_closing_zone(out, kSubSystemRootZoneEntries + 10 * zones.size(), zones.back(), layout.ext_udz()[1].unit_count,
                   block_kib);
  out[1022] = static_cast<std::uint8_t>(zones.size());
  out[1023] = kSubSystemRootEndMark;
  return out;
}

}  // namespace plessa
