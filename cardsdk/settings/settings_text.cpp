#include "cardsdk/settings/settings_text.h"

#include <filesystem>
#include <fstream>
#include <vector>

#include "cardsdk/api/error.h"
#include "cardsdk/settings/scramble.h"
#include "platform/codepage.h"
#include "platform/paths.h"

namespace plessa {

namespace {

constexpr std::size_t kByteOrderMarkSize = 2;
constexpr wchar_t kReplacementCharacter = 0xFFFD;

bool is_high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

std::wstring decode_utf16(std::u16string_view units) {
  std::wstring text;
  text.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t unit = units[i];
    if (is_high_surrogate(unit) && i + 1 < units.size() && is_low_surrogate(units[i + 1])) {
      const char32_t joined = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      text.push_back(static_cast<wchar_t>(joined));
      ++i;
    } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
      text.push_back(kReplacementCharacter);
    } else {
      text.push_back(static_cast<wchar_t>(unit));
    }
  }
  return text;
}

[[noreturn]] void fail_with_path(const wchar_t* what, const std::wstring& path) {
  throw CError(std::wstring(what) + path + L".");
}

}  // namespace

std::wstring decode_settings_bytes(std::span<const std::uint8_t> bytes, std::optional<std::uint32_t> seed) {
  if (bytes.size() <= 3) return {};
  const std::span<const std::uint8_t> body = bytes.subspan(kByteOrderMarkSize);
  std::u16string units(body.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(body[2 * i] | (body[2 * i + 1] << 8));
  }
  if (seed) scramble_units(units, *seed);
  return decode_utf16(units);
}

std::wstring read_settings_text(const std::wstring& path, std::optional<std::uint32_t> seed) {
  const std::filesystem::path file = platform::resolve_path(platform::wide_to_utf8(path));
  std::ifstream stream(file, std::ios::binary);
  if (!stream) throw COpenFileError(path);
  std::error_code size_error;
  const auto size = std::filesystem::file_size(file, size_error);
  if (size_error) fail_with_path(L"[Error] : Cannot get file size, ", path);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  if (!stream.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
    fail_with_path(L"[Error] : Cannot read file, ", path);
  }
  return decode_settings_bytes(bytes, seed);
}

std::string encode_settings_text(std::wstring_view text, std::optional<std::uint32_t> seed) {
  std::u16string units;
  units.reserve(text.size());
  for (const wchar_t character : text) {
    const auto code = static_cast<char32_t>(character);
    if (code >= 0x10000 && code <= 0x10FFFF) {
      units.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
    } else if (code > 0x10FFFF) {
      units.push_back(static_cast<char16_t>(kReplacementCharacter));
    } else {
      units.push_back(static_cast<char16_t>(code));
    }
  }
  if (seed) scramble_units(units, *seed);
  std::string bytes = {'\xFF', '\xFE'};
  bytes.reserve(2 + 2 * units.size());
  for (const char16_t unit : units) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

}  // namespace plessa
