/*
 * Builds the CError family. The base holds a code and a wide message; each subclass is made with
 * the code alone, keeps its own detail fields, and composes its message from them in its
 * constructor.
 */
#include "cardsdk/base/error.h"

#include <cwchar>

namespace plessa {

CError::CError(int code, std::wstring message) : code_(code), message_(std::move(message)) {}

CError::CError(std::wstring message) : CError(error_code::generic, std::move(message)) {}

// A null message pointer gives an empty message.
CError::CError(const wchar_t* message) : CError(error_code::generic, std::wstring(message ? message : L"")) {}

CError::CError(int code) : code_(code) {}

CIniFileError::CIniFileError(int code, std::wstring path, const std::wstring& detail)
    : CError(code), path_(std::move(path)) {
  // The detail is appended right after the path, so it brings its own separator, for instance "\n
  // : ...".
  set_message(L"[Ini File Error] " + path_ + detail);
}

COpenFileError::COpenFileError(std::wstring file_name)
    : CError(error_code::open_file), file_name_(std::move(file_name)) {
  set_message(L"[Error] : Cann't open file, " + file_name_ + L".");
}

namespace {

std::wstring block_as_hex4(unsigned block) {
  wchar_t text[16];
  // At least four lower-case hex digits, zero padded: block 26 gives "001a", and block 70000 gives
  // "11170".
  std::swprintf(text, std::size(text), L"%04x", block);
  return text;
}

}  // namespace

CWriteFlashError::CWriteFlashError(unsigned chip, unsigned block)
    : CError(error_code::write_pattern_compare), chip_(chip), block_(block) {
  set_message(L"[Write Flash] : Pattern compare fail, Chip = " + std::to_wstring(chip_) + L", Block = " +
              block_as_hex4(block_) + L".");
}

// Defaults to the formatter's code and message; the sector and both contents are moved into the
// error.
CMemCmpError::CMemCmpError(std::uint64_t sector, std::vector<std::uint8_t> expected, std::vector<std::uint8_t> actual)
    : CMemCmpError(error_code::invalid_file_system, L"[Error] : Invalid file system.", sector, std::move(expected),
                   std::move(actual)) {}

CMemCmpError::CMemCmpError(int code, std::wstring message, std::uint64_t sector, std::vector<std::uint8_t> expected,
                           std::vector<std::uint8_t> actual)
    : CError(code, std::move(message)), sector_(sector), expected_(std::move(expected)), actual_(std::move(actual)) {}

}  // namespace plessa
