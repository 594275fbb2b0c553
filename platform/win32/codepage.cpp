// Windows conversions: code page 936 through MultiByteToWideChar and
// WideCharToMultiByte; wide strings are UTF-16 here, so code points above
// U+FFFF travel as surrogate pairs.

#include <windows.h>

#include <cstdint>

#include "platform/codepage.h"

namespace platform {
namespace {

constexpr UINT kGbk = 936;
constexpr wchar_t kReplacementCharacter = 0xFFFD;
constexpr char kGbkReplacement = '?';

// All-ASCII text is identical in code page 936, UTF-8 and UTF-16, so the converters copy it and
// skip the system calls.
bool is_ascii(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

bool is_ascii(std::wstring_view text) {
  for (const wchar_t c : text)
    if (static_cast<std::uint16_t>(c) >= 0x80) return false;
  return true;
}

// Decodes `bytes` strictly; false when they are not valid code page 936.
bool decode_strict(std::string_view bytes, std::wstring& out) {
  // An empty input appends nothing. The size call would return zero for it, which the check below
  // would take as failure.
  if (bytes.empty()) return true;
  const int size = static_cast<int>(bytes.size());
  // This call only measures. With MB_ERR_INVALID_CHARS it returns zero on any invalid sequence, so
  // a bad input leaves `out` untouched.
  const int needed = ::MultiByteToWideChar(kGbk, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
  if (needed <= 0) return false;
  const std::size_t at = out.size();
  out.resize(at + static_cast<std::size_t>(needed));
  // Decodes after whatever `out` already holds, so the fallback in gbk_to_wide can append one
  // piece at a time.
  return ::MultiByteToWideChar(kGbk, MB_ERR_INVALID_CHARS, bytes.data(), size, out.data() + at, needed) == needed;
}

bool is_gbk_lead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// Writes code points above U+FFFF as a surrogate pair. For U+1F600, 0xF600 splits into 0x3D and
// 0x200, giving 0xD83D 0xDE00.
void append_code_point(std::wstring& out, std::uint32_t code) {
  if (code >= 0x10000) {
    code -= 0x10000;
    out.push_back(static_cast<wchar_t>(0xD800 | (code >> 10)));
    out.push_back(static_cast<wchar_t>(0xDC00 | (code & 0x3FF)));
  } else {
    out.push_back(static_cast<wchar_t>(code));
  }
}

}  // namespace

std::wstring gbk_to_wide(std::string_view gbk) {
  if (is_ascii(gbk)) return std::wstring(gbk.begin(), gbk.end());
  std::wstring out;
  if (decode_strict(gbk, out)) return out;
  // Some sequence is invalid: go character by character, replacing the first
  // byte of each bad sequence and going on after it.
  out.clear();
  std::size_t i = 0;
  while (i < gbk.size()) {
    const auto lead = static_cast<unsigned char>(gbk[i]);
    // A lead byte with a byte after it is tried as a pair. A lead at the very end, or any other
    // byte, is tried alone.
    const std::size_t length = is_gbk_lead(lead) && i + 1 < gbk.size() ? 2 : 1;
    if (decode_strict(gbk.substr(i, length), out)) {
      i += length;
    } else if (length == 2 && decode_strict(gbk.substr(i, 1), out)) {
      i += 1;
    } else {
      out.push_back(kReplacementCharacter);
      i += 1;
    }
  }
  return out;
}

// Code page 936 holds nothing beyond U+FFFF, and a lone surrogate is no
// character: each becomes one '?', as one character that cannot be written.
static std::wstring without_surrogates(std::wstring_view wide) {
  std::wstring out;
  out.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    const auto unit = static_cast<std::uint16_t>(wide[i]);
    if (unit < 0xD800 || unit > 0xDFFF) {
      out.push_back(wide[i]);
      continue;
    }
    // Writes one '?' per well-formed pair or per lone surrogate. The pair's low half is skipped
    // below, while a lone low surrogate gets its own '?'.
    out.push_back(static_cast<wchar_t>(kGbkReplacement));
    const bool paired = unit <= 0xDBFF && i + 1 < wide.size() &&
                        static_cast<std::uint16_t>(wide[i + 1]) >= 0xDC00 &&
                        static_cast<std::uint16_t>(wide[i + 1]) <= 0xDFFF;
    if (paired) ++i;
  }
  return out;
}

std::string wide_to_gbk(std::wstring_view original) {
  if (is_ascii(original)) return std::string(original.begin(), original.end());
  // Input longer than 0x3FFFFFFF units yields an empty string.
  if (original.size() > 0x3FFFFFFF) return {};
  const std::wstring characters = without_surrogates(original);
  const std::wstring_view wide = characters;
  const int size = static_cast<int>(wide.size());
  const DWORD flags = WC_NO_BEST_FIT_CHARS;  // never a look-alike: '?' as on Linux
  const char replacement[] = {kGbkReplacement, '\0'};
  const int needed = ::WideCharToMultiByte(kGbk, flags, wide.data(), size, nullptr, 0, replacement, nullptr);
  // If measuring fails, every unit becomes '?', so the output still has one byte per character.
  if (needed <= 0) return std::string(wide.size(), kGbkReplacement);
  std::string out(static_cast<std::size_t>(needed), '\0');
  ::WideCharToMultiByte(kGbk, flags, wide.data(), size, out.data(), needed, replacement, nullptr);
  return out;
}

// Decodes UTF-8 by hand. Overlong forms, encoded surrogates, values above U+10FFFF and cut-off
// sequences each become one U+FFFD.
std::wstring utf8_to_wide(std::string_view utf8) {
  std::wstring out;
  out.reserve(utf8.size());
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(utf8[i]); };
  const auto is_continuation = [&](std::size_t i) { return i < utf8.size() && (byte(i) & 0xC0) == 0x80; };
  std::size_t i = 0;
  while (i < utf8.size()) {
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    std::uint32_t code = 0;
    std::uint32_t minimum = 0;
    if (lead < 0x80) {
      out.push_back(static_cast<wchar_t>(lead));
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      // 0xC0 and 0xC1 are left out because they could only start overlong two-byte forms.
      length = 2, code = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, code = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, code = lead & 0x07, minimum = 0x10000;
    }
    // A lead outside these ranges (a stray continuation, 0xC0, 0xC1 or 0xF5..0xFF) keeps length 0
    // and is replaced as a single byte.
    std::size_t taken = 1;
    while (length > 0 && taken < length && is_continuation(i + taken)) {
      code = (code << 6) | (byte(i + taken) & 0x3F);
      ++taken;
    }
    // E2 82 AC gives 0x20AC, which is at least 0x800, so it is kept. E0 82 AC gives 0xAC, which is
    // below the minimum, and becomes one U+FFFD covering all three bytes.
    const bool valid = length > 0 && taken == length && code >= minimum && code <= 0x10FFFF &&
                       !(code >= 0xD800 && code <= 0xDFFF);
    if (valid) {
      append_code_point(out, code);
      i += length;
    } else {
      out.push_back(kReplacementCharacter);
      // Skips only the lead and the continuations actually seen, so a cut-off sequence does not
      // swallow the character after it.
      i += taken;
    }
  }
  return out;
}

std::string wide_to_utf8(std::wstring_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    std::uint32_t code = static_cast<std::uint16_t>(wide[i]);
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < wide.size() &&
        static_cast<std::uint16_t>(wide[i + 1]) >= 0xDC00 && static_cast<std::uint16_t>(wide[i + 1]) <= 0xDFFF) {
      // 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which is written below as F0
      // 9F 98 80.
      code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<std::uint16_t>(wide[i + 1]) - 0xDC00);
      ++i;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = kReplacementCharacter;  // an unpaired surrogate
    }
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (code >> 6)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (code >> 12)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (code >> 18)));
      out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  return out;
}

std::string gbk_to_utf8(std::string_view gbk) {
  // Both directions pass through UTF-16, except ASCII, which is copied unchanged.
  if (is_ascii(gbk)) return std::string(gbk);
  return wide_to_utf8(gbk_to_wide(gbk));
}

std::string utf8_to_gbk(std::string_view utf8) {
  if (is_ascii(utf8)) return std::string(utf8);
  return wide_to_gbk(utf8_to_wide(utf8));
}

}  // namespace platform
