#pragma once
// Helpers shared by the card system records: a 1 KiB record sector
// pre-filled with 0xFF, big-endian stores, chip-block addresses and the page
// buffer that repeats a record in every 1 KiB sector of a flash page.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "cardsdk/cardsys/chip_and_block.h"

namespace plessa {

inline constexpr std::size_t kRecordSectorBytes = 1024;
using RecordSector = std::array<std::uint8_t, kRecordSectorBytes>;

// A sector of 0xFF bytes.
RecordSector blank_record_sector() noexcept;

// Stores `value` high byte first in `size` bytes (1-4) at `offset`.
void put_be(std::span<std::uint8_t> out, std::size_t offset, std::size_t size, std::uint32_t value);
void put_address(std::span<std::uint8_t> out, std::size_t offset, const CChipAndBlock& address);
void put_bytes(std::span<std::uint8_t> out, std::size_t offset, std::span<const std::uint8_t> bytes);
void fill_bytes(std::span<std::uint8_t> out, std::size_t offset, std::size_t size, std::uint8_t value);

// One flash page of `page_kib` KiB whose every 1 KiB sector carries the record.
std::vector<std::uint8_t> page_of_record(const RecordSector& record, std::uint32_t page_kib);

}  // namespace plessa
