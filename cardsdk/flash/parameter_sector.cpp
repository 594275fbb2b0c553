// The parameter sector: the flash geometry and timing as the controller's
// vendor programs take them, written to sector 0 after each program load
// that needs it.
#include <bit>

#include "cardsdk/flash/flash.h"
#include "cardsdk/io/maker_protocol.h"

namespace plessa {

namespace {

constexpr std::uint8_t kParameterSectorMark = 1;
constexpr std::uint8_t kCellFlagsBase = 0x44;
constexpr std::uint8_t kSingleLevelCellFlag = 0x10;
constexpr std::uint8_t kSegmentedPageFlag = 0x08;
constexpr std::uint8_t kFixedParameters = 7;
constexpr std::uint8_t kOneChipBus = 0xEA;
constexpr std::uint8_t kSeveralChipsBus = 0xEC;
constexpr std::uint8_t kMakerWithOwnLayout = 0x45;

struct PageBase {
  unsigned pages;
  unsigned code;
};

// Maps pages per block to the base that the geometry code counts rows in. 192 shares 256's code 8,
// and 384 shares 512's code 12; any count not listed, 64 included, takes base 64 and code 0.
PageBase page_base(unsigned pages_per_block) {
  switch (pages_per_block) {
    case 128: return {128, 4};
    case 192:
    case 256: return {256, 8};
    case 384:
    case 512: return {512, 12};
    default: return {64, 0};
  }
}

// Two, four and eight segments per page give 1, 2 and 3; one segment, or any other count, gives 0.
unsigned segment_code(unsigned segments_per_page) {
  switch (segments_per_page) {
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    default: return 0;
  }
}

}  // namespace

// Sums the base code, the row-address term and the segment code. Example: 256 pages, 4096 blocks
// of address space and 4 segments give rows = 1048576 and bit_width(1048575) = 20, which is three
// bytes, so the result is 8 + 2*16 + 2 = 42 (0x2A).
unsigned flash_geometry_code(unsigned pages_per_block, unsigned block_address_space, unsigned segments_per_page) {
  const PageBase base = page_base(pages_per_block);
  // Row address bytes less one, in the high nibble.
  const std::uint64_t rows = std::uint64_t{base.pages} * block_address_space;
  const auto row_bits = static_cast<unsigned>(std::bit_width(rows - 1));
  return base.code + ((row_bits + 7) / 8 - 1) * 16 + segment_code(segments_per_page);
}

unsigned CFlash::geometry_code(std::size_t chip) const {
  // A chip that is not present gives 0 instead of the part's code.
  if (!chip_present(chip)) return 0;
  return flash_geometry_code(pages_per_block(), block_address_space(), segments_per_page());
}

CommandSector CFlash::parameter_sector() const {
  CommandSector sector{};
  const unsigned pages = pages_per_block();
  const unsigned segments = segments_per_page();
  sector[0] = kParameterSectorMark;
  sector[1] = static_cast<std::uint8_t>(geometry_code(static_cast<std::size_t>(reference_chip())));
  put_be16(&sector[2], pages);
  sector[4] = static_cast<std::uint8_t>(segments);
  // Bytes 5-6 hold the segments per block, e.g. 256 pages of 4 segments give 1024.
  put_be16(&sector[5], pages * segments);
  sector[7] = static_cast<std::uint8_t>(kCellFlagsBase | (cell_type() == 1 ? kSingleLevelCellFlag : 0) |
                                        (segments > 1 ? kSegmentedPageFlag : 0));
  sector[8] = kFixedParameters;
  sector[9] = chip_count() < 2 ? kOneChipBus : kSeveralChipsBus;
  // Each timing value is cut to its low 8 bits; byte 13 stays zero.
  sector[10] = static_cast<std::uint8_t>(timing().min_delay);
  sector[11] = static_cast<std::uint8_t>(timing().bus_timing);
  sector[12] = static_cast<std::uint8_t>(timing().bus_timing_2);
  put_be16(&sector[14], ecc_correctable_bits(ecc_class()));
  sector[16] = reference_maker() == kMakerWithOwnLayout ? 1 : 0;
  sector[17] = word(trait::parameter_flag) != 0 ? 1 : 0;
  return sector;
}

}  // namespace plessa
