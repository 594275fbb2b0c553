#pragma once
// What a Kavix controller does at power-up with the card system in its
// NAND, before it answers the host as an SD card:
//   1. find the System Entry: page 0 of a good block starting with the
//      marker "tRamBoxQ5=" (chip positions in order, blocks upward);
//   2. check the SD CID it carries (CRC7 in byte 15);
//   3. read the Sub System Root it names: version 2, end mark 0x5A in its
//      last byte, a CSD whose capacity it will present, 1-8 zones that cover
//      the declared user data blocks;
//   4. read the LUT Roots and LUTs: every declared logical block must map,
//      through its zone's chips, to a distinct good block that no system
//      record uses (a two-chip zone takes as many blocks in a row from one
//      chip as the first extended user data zone setting counts per chip:
//      one on a single-plane card, a block of each plane programmed
//      together on a multi-plane one);
//   5. run bank 0 of the first Bank Code block, read from the pages of the
//      System Entry's firmware page map (bytes 282-345; packed banks of a
//      controller without the extended query fill the block from page 0
//      instead, as the host writes them): the firmware
//      placeholder of its model and of the variant the System Entry names
//      (see kavix_card_firmware.h).
// Records are read from the first 1 KiB of page 0 of their block (the LUT
// Root pages and LUTs likewise), high byte first. The result is "ok" or the
// first reason the boot stopped; a NAND with no System Entry holds no card
// system. Reading never goes past a record or a chip.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sim/nand_flash.h"

namespace qvsim {

inline constexpr std::string_view kavix_no_card_system = "no card system";
inline constexpr std::string_view kavix_boot_ok = "ok";

struct KavixBootZone {
  std::uint8_t type = 1;
  std::uint32_t first_block = 0;
  std::uint32_t blocks = 0;
  std::uint8_t first_chip = 0;
  std::uint8_t second_chip = 0xFF;
};

struct KavixPhysicalBlock {
  std::uint8_t chip = 0;
  std::uint16_t block = 0;
  friend auto operator<=>(const KavixPhysicalBlock&, const KavixPhysicalBlock&) = default;
};

struct KavixBootResult {
  std::string result{kavix_no_card_system};
  std::uint64_t capacity_bytes = 0;  // what the CSD presents
  std::uint32_t sectors_per_block = 0;
  std::vector<KavixBootZone> zones;
  std::vector<KavixPhysicalBlock> logical_blocks;  // the LUTs, in logical order

  bool ok() const { return result == kavix_boot_ok; }
  std::uint64_t user_sectors() const { return ok() ? capacity_bytes / 512 : 0; }
};

using KavixNand = std::array<std::shared_ptr<NandFlash>, 4>;

// `model` is the controller's model text (empty when it has none).
KavixBootResult boot_kavix_card_system(const KavixNand& nand, std::string_view model);

// The capacity in bytes a 16-byte SD CSD (version 1.0 or 2.0) presents; 0
// for another structure.
std::uint64_t sd_csd_capacity(std::span<const std::uint8_t, 16> csd);
// CRC7 of `bytes` as SD registers carry it (x^7 + x^3 + 1, MSB first, 0 initial).
std::uint8_t sd_crc7(std::span<const std::uint8_t> bytes);

}  // namespace qvsim
