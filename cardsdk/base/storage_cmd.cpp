/*
 * Turns failed sector transfers into CError -1 with a message naming the verb, sector count and
 * start address. The or-throw helpers call the CStorageCmd once and throw only when it returns
 * false.
 */
#include "cardsdk/base/storage_cmd.h"

#include <cwchar>
#include <iterator>
#include <string>

#include "cardsdk/base/error.h"

namespace plessa {

namespace {

// Composed afresh each time, so a second failure never carries the first one's text.
std::wstring transfer_text(const wchar_t* verb, std::uint32_t lba, std::uint32_t count) {
  // 96 wide characters hold the fixed text with "write", a ten-digit count and eight hex digits.
  wchar_t text[96];
  std::swprintf(text, std::size(text), L"[Error] : Cannot %ls %u sectors at address = 0x%08x.", verb,
                static_cast<unsigned>(count), static_cast<unsigned>(lba));
  return text;
}

}  // namespace

void throw_read_failure(std::uint32_t lba, std::uint32_t count) { throw CError(transfer_text(L"read", lba, count)); }

void throw_write_failure(std::uint32_t lba, std::uint32_t count) {
  throw CError(transfer_text(L"write", lba, count));
}

void read_sectors_or_throw(CStorageCmd& disk, std::uint32_t lba, std::uint32_t count, std::uint8_t* buffer) {
  // E.g. a false read of 8 sectors at 0x1000 throws "[Error] : Cannot read 8 sectors at address =
  // 0x00001000.".
  if (!disk.read_sectors(lba, count, buffer)) throw_read_failure(lba, count);
}

void write_sectors_or_throw(CStorageCmd& disk, std::uint32_t lba, std::uint32_t count,
                            const std::uint8_t* buffer) {
  if (!disk.write_sectors(lba, count, buffer)) throw_write_failure(lba, count);
}

}  // namespace plessa
