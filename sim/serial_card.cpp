/*
 * Copies a serial number's bytes, zero-padded to one 512-byte sector, into a card's serial-number
 * sector.
 */
#include "sim/serial_card.h"

#include <algorithm>
#include <array>

namespace qvsim {

void store_card_serial(SdCard& card, std::string_view number) {
  std::array<std::uint8_t, 512> sector{};
  std::copy_n(number.begin(), std::min(number.size(), sector.size()), sector.begin());
  card.put_sectors(kSerialNumberSector, sector);
}

}  // namespace qvsim
