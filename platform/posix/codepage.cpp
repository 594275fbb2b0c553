#include "platform/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>

namespace platform {
namespace {

// Code page 936 as iconv names it. glibc's "CP936" is the Windows flavour
// (0x80 is the euro sign), which is what the configuration files were
// written with.
constexpr const char* kGbkName = "CP936";
// The wide form of the host: one UCS-4 code point per wchar_t, host order.
constexpr const char* kWideName = "WCHAR_T";

constexpr wchar_t kReplacementCharacter = 0xFFFD;
constexpr char kGbkReplacement = '?';

class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(::iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) ::iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }
  void reset() const { ::iconv(cd_, nullptr, nullptr, nullptr, nullptr); }

 private:
  iconv_t cd_;
};

bool is_ascii(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

bool is_ascii(std::wstring_view text) {
  for (const wchar_t c : text)
    if (static_cast<std::uint32_t>(c) >= 0x80) return false;
  return true;
}

// Each thread keeps its own descriptors: an iconv descriptor carries state and
// must not be shared between threads.
const Converter& gbk_decoder() {
  thread_local Converter converter(kWideName, kGbkName);
  return converter;
}

const Converter& gbk_encoder() {
  thread_local Converter converter(kGbkName, kWideName);
  return converter;
}

}  // namespace

std::wstring gbk_to_wide(std::string_view gbk) {
  if (is_ascii(gbk)) return std::wstring(gbk.begin(), gbk.end());
  std::wstring out;
  const Converter& converter = gbk_decoder();
  if (!converter.ok()) {
    for (const char c : gbk)
      out.push_back(static_cast<unsigned char>(c) < 0x80 ? static_cast<wchar_t>(c) : kReplacementCharacter);
    return out;
  }
  converter.reset();
  out.resize(gbk.size());  // never more code points than bytes
  char* in = const_cast<char*>(gbk.data());
  std::size_t in_left = gbk.size();
  char* dest = reinterpret_cast<char*>(out.data());
  std::size_t dest_left = out.size() * sizeof(wchar_t);
  while (in_left > 0) {
    if (::iconv(converter.get(), &in, &in_left, &dest, &dest_left) != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) break;  // cannot happen: the output holds one wchar_t per byte
    // An invalid or truncated sequence: replace its first byte and go on.
    *reinterpret_cast<wchar_t*>(dest) = kReplacementCharacter;
    dest += sizeof(wchar_t);
    dest_left -= sizeof(wchar_t);
    ++in;
    --in_left;
    converter.reset();
  }
  out.resize(out.size() - dest_left / sizeof(wchar_t));
  return out;
}

std::string wide_to_gbk(std::wstring_view wide) {
  if (is_ascii(wide)) return std::string(wide.begin(), wide.end());
  std::string out;
  const Converter& converter = gbk_encoder();
  if (!converter.ok()) {
    for (const wchar_t c : wide)
      out.push_back(static_cast<std::uint32_t>(c) < 0x80 ? static_cast<char>(c) : kGbkReplacement);
    return out;
  }
  converter.reset();
  out.resize(wide.size() * 2);  // at most two bytes per character
  char* in = reinterpret_cast<char*>(const_cast<wchar_t*>(wide.data()));
  std::size_t in_left = wide.size() * sizeof(wchar_t);
  char* dest = out.data();
  std::size_t dest_left = out.size();
  while (in_left > 0) {
    if (::iconv(converter.get(), &in, &in_left, &dest, &dest_left) != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) break;
    // A character GBK cannot represent (or not a character at all).
    *dest++ = kGbkReplacement;
    --dest_left;
    in += sizeof(wchar_t);
    in_left -= sizeof(wchar_t);
    converter.reset();
  }
  out.resize(out.size() - dest_left);
  return out;
}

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
      length = 2, code = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, code = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, code = lead & 0x07, minimum = 0x10000;
    }
    std::size_t taken = 1;
    while (length > 0 && taken < length && is_continuation(i + taken)) {
      code = (code << 6) | (byte(i + taken) & 0x3F);
      ++taken;
    }
    const bool valid = length > 0 && taken == length && code >= minimum && code <= 0x10FFFF &&
                       !(code >= 0xD800 && code <= 0xDFFF);
    if (valid) {
      out.push_back(static_cast<wchar_t>(code));
      i += length;
    } else {
      // One replacement per malformed byte run: skip the lead byte and the
      // continuation bytes it claimed.
      out.push_back(kReplacementCharacter);
      i += taken;
    }
  }
  return out;
}

std::string wide_to_utf8(std::wstring_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (const wchar_t c : wide) {
    std::uint32_t code = static_cast<std::uint32_t>(c);
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = kReplacementCharacter;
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
  if (is_ascii(gbk)) return std::string(gbk);
  return wide_to_utf8(gbk_to_wide(gbk));
}

std::string utf8_to_gbk(std::string_view utf8) {
  if (is_ascii(utf8)) return std::string(utf8);
  return wide_to_gbk(utf8_to_wide(utf8));
}

}  // namespace platform
