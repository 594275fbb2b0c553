/*
 * Builds the FAT12/16 and FAT32 partition boot sectors from a parameter set and prints their
 * fields. Both constructors share the jump bytes, the common parameter fields and the extended
 * block. They differ in the block's offset (36 or 64), in which total and FAT-size fields they
 * fill, and in the FAT32 root, FSInfo and backup fields. Desktop style adds an OEM name, a jump
 * target and boot code. data_size reads the figures back from the sector, and fs_info builds the
 * FAT32 FSInfo sector.
 */
#include "cardsdk/fs/partition_boot_sector.h"

#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "cardsdk/fs/boot_code.h"
#include "cardsdk/fs/le_bytes.h"

namespace plessa {
namespace {

using namespace fs_bytes;

// The boot sector's label field always holds this text, whatever the volume's label.
constexpr std::string_view kNoNameLabel = "NO NAME    ";

// Fields shared by both kinds up to the hidden and total sector counts.
void put_common_fields(SectorImage& s, const CHS_Param& p, bool desktop_style) {
  // SD style leaves the 8-byte OEM name blank.
  put_text(s, 3, desktop_style ? "MSDOS5.0" : "        ");
  put16(s, 11, kSectorSize);
  s[13] = static_cast<std::uint8_t>(p.sectors_per_cluster);
  put16(s, 14, p.reserved_sectors);
  // Two FATs, matching the two copies that volume_image writes.
  s[16] = 2;  // FATs
  // The media byte matches the low byte of FAT entry 0 written by first_fat_sector.
  s[21] = 0xF8;
  put16(s, 24, p.sectors_per_track);
  put16(s, 26, p.heads);
  // Hidden sectors are the sectors before the partition.
  put32(s, 28, p.partition_start);
  s[510] = 0x55;
  s[511] = 0xAA;
}

void put_extended_fields(SectorImage& s, std::size_t at, std::uint32_t volume_id, bool desktop_style,
                         std::string_view type) {
  // Offset at+1 stays zero.
  s[at] = desktop_style ? 0x00 : 0x80;  // physical drive number
  s[at + 2] = 0x29;                      // extended boot signature
  put32(s, at + 3, volume_id);
  put_text(s, at + 7, kNoNameLabel);
  put_text(s, at + 18, type);
}

class FieldPrinter {
 public:
  FieldPrinter(std::ostream& out, const SectorImage& s) : out_(out), s_(s) {}
  void bytes(const char* name, std::size_t at, std::size_t n) {
    std::string text;
    char hex[4];
    for (std::size_t i = 0; i < n; ++i) {
      // The first byte is printed without a leading space.
      std::snprintf(hex, sizeof hex, i ? " %02X" : "%02X", s_[at + i]);
      text += hex;
    }
    line(name, text);
  }
  void text(const char* name, std::size_t at, std::size_t n) {
    std::string quoted(1, '"');
    // Prints the raw bytes, non-printable ones included.
    quoted.append(reinterpret_cast<const char*>(s_.data() + at), n).push_back('"');
    line(name, quoted);
  }
  void number(const char* name, std::size_t at, std::size_t n) {
    // Widths 1 and 2 are read as such; any other width is read as 4 bytes.
    const std::uint32_t v = n == 1 ? s_[at] : n == 2 ? get16(s_, at) : get32(s_, at);
    line(name, std::to_string(v));
  }
  void hex32(const char* name, std::size_t at) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(get32(s_, at)));
    line(name, hex);
  }
  void signature() {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%04X", static_cast<unsigned>(get16(s_, 510)));
    line("Signature word", hex);
  }

 private:
  void line(const char* name, const std::string& value) {
    char label[40];
    // Pads the name to 24 columns; the 40-byte buffer truncates longer names.
    std::snprintf(label, sizeof label, "%-24s: ", name);
    out_ << label << value << '\n';
  }
  std::ostream& out_;
  const SectorImage& s_;
};

void print_common_fields(FieldPrinter& f) {
  f.bytes("Jump command", 0, 3);
  f.text("OEM name", 3, 8);
  f.number("Bytes per sector", 11, 2);
  f.number("Sectors per cluster", 13, 1);
  f.number("Reserved sectors", 14, 2);
  f.number("Number of FATs", 16, 1);
  f.number("Root entries", 17, 2);
  f.number("Total sectors (16-bit)", 19, 2);
  f.bytes("Media", 21, 1);
  f.number("Sectors per FAT (16-bit)", 22, 2);
  f.number("Sectors per track", 24, 2);
  f.number("Heads", 26, 2);
  f.number("Hidden sectors", 28, 4);
  f.number("Total sectors (32-bit)", 32, 4);
}

void print_extended_fields(FieldPrinter& f, std::size_t at) {
  f.bytes("Physical drive number", at, 1);
  f.number("Reserved", at + 1, 1);
  f.bytes("Extended boot signature", at + 2, 1);
  f.hex32("Volume ID", at + 3);
  f.text("Volume label", at + 7, 11);
  f.text("File system type", at + 18, 8);
}

}  // namespace

CPartitionBootSector::CPartitionBootSector(const CHS_Param& p, std::uint32_t volume_id, bool desktop_style) {
  auto& s = sector_;
  s[0] = 0xEB;
  // EB 3C 90 jumps to offset 0x3E, where the FAT12/16 boot code starts. SD style's 0x00 jumps to
  // the next instruction.
  s[1] = desktop_style ? 0x3C : 0x00;
  s[2] = 0x90;
  put_common_fields(s, p, desktop_style);
  put16(s, 17, kFat16RootEntries);
  const std::uint32_t total = p.partition_sectors();
  // Only one total field is filled and the other stays zero; data_size reads whichever field is
  // non-zero.
  if (total < 0x10000)
    put16(s, 19, total);
  else
    put32(s, 32, total);
  put16(s, 22, p.sectors_per_fat);
  put_extended_fields(s, 36, volume_id, desktop_style, p.fat_bits == 12 ? "FAT12   " : "FAT16   ");
  if (desktop_style)
    fill_boot_code(std::span(s).subspan(kFat16BootCodeOffset, kFat16BootCodeSize), kFat16BootCodeOffset);
}

void CPartitionBootSector::print(std::ostream& out) const {
  FieldPrinter f(out, sector_);
  print_common_fields(f);
  print_extended_fields(f, 36);
  f.signature();
}

std::uint32_t CPartitionBootSector::data_size() const {
  // Prefers the 16-bit total and falls back to the 32-bit one, mirroring the constructor.
  const std::uint32_t total = get16(sector_, 19) ? get16(sector_, 19) : get32(sector_, 32);
  return total - get16(sector_, 14) - 2 * get16(sector_, 22) - kFat16RootSectors;
}

CPartitionBootSector32::CPartitionBootSector32(const CHS_Param& p, std::uint32_t volume_id, bool desktop_style) {
  auto& s = sector_;
  s[0] = 0xEB;
  // EB 58 90 jumps to offset 0x5A, past the FAT32 fields.
  s[1] = desktop_style ? 0x58 : 0x00;
  s[2] = 0x90;
  put_common_fields(s, p, desktop_style);
  put32(s, 32, p.partition_sectors());
  put32(s, 36, p.sectors_per_fat);
  put32(s, 44, 2);  // root directory cluster
  put16(s, 48, 1);  // FSInfo sector
  put16(s, 50, 6);  // backup boot sector
  put_extended_fields(s, 64, volume_id, desktop_style, "FAT32   ");
  if (desktop_style)
    fill_boot_code(std::span(s).subspan(kFat32BootCodeOffset, kFat32BootCodeSize), kFat32BootCodeOffset);
}

void CPartitionBootSector32::print(std::ostream& out) const {
  FieldPrinter f(out, sector_);
  print_common_fields(f);
  f.number("Sectors per FAT", 36, 4);
  f.bytes("Extended flags", 40, 2);
  f.bytes("File system version", 42, 2);
  f.number("Root cluster", 44, 4);
  f.number("FSInfo sector", 48, 2);
  f.number("Backup boot sector", 50, 2);
  print_extended_fields(f, 64);
  f.signature();
}

std::uint32_t CPartitionBootSector32::data_size() const {
  // FAT32 has no fixed root area to subtract.
  return get32(sector_, 32) - get16(sector_, 14) - 2 * get32(sector_, 36);
}

SectorImage CPartitionBootSector32::fs_info() const {
  SectorImage s{};
  // The signatures sit at bytes 0, 484 and 508. The free-cluster fields at 488 and 492 are left as
  // 0xFFFFFFFF.
  put32(s, 0, 0x41615252);
  put32(s, 484, 0x61417272);
  put32(s, 488, 0xFFFFFFFF);  // free clusters: unknown
  put32(s, 492, 0xFFFFFFFF);  // next free cluster: unknown
  put32(s, 508, 0xAA550000);
  return s;
}

}  // namespace plessa
