#pragma once
// The window's texts are UTF-8 inside the tool and UTF-16 at the Windows
// interface (the wide functions show Chinese whatever the ANSI code page).

#include <string>
#include <string_view>

namespace tarnbeck::win32 {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

}  // namespace tarnbeck::win32
