#pragma once
// The Sub System Root record (1 KiB): the card registers the controller
// answers with, where every system record lives, the table counts and the
// LUT zones. The firmware checks its version (byte 0) and its end mark
// (0x5A in the last byte) before it trusts the rest.

#include <cstdint>
#include <vector>

#include "cardsdk/cardsys/record_bytes.h"
#include "cardsdk/cardsys/record_zone.h"
#include "cardsdk/cardsys/root_registers.h"
#include "cardsdk/cardsys/system_block.h"

namespace plessa {

inline constexpr std::uint8_t kSubSystemRootEndMark = 0x5A;
inline constexpr std::size_t kSubSystemRootZoneEntries = 934;
inline constexpr std::size_t kMaxRecordZones = 8;

// `block_kib` is the logical block size in KiB. No zone, or more than eight
// (their entries would run into the zone count), is CError 0x2000009.
RecordSector build_sub_system_root(const RootRegisters& registers, const CSystemBlock& layout,
                                   const std::vector<RecordZone>& zones, std::uint32_t block_kib);

}  // namespace plessa
