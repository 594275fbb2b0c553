#pragma once
// The one exception family of the card SDK. Every failure inside the library
// is thrown by value as a CError (or a subclass that composes its own
// message); only the exported functions catch it and record it in the
// device's slot. Texts are wide (UTF-16 on the original platform, wchar_t
// here) and converted to the narrow code page only when handed out.

#include <cstdint>
#include <string>
#include <vector>

#include "cardsdk/base/error_codes.h"

namespace plessa {

class CError {
 public:
  CError(int code, std::wstring message);
  // A message-only error carries the generic code -1.
  explicit CError(std::wstring message);
  explicit CError(const wchar_t* message);
  // A code alone: the message stays empty until a subclass composes it.
  explicit CError(int code);
  virtual ~CError() = default;

  CError(const CError&) = default;
  CError& operator=(const CError&) = default;
  CError(CError&&) noexcept = default;
  CError& operator=(CError&&) noexcept = default;

  int code() const noexcept { return code_; }
  const std::wstring& message() const noexcept { return message_; }

 protected:
  void set_message(std::wstring message) { message_ = std::move(message); }

 private:
  int code_;
  std::wstring message_;
};

// A settings file failure: "[Ini File Error] " + path + the raiser's detail
// (for instance "\n : Can't find [Flash].").
class CIniFileError : public CError {
 public:
  CIniFileError(int code, std::wstring path, const std::wstring& detail);
  const std::wstring& path() const noexcept { return path_; }

 private:
  std::wstring path_;
};

// A file that cannot be opened: 0x6000000 "[Error] : Cann't open file, <name>.".
class COpenFileError : public CError {
 public:
  explicit COpenFileError(std::wstring file_name);
  const std::wstring& file_name() const noexcept { return file_name_; }

 private:
  std::wstring file_name_;
};

// A written page pattern that reads back different: 0x5000007
// "[Write Flash] : Pattern compare fail, Chip = <dec>, Block = <4 hex>.".
class CWriteFlashError : public CError {
 public:
  CWriteFlashError(unsigned chip, unsigned block);
  unsigned chip() const noexcept { return chip_; }
  unsigned block() const noexcept { return block_; }

 private:
  unsigned chip_;
  unsigned block_;
};

// A verified sector that differs from what was written. The code and message
// are the formatter's (0x80000001 "[Error] : Invalid file system."); the
// sector and both contents are kept for diagnosis.
class CMemCmpError : public CError {
 public:
  CMemCmpError(std::uint64_t sector, std::vector<std::uint8_t> expected, std::vector<std::uint8_t> actual);
  CMemCmpError(int code, std::wstring message, std::uint64_t sector, std::vector<std::uint8_t> expected,
               std::vector<std::uint8_t> actual);
  std::uint64_t sector() const noexcept { return sector_; }
  const std::vector<std::uint8_t>& expected() const noexcept { return expected_; }
  const std::vector<std::uint8_t>& actual() const noexcept { return actual_; }

 private:
  std::uint64_t sector_;
  std::vector<std::uint8_t> expected_;
  std::vector<std::uint8_t> actual_;
};

}  // namespace plessa
