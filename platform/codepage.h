#pragma once
// Text conversions between the encodings the system meets: UTF-8 inside the
// program, GBK (code page 936) in INI, log and report files and in the narrow
// texts of the card SDK, and wide strings (wchar_t, one code point per
// element on Linux) in the card SDK.
//
// Invalid input never fails or crashes: a byte sequence that cannot be
// decoded becomes U+FFFD in UTF-8 or wide output, and a character that GBK
// cannot represent becomes '?' in GBK output.

#include <string>
#include <string_view>

namespace platform {

std::string gbk_to_utf8(std::string_view gbk);
std::string utf8_to_gbk(std::string_view utf8);
std::wstring utf8_to_wide(std::string_view utf8);
std::string wide_to_utf8(std::wstring_view wide);
std::string wide_to_gbk(std::wstring_view wide);
std::wstring gbk_to_wide(std::string_view gbk);

}  // namespace platform
