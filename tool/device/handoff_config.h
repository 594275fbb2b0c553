#pragma once
// What the tool does with the hand-off record beyond its bytes: the default
// values, the check that stage two can work with a record, and the SDRAM size
// a record implies.

#include <cstdint>
#include <optional>

#include "wire/handoff_record.h"

namespace tarnbeck {

// Sets exactly the fields that have a default (bus width 8, 2048-byte pages
// with 64 pages per block, 12 MHz x 28, 4-bank 13/9 SDRAM ...); the others
// (page number, OOB size, plane count, BCH, WP pin, blocks per chip, boot
// flag, reserved bytes) keep their values.
void handoff_defaults(wire::HandOffConfig& record);

// 1 when stage two can work with the record, 0 when not: the external clock
// must be 12-27 MHz, the divider at most 32, the CPU clock a multiple of
// 12 MHz, the two SDRAM flags 0 or 1, and the NAND geometry one of small
// page (512 bytes, at most 16 spare bytes and 32 pages per block) or large
// page (2048 bytes and more, more than 16 spare bytes and at least 64 pages).
int validate_handoff(const wire::HandOffConfig& record);

// SDRAM size in bytes implied by the record's SDRAM fields:
// 2^(row + column) x (2 - bus16) x (banks / 4 + 1) x 4; 64 MiB with the
// defaults. Empty when the result does not fit the context's signed 32-bit
// field (nonsense row and column counts from a broken description file).
std::optional<std::int32_t> sdram_size_of(const wire::HandOffConfig& record);

}  // namespace tarnbeck
