#include "cardsdk/io/disk_errors.h"

#include <cwchar>
#include <iterator>

#include "cardsdk/base/error.h"
#include "cardsdk/io/disk_io.h"

namespace plessa {

namespace {

std::wstring transfer_text(const wchar_t* verb, std::uint32_t lba, std::uint32_t count) {
  wchar_t text[96];
  std::swprintf(text, std::size(text), L"[Error] : Cannot %ls %u sectors at address = 0x%08x.", verb, count, lba);
  return text;
}

}  // namespace

void throw_open_failure(const std::wstring& path) { throw CError(L"[Error] : Cannot open USB drive, " + path); }

void throw_read_failure(std::uint32_t lba, std::uint32_t count) { throw CError(transfer_text(L"read", lba, count)); }

void throw_write_failure(std::uint32_t lba, std::uint32_t count) {
  throw CError(transfer_text(L"write", lba, count));
}

bool is_transferable_count(std::uint32_t count) { return count >= 1 && count <= kMaxSectorsPerTransfer; }

}  // namespace plessa
