#pragma once
// The flash ID record the controller answers and the texts made from it.

#include <array>
#include <cstdint>
#include <string>

#include "cardsdk/flash/chip_position.h"
#include "cardsdk/io/producer_cmd.h"

namespace plessa {

inline constexpr std::size_t kFlashIdBytes = 6;
using RawFlashId = std::array<std::uint8_t, kFlashIdBytes>;
using RawFlashIds = std::array<RawFlashId, kChipPositions>;

// The four 6-byte IDs at the front of the 29-byte record, positions 0-3.
RawFlashIds split_flash_id_record(const FlashIdRecord& record);

// A chip sits at a position when its maker code is a known flash maker and
// neither ID byte 3 nor 4 is 0xFF.
bool is_known_flash_maker(std::uint8_t maker_code);
bool is_chip_present(const RawFlashId& id);

// "ec d7 98 ca 54 ff": the part's key in the flash settings files.
std::wstring part_id_text(const RawFlashId& id);

// `indent` spaces, " Flash ID = ", then per position "<i> - xx xx xx xx xx xx
// \r\n", positions after the first led by `indent` + 12 spaces.
std::wstring flash_id_text(const RawFlashIds& ids, std::size_t indent);

// The maker's index in the card system records: 140 for no chip, 13 for a
// maker not listed.
unsigned maker_index(std::uint8_t maker_code, bool present);

}  // namespace plessa
