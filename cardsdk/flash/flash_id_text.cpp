/*
 * Splits the controller's flash ID record into one six-byte ID per chip position and turns IDs
 * into text: a space-separated hex key for one part, and a listing of all positions. A position
 * counts as holding a chip when its first ID byte is in a fixed list of maker codes and two later
 * bytes do not read 0xFF. maker_index maps a maker code to an index and gives a separate value for
 * an absent chip.
 */
#include "cardsdk/flash/flash_id_text.h"

#include <algorithm>
#include <cwchar>

namespace plessa {

namespace {

constexpr std::array<std::uint8_t, 13> kFlashMakers{0x01, 0x07, 0x20, 0x2C, 0x45, 0x4A, 0x89,
                                                    0x92, 0x98, 0xAD, 0xC1, 0xC8, 0xEC};

// Two lowercase hex digits plus the terminating null fill the three-character buffer, so 0x0A
// gives "0a".
std::wstring hex_byte(std::uint8_t value) {
  wchar_t text[3];
  std::swprintf(text, 3, L"%02x", value);
  return text;
}

}  // namespace

RawFlashIds split_flash_id_record(const FlashIdRecord& record) {
  RawFlashIds ids{};
  for (std::size_t chip = 0; chip < kChipPositions; ++chip) {
    // The ID of position n starts at record byte n * kFlashIdBytes, so position 1 takes bytes
    // 6-11.
    std::copy_n(record.begin() + static_cast<std::ptrdiff_t>(chip * kFlashIdBytes), kFlashIdBytes, ids[chip].begin());
  }
  return ids;
}

bool is_known_flash_maker(std::uint8_t maker_code) {
  return std::find(kFlashMakers.begin(), kFlashMakers.end(), maker_code) != kFlashMakers.end();
}

bool is_chip_present(const RawFlashId& id) { return is_known_flash_maker(id[0]) && id[3] != 0xFF && id[4] != 0xFF; }

std::wstring part_id_text(const RawFlashId& id) {
  std::wstring text;
  for (std::size_t i = 0; i < id.size(); ++i) {
    if (i > 0) text += L' ';
    text += hex_byte(id[i]);
  }
  return text;
}

std::wstring flash_id_text(const RawFlashIds& ids, std::size_t indent) {
  std::wstring text(indent, L' ');
  text += L" Flash ID = ";
  for (std::size_t chip = 0; chip < ids.size(); ++chip) {
    // Continuation lines are indented by indent + 12 spaces, the length of " Flash ID = ", so
    // their position numbers line up under the first one.
    if (chip > 0) text.append(indent + 12, L' ');
    text += std::to_wstring(chip) + L" - ";
    for (const std::uint8_t byte : ids[chip]) text += hex_byte(byte) + L' ';
    text += L"\r\n";
  }
  return text;
}

unsigned maker_index(std::uint8_t maker_code, bool present) {
  if (!present) return 140;
  switch (maker_code) {
    case 0x01: return 0;
    case 0x04:
    case 0x4A: return 1;
    case 0x07: return 2;
    case 0x20: return 3;
    case 0x2C: return 4;
    case 0x45: return 5;
    case 0x7F: return 6;
    case 0x89: return 7;
    case 0x8F: return 8;
    case 0x98: return 9;
    case 0xAD: return 10;
    case 0xC1: return 11;
    case 0xEC: return 12;
    default: return 13;
  }
}

}  // namespace plessa
