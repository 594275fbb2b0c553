#include "cardsdk/settings/settings_text.h"

#include <filesystem>
#include <fstream>
#include <vector>

#include "cardsdk/base/error.h"
#include "cardsdk/settings/scramble.h"
#include "platform/codepage.h"
#include "platform/paths.h"

namespace plessa {

namespace {

constexpr std::size_t kByteOrderMarkSize = 2;
constexpr wchar_t kReplacementCharacter = 0xFFFD;

bool is_high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Joins the surrogate pairs of text whose elements are still UTF-16 units
// (where wchar_t is UTF-16 itself, as on Windows, a pair stays two units);
// a surrogate without its partner becomes U+FFFD.
void join_surrogates(std::wstring& text) {
  std::size_t out = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto unit = static_cast<char16_t>(text[i]);
    if (is_high_surrogate(unit) && i + 1 < text.size() && is_low_surrogate(static_cast<char16_t>(text[i + 1]))) {
      const auto low = static_cast<char32_t>(text[i + 1]);
      if constexpr (sizeof(wchar_t) == 2) {
        text[out++] = text[i];
        text[out++] = text[i + 1];
      } else {
        text[out++] = static_cast<wchar_t>(0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (low - 0xDC00));
      }
      ++i;
    } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
      text[out++] = kReplacementCharacter;
    } else {
      text[out++] = text[i];
    }
  }
  text.resize(out);
}

// Settings files are a few KiB of text. Anything far larger is not one, and
// reading it whole could exhaust memory (an allocation failure must not leave
// the library as anything but its own error).
constexpr std::uintmax_t kLargestSettingsFile = 16u << 20;

[[noreturn]] void fail_with_path(const wchar_t* what, const std::wstring& path) {
  throw CError(std::wstring(what) + path + L".");
}

}  // namespace

std::wstring decode_settings_bytes(std::span<const std::uint8_t> bytes, std::optional<std::uint32_t> seed) {
  if (bytes.size() <= 3) return {};
  const std::span<const std::uint8_t> body = bytes.subspan(kByteOrderMarkSize);
  const std::size_t count = body.size() / 2;
  // One pass: load each unit, unscramble it, store it; surrogate pairs are
  // joined afterwards, only in the rare text that has any.
  std::wstring text(count, L'\0');
  wchar_t* out = text.data();
  const std::uint8_t* in = body.data();
  bool any_surrogate = false;
  const auto store = [&](auto&& transform) {
    for (std::size_t i = 0; i < count; ++i, in += 2) {
      const char16_t unit = transform(static_cast<char16_t>(in[0] | in[1] << 8));
      any_surrogate |= (unit & 0xF800) == 0xD800;
      out[i] = static_cast<wchar_t>(unit);
    }
  };
  if (seed) {
    SettingsScrambler scrambler(*seed);
    store([&scrambler](char16_t unit) { return scrambler.apply(unit); });
  } else {
    store([](char16_t unit) { return unit; });
  }
  if (any_surrogate) join_surrogates(text);
  return text;
}

std::wstring read_settings_text(const std::wstring& path, std::optional<std::uint32_t> seed) {
  const std::filesystem::path file = platform::resolve_path(platform::wide_to_utf8(path));
  std::ifstream stream(file, std::ios::binary);
  if (!stream) throw COpenFileError(path);
  std::error_code size_error;
  const auto size = std::filesystem::file_size(file, size_error);
  if (size_error) fail_with_path(L"[Error] : Cannot get file size, ", path);
  if (size > kLargestSettingsFile) fail_with_path(L"[Error] : Cannot read file, ", path);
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
