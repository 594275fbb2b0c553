/*
 * Edits 1 KiB record sectors in place. Every store first passes check_room, which throws CError
 * when the field would run past the span, so a field is either written whole or not at all.
 * page_of_record then repeats a finished sector across a page buffer.
 */
#include "cardsdk/cardsys/record_bytes.h"

#include <algorithm>

#include "cardsdk/base/error.h"

namespace plessa {
namespace {

void check_room(std::span<std::uint8_t> out, std::size_t offset, std::size_t size) {
  // Checking offset first and then comparing size with the room left keeps offset + size from
  // wrapping around: offset 1020 with size 8 in a 1024-byte sector fails because 8 > 4.
  if (offset > out.size() || size > out.size() - offset) throw CError(L"Record field outside its sector.");
}

}  // namespace

RecordSector blank_record_sector() noexcept {
  RecordSector sector;
  sector.fill(0xFF);
  return sector;
}

void put_be(std::span<std::uint8_t> out, std::size_t offset, std::size_t size, std::uint32_t value) {
  check_room(out, offset, size);
  // Byte i takes the value shifted right by 8*(size-1-i): size 3 and value 0x123456 give 12 34 56.
  for (std::size_t i = 0; i < size; ++i)
    out[offset + i] = static_cast<std::uint8_t>(value >> (8 * (size - 1 - i)));
}

void put_address(std::span<std::uint8_t> out, std::size_t offset, const CChipAndBlock& address) {
  put_bytes(out, offset, address.bytes());
}

void put_bytes(std::span<std::uint8_t> out, std::size_t offset, std::span<const std::uint8_t> bytes) {
  check_room(out, offset, bytes.size());
  std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(offset));
}

void fill_bytes(std::span<std::uint8_t> out, std::size_t offset, std::size_t size, std::uint8_t value) {
  check_room(out, offset, size);
  std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(offset), size, value);
}

std::vector<std::uint8_t> page_of_record(const RecordSector& record, std::uint32_t page_kib) {
  // A zero size would return an empty page that carries no copy of the record.
  if (page_kib == 0) throw CError(L"Record page of no size.");
  // page_kib 4 gives 4096 bytes holding four copies of the sector, one every 1024 bytes.
  std::vector<std::uint8_t> page(std::size_t{page_kib} * kRecordSectorBytes);
  for (std::uint32_t k = 0; k < page_kib; ++k)
    std::copy(record.begin(), record.end(), page.begin() + static_cast<std::ptrdiff_t>(k * kRecordSectorBytes));
  return page;
}

}  // namespace plessa
