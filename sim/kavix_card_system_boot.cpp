/*
 * Boots the card system from the NAND. BootReader finds the first good block whose page 0 starts
 * with the System Entry marker, reads the entry, the Sub System Root it points to, the LUT Root
 * pages and the LUTs, then checks the firmware bank. Each failed check throws BootFailure, which
 * run turns into a result that carries only the reason. While booting, the reader collects every
 * block the records give a system role, so a LUT that maps user data onto one fails. The CRC7 and
 * CSD helpers follow the SD specification.
 */
#include "sim/kavix_card_system_boot.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>

#include "sim/kavix_card_firmware.h"

namespace qvsim {
namespace {

// A record is read from page 0 of its block onward, spanning pages when a page is shorter than
// 1024 bytes.
constexpr std::size_t record_bytes = 1024;
constexpr std::string_view entry_marker = "tRamBoxQ5=";
constexpr std::size_t entry_cid = 177;
constexpr std::size_t entry_bank_code = 222;
constexpr std::size_t entry_sub_system_root = 247;
constexpr std::size_t entry_variant = 267;
constexpr std::size_t entry_extended_controller = 137;
constexpr std::uint8_t extended_controller = 119;
constexpr std::size_t entry_bank_mode = 221;
constexpr std::uint8_t packed_banks = 1;
constexpr std::size_t entry_firmware_pages = 282;  // 64-byte page map of the code banks
constexpr std::size_t page_map_bytes = 64;
constexpr std::uint8_t root_version = 2;
constexpr std::uint8_t root_end_mark = 0x5A;
constexpr std::size_t root_zones = 934;
constexpr std::size_t root_ext_udz = 924;  // two settings of 5 bytes: size, flag, second flag, unit count
constexpr std::size_t entry_planes = 269;
constexpr std::size_t max_zones = 8;
constexpr std::size_t lut_entries = 512;
constexpr std::size_t lut_root_entries = 128;
constexpr std::size_t lut_root_blocks = 8;
constexpr std::uint16_t lut_used = 0x8000;

using Record = std::array<std::uint8_t, record_bytes>;

// A three-byte address is the chip followed by a big-endian block; all 0xFF means none.
struct Address {
  std::uint8_t chip = 0xFF;
  std::uint16_t block = 0xFFFF;
  bool none() const { return chip == 0xFF && block == 0xFFFF; }
};

// E.g. bytes 01 02 0A give chip 1, block 0x020A.
Address address_at(const Record& r, std::size_t at) {
  return {r[at], static_cast<std::uint16_t>(r[at + 1] << 8 | r[at + 2])};
}

// Big-endian over size bytes; up to four fit the result.
std::uint32_t be(const Record& r, std::size_t at, std::size_t size) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < size; ++i) value = value << 8 | r[at + i];
  return value;
}

// E.g. chip 1, block 0x20A prints as "1-020a".
std::string text_of(Address a) {
  char text[16];
  std::snprintf(text, sizeof text, "%x-%04x", a.chip, a.block);
  return text;
}

// Stops the boot with the first reason.
struct BootFailure {
  std::string reason;
};

class BootReader {
 public:
  BootReader(const KavixNand& nand, std::string_view model) : nand_(nand), model_(model) {}

  // A failure resets every field so that no partial result escapes. With no System Entry found,
  // the default result is returned without a reason.
  KavixBootResult run() {
    KavixBootResult result;
    const auto entry_at = find_system_entry();
    if (!entry_at) return result;
    try {
      boot(*entry_at, result);
      result.result = kavix_boot_ok;
    } catch (const BootFailure& failure) {
      result = KavixBootResult{};
      result.result = failure.reason;
    }
    return result;
  }

 private:
  const NandFlash* chip(std::uint8_t position) const {
    return position < nand_.size() ? nand_[position].get() : nullptr;
  }

  // The first present chip supplies the geometry for the sector and capacity sums; with no chip,
  // the boot fails.
  const NandFlash& reference() const {
    for (const auto& flash : nand_)
      if (flash) return *flash;
    throw BootFailure{"no flash"};
  }

  // `count` bytes from the start of page `page` of the block onwards, page by page.
  std::optional<std::vector<std::uint8_t>> read_block_bytes(Address a, std::uint32_t page, std::size_t count) const {
    const NandFlash* flash = chip(a.chip);
    if (!flash || a.block >= flash->part().blocks_per_chip) return std::nullopt;
    const NandPart& part = flash->part();
    // Fails when the bytes would run past the block's last page, e.g. 1024 bytes on 512-byte pages
    // from page 0 read pages 0 and 1 and need two pages in the block.
    if (page + (count + part.page_size - 1) / part.page_size > part.pages_per_block) return std::nullopt;
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t at = 0; at < count; at += part.page_size, ++page) {
      const std::size_t n = std::min<std::size_t>(part.page_size, count - at);
      const std::uint64_t global = std::uint64_t{a.block} * part.pages_per_block + page;
      if (!flash->read_page(global, std::span(bytes).subspan(at, n), {})) return std::nullopt;
    }
    return bytes;
  }

  Record read_record(Address a, const std::string& what) const {
    const auto bytes = read_block_bytes(a, 0, record_bytes);
    if (!bytes) throw BootFailure{what + " at " + text_of(a) + " is outside the flash"};
    Record r;
    std::copy(bytes->begin(), bytes->end(), r.begin());
    return r;
  }

  // Searches positions in order, then blocks in order, skipping bad blocks and unreadable pages.
  // Only the marker's length of page 0 is read.
  std::optional<Address> find_system_entry() const {
    for (std::uint8_t position = 0; position < nand_.size(); ++position) {
      const NandFlash* flash = chip(position);
      if (!flash) continue;
      const NandPart& part = flash->part();
      std::array<std::uint8_t, entry_marker.size()> head{};
      for (std::uint32_t block = 0; block < part.blocks_per_chip; ++block) {
        if (flash->is_bad(block)) continue;
        if (!flash->read_page(std::uint64_t{block} * part.pages_per_block, head, {})) continue;
        if (std::equal(head.begin(), head.end(), entry_marker.begin()))
          return Address{position, static_cast<std::uint16_t>(block)};
      }
    }
    return std::nullopt;
  }

  // The order matters. The root's data block count feeds the capacity, zones and LUTs. All roles,
  // including the LUT blocks, must be collected before mapping, so that a LUT entry on a system
  // block is caught. The firmware is checked last.
  void boot(Address entry_block, KavixBootResult& result) {
    const Record entry = read_record(entry_block, "System Entry");
    check_cid(entry);
    roles_.insert(entry_block_key(entry_block));
    const Record root = read_record(address_at(entry, entry_sub_system_root), "Sub System Root");
    check_root(root);
    const std::uint32_t data_blocks = be(root, 367, 4);
    const NandPart& part = reference().part();
    result.sectors_per_block = part.block_bytes() / 512;
    result.capacity_bytes = capacity(root);
    // E.g. 1000 data blocks of 128 KiB allow at most 131072000 bytes of CSD capacity.
    if (result.capacity_bytes > std::uint64_t{data_blocks} * part.block_bytes())
      throw BootFailure{"CSD capacity beyond the " + std::to_string(data_blocks) + " user data blocks"};
    result.zones = zones(root, data_blocks);
    collect_roles(entry, root);
    const auto luts = lut_blocks(root, data_blocks);
    result.logical_blocks = map_logical_blocks(luts, result.zones, chip_runs(entry, root, result.zones), data_blocks);
    check_firmware(entry);
  }

  static KavixPhysicalBlock entry_block_key(Address a) { return {a.chip, a.block}; }

  void check_cid(const Record& entry) const {
    const std::span<const std::uint8_t> cid(entry.data() + entry_cid, 16);
    // The CID's last byte must be the CRC7 of its first 15 bytes, shifted left with the end bit
    // set.
    if (cid[15] != static_cast<std::uint8_t>(sd_crc7(cid.first(15)) << 1 | 1))
      throw BootFailure{"System Entry: the SD CID fails its CRC7"};
  }

  static void check_root(const Record& root) {
    if (root[0] != root_version)
      throw BootFailure{"Sub System Root: version " + std::to_string(root[0]) + ", not 2"};
    if (root[1023] != root_end_mark) throw BootFailure{"Sub System Root: no end mark"};
  }

  static std::uint64_t capacity(const Record& root) {
    std::array<std::uint8_t, 16> csd;
    std::copy_n(root.begin() + 1, csd.size(), csd.begin());
    const std::uint64_t bytes = sd_csd_capacity(csd);
    if (bytes == 0) throw BootFailure{"Sub System Root: the SD CSD presents no capacity"};
    return bytes;
  }

  // Zones must tile 0 to data_blocks in order. Each starts where the previous one ended, and the
  // next zone's start, or data_blocks for the last zone, ends it. E.g. starts 0 and 600 with 1000
  // data blocks give 600 and 400 blocks.
  std::vector<KavixBootZone> zones(const Record& root, std::uint32_t data_blocks) const {
    const std::size_t count = root[1022];
    if (count == 0 || count > max_zones) throw BootFailure{"Sub System Root: " + std::to_string(count) + " zones"};
    std::vector<KavixBootZone> out;
    std::uint32_t next = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t at = root_zones + 10 * i;
      KavixBootZone zone;
      zone.type = root[at] & 0x7F;
      zone.first_block = be(root, at + 1, 3);
      zone.first_chip = root[at + 8] & 0x0F;
      zone.second_chip = root[at + 8] >> 4;
      // A second-chip nibble of 0xF means no second chip.
      if (zone.second_chip == 0x0F) zone.second_chip = 0xFF;
      const std::uint32_t end = i + 1 < count ? be(root, at + 11, 3) : data_blocks;
      if (zone.first_block != next || end < zone.first_block)
        throw BootFailure{"Sub System Root: zone " + std::to_string(i) + " does not follow the one before"};
      zone.blocks = end - zone.first_block;
      // Type 1 needs its first chip and type 2 both chips; any other type fails here.
      const bool chips_ok = chip(zone.first_chip) && (zone.type == 1 || (zone.type == 2 && chip(zone.second_chip)));
      if (!chips_ok) throw BootFailure{"Sub System Root: zone " + std::to_string(i) + " names no chips of this card"};
      next = end;
      out.push_back(zone);
    }
    if (next != data_blocks) throw BootFailure{"Sub System Root: the zones do not cover the user data blocks"};
    return out;
  }

  void add_role(Address a) {
    if (!a.none()) roles_.insert({a.chip, a.block});
  }

  void collect_roles(const Record& entry, const Record& root) {
    for (std::size_t i = 0; i < 8; ++i) add_role(address_at(entry, entry_bank_code + 3 * i));
    // Every three-byte address in this range, plus the one at 351 and the LUT Root blocks, becomes
    // a system role.
    for (std::size_t at = 75; at < 351; at += 3) add_role(address_at(root, at));  // every role's blocks
    add_role(address_at(root, 351));
    for (std::size_t i = 0; i < lut_root_blocks; ++i) add_role(address_at(root, 371 + 3 * i));
  }

  // The blocks of LUT 0 ... LUTCount - 1, from the LUT Root pages.
  std::vector<Address> lut_blocks(const Record& root, std::uint32_t data_blocks) {
    // One LUT covers 512 logical blocks, rounded up, so 1000 data blocks need 2 LUTs.
    const std::uint32_t lut_count = be(root, 360, 2);
    if (lut_count != (data_blocks + lut_entries - 1) / lut_entries)
      throw BootFailure{"Sub System Root: " + std::to_string(lut_count) + " LUTs for " + std::to_string(data_blocks) +
                        " user data blocks"};
    std::vector<Address> list;  // two per LUT
    // Each LUT has two addresses, 128 to a LUT Root page, so 2 LUTs fit one page. Page j is read
    // from slot 2j, and more than four pages fail.
    const std::size_t pages = (2 * std::size_t{lut_count} + lut_root_entries - 1) / lut_root_entries;
    if (2 * pages > lut_root_blocks) throw BootFailure{"Sub System Root: too many LUTs"};
    for (std::size_t j = 0; j < pages; ++j) {
      const Record page = read_record(address_at(root, 371 + 3 * (2 * j)), "LUT Root " + std::to_string(j));
      for (std::size_t i = 0; i < lut_root_entries && list.size() < 2 * std::size_t{lut_count}; ++i)
        list.push_back(address_at(page, 3 * i));
    }
    std::vector<Address> luts;
    for (std::size_t k = 0; k < lut_count; ++k) {
      // Both copies become roles, but only the first copy is read.
      add_role(list[2 * k]);
      add_role(list[2 * k + 1]);
      luts.push_back(list[2 * k]);
    }
    return luts;
  }

  // How many logical blocks in a row a two-chip zone takes from one chip
  // before the other: the blocks the controller programs together. The
  // first extended user data zone setting counts them over zone 0's chips
  // (one per chip on a single-plane card); when the second setting is
  // flagged for interleave programming, the zones after the first take all
  // the planes of a chip in a row.
  static std::vector<std::uint32_t> chip_runs(const Record& entry, const Record& root,
                                              const std::vector<KavixBootZone>& zones) {
    // E.g. a unit count of 4 with zone 0 of type 2 gives runs of 2 blocks on each chip; the run is
    // at least 1.
    const std::uint32_t unit_count = root[root_ext_udz + 4];
    const std::uint32_t first = std::max<std::uint32_t>(1, unit_count / std::max<std::uint32_t>(1, zones.front().type));
    // Reads the second setting's flag; a value of 1 makes the later zones' run the entry's plane
    // count, at least 1.
    const bool interleave = root[root_ext_udz + 5 + 2] == 1;
    const std::uint32_t later = interleave ? std::max<std::uint32_t>(1, entry[entry_planes]) : first;
    std::vector<std::uint32_t> runs(zones.size(), later);
    runs.front() = first;
    return runs;
  }

  // Walks logical blocks in order, loading LUT k at each multiple of 512 and advancing the zone.
  // Entries without the used bit, or on missing or bad blocks, are skipped. Duplicates count once,
  // and fewer distinct good blocks than declared fail.
  std::vector<KavixPhysicalBlock> map_logical_blocks(const std::vector<Address>& luts,
                                                     const std::vector<KavixBootZone>& zones,
                                                     const std::vector<std::uint32_t>& runs,
                                                     std::uint32_t data_blocks) const {
    std::vector<KavixPhysicalBlock> blocks;
    std::set<KavixPhysicalBlock> distinct;
    std::size_t zone = 0;
    Record lut{};
    for (std::uint32_t logical = 0; logical < data_blocks; ++logical) {
      if (logical % lut_entries == 0) lut = read_record(luts[logical / lut_entries], "LUT " + std::to_string(logical / lut_entries));
      while (logical >= zones[zone].first_block + zones[zone].blocks) ++zone;
      const KavixBootZone& z = zones[zone];
      const std::uint32_t offset = logical - z.first_block;
      // A two-chip zone alternates chips every run blocks: with a run of 2, offsets 0-1 fall on
      // the first chip, 2-3 on the second and 4-5 on the first again.
      const std::uint8_t chip_of = (z.type == 2 && (offset / runs[zone]) % 2) ? z.second_chip : z.first_chip;
      const std::uint16_t entry = static_cast<std::uint16_t>(be(lut, 2 * (logical % lut_entries), 2));
      if (!(entry & lut_used)) continue;
      // The low 15 bits give the block; the chip comes from the zone, not the LUT.
      const KavixPhysicalBlock physical{chip_of, static_cast<std::uint16_t>(entry & ~lut_used)};
      if (roles_.count(physical))
        throw BootFailure{"LUT: logical block " + std::to_string(logical) + " uses system block " +
                          text_of({physical.chip, physical.block})};
      const NandFlash* flash = chip(chip_of);
      if (!flash || physical.block >= flash->part().blocks_per_chip || flash->is_bad(physical.block)) continue;
      if (distinct.insert(physical).second) blocks.push_back(physical);
    }
    if (blocks.size() < data_blocks)
      throw BootFailure{"LUT: " + std::to_string(blocks.size()) + " distinct good blocks, " +
                        std::to_string(data_blocks) + " declared"};
    return blocks;
  }

  // Packed code banks of a controller without the extended query fill their
  // block from page 0 like any record; otherwise the banks sit on the pages
  // of the System Entry's firmware page map (bit p = byte p / 8, least
  // significant bit first), in page order.
  std::vector<std::uint32_t> firmware_pages(const Record& entry, const NandPart& part) const {
    // Packed banks on a controller without the extended value read the block's pages in order.
    // Otherwise, the map's set bits choose the pages, and at most 512 pages are considered.
    const bool whole_block =
        entry[entry_bank_mode] == packed_banks && entry[entry_extended_controller] != extended_controller;
    std::vector<std::uint32_t> pages;
    for (std::uint32_t p = 0; p < part.pages_per_block && p < 8 * page_map_bytes; ++p)
      if (whole_block || (entry[entry_firmware_pages + p / 8] >> (p % 8) & 1)) pages.push_back(p);
    return pages;
  }

  void check_firmware(const Record& entry) const {
    if (model_.empty()) throw BootFailure{"Bank Code: the controller has no firmware model"};
    const Address bank = address_at(entry, entry_bank_code);
    const NandFlash* flash = chip(bank.chip);
    if (!flash || bank.block >= flash->part().blocks_per_chip)
      throw BootFailure{"Bank Code at " + text_of(bank) + " is outside the flash"};
    const NandPart& part = flash->part();
    const auto pages = firmware_pages(entry, part);
    // The page count for one 48 KiB bank is rounded up: 24 with 2 KiB pages.
    const std::size_t needed = (card_firmware_bank_bytes + part.page_size - 1) / part.page_size;
    if (pages.size() < needed)
      throw BootFailure{"Bank Code: the firmware page map holds " + std::to_string(pages.size()) + " pages, " +
                        std::to_string(needed) + " needed"};
    std::vector<std::uint8_t> bytes(needed * part.page_size);
    for (std::size_t i = 0; i < needed; ++i)
      flash->read_page(std::uint64_t{bank.block} * part.pages_per_block + pages[i],
                       std::span(bytes).subspan(i * part.page_size, part.page_size), {});
    // The System Entry's variant byte selects the variant the bank text must name.
    if (const std::string problem = card_firmware_problem(bytes, model_, entry[entry_variant]); !problem.empty())
      throw BootFailure{"Bank Code: " + problem};
  }

  const KavixNand& nand_;
  std::string model_;
  std::set<KavixPhysicalBlock> roles_;
};

}  // namespace

std::uint8_t sd_crc7(std::span<const std::uint8_t> bytes) {
  // Uses the polynomial x^7+x^3+1, most significant bit first, starting at zero; the 7-bit result
  // is not shifted.
  std::uint8_t crc = 0;
  for (const std::uint8_t byte : bytes) {
    for (int bit = 7; bit >= 0; --bit) {
      const bool in = ((byte >> bit) & 1) != ((crc >> 6) & 1);
      crc = static_cast<std::uint8_t>((crc << 1) & 0x7F);
      if (in) crc ^= 0x09;
    }
  }
  return crc;
}

std::uint64_t sd_csd_capacity(std::span<const std::uint8_t, 16> csd) {
  // The top two bits give the CSD version. Version 1 gives (C_SIZE+1) <<
  // (C_SIZE_MULT+2+READ_BL_LEN), and version 2 gives (C_SIZE+1) * 512 KiB, e.g. C_SIZE 15159 gives
  // 7948206080 bytes. Other versions give 0.
  switch (csd[0] >> 6) {
    case 0: {
      const unsigned read_bl_len = csd[5] & 0x0F;
      const std::uint32_t c_size = (csd[6] & 0x03u) << 10 | std::uint32_t{csd[7]} << 2 | csd[8] >> 6;
      const unsigned mult = (csd[9] & 0x03u) << 1 | csd[10] >> 7;
      return (std::uint64_t{c_size} + 1) << (mult + 2 + read_bl_len);
    }
    case 1: {
      const std::uint32_t c_size = (csd[7] & 0x3Fu) << 16 | std::uint32_t{csd[8]} << 8 | csd[9];
      return (std::uint64_t{c_size} + 1) * 512 * 1024;
    }
    default: return 0;
  }
}

KavixBootResult boot_kavix_card_system(const KavixNand& nand, std::string_view model) {
  // A fresh reader on each call, so one boot's roles do not carry into the next.
  return BootReader(nand, model).run();
}

}  // namespace qvsim
