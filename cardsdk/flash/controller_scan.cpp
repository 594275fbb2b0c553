/*
 * Builds a fresh block map for the chosen present chips and has the controller fill it with their
 * bad blocks. The scan path depends only on the reference chip's maker byte. The bad block program
 * is loaded before either scan, and on the command path the mark configuration is sent between
 * that load and the scan.
 */
#include "cardsdk/flash/controller_scan.h"

#include <vector>

#include "cardsdk/flash/bad_block_bitmap.h"
#include "cardsdk/flash/bad_block_mark.h"
#include "cardsdk/flash/bad_block_scan.h"
#include "cardsdk/flash/traits_geometry.h"

namespace plessa {
namespace {

constexpr int kBadBlockProgram = 2;
constexpr std::uint8_t kBitmapMaker = 0x4A;
constexpr const wchar_t* kBitmapProgram = L"VSmBadBl.bin";

void load_bad_block_program(CProducerCmd& channel, bool bitmap) {
  const bool downloaded = bitmap ? channel.LoadVendorFirmware(kBadBlockProgram, kBitmapProgram)
                                 : channel.LoadVendorFirmware(kBadBlockProgram);
  // A fresh program needs the flash description again.
  if (downloaded) channel.WriteParameterSector();
}

}  // namespace

CFlashBlockMap controller_scan(CProducerCmd& channel, const CFlash& flash, const std::wstring& flash_directory,
                               unsigned mask) {
  std::vector<unsigned> chips;
  for (const unsigned chip : present_chips(flash))
    if (mask >> chip & 1) chips.push_back(chip);
  // One bit per chosen chip: present chips 0, 1 and 2 with mask 0b0110 give chips 1 and 2 and
  // scanned 0b0110.
  unsigned scanned = 0;
  for (const unsigned chip : chips) scanned |= 1u << chip;
  CFlashBlockMap map = CFlashBlockMap::shaped(block_geometry_of(flash), chips);
  if (scanned == 0) return map;
  const bool bitmap = flash.reference_maker() == kBitmapMaker;
  load_bad_block_program(channel, bitmap);
  if (!bitmap) send_bad_block_mark_config(channel, flash_directory, flash.flash_id_key());
  if (bitmap)
    scan_bad_block_bitmaps(channel, map, scanned);
  else
    scan_bad_blocks(channel, map, scanned);
  return map;
}

}  // namespace plessa
