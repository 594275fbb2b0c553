// Windows: the private-profile functions themselves. Sections, keys and
// values cross as GBK bytes, the form the configuration files hold; the file
// name is handed over in the ANSI code page, and when the name cannot be
// written there (Chinese folder names on a station whose code page is not
// 936) as its short 8.3 form, which is always ASCII.

#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/codepage.h"
#include "platform/profile.h"

namespace platform {
namespace {

// Marks "no such key" in a read: the functions give back the default, and
// no configuration value looks like this.
constexpr char kMissing[] = "\x01tarnbeck: no such key\x01";

// Values are lines of a text file; the functions are never asked for more.
constexpr std::size_t kLargestBuffer = 1u << 20;

std::string ansi_name(const std::wstring& wide) {
  if (wide.empty()) return {};
  BOOL lossy = FALSE;
  const int size = static_cast<int>(wide.size());
  const int needed = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), size, nullptr, 0, nullptr,
                                           &lossy);
  if (needed <= 0 || lossy) return {};
  std::string out(static_cast<std::size_t>(needed), '\0');
  ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), size, out.data(), needed, nullptr, nullptr);
  return out;
}

std::wstring short_name(const std::wstring& wide) {
  const DWORD needed = ::GetShortPathNameW(wide.c_str(), nullptr, 0);
  if (needed == 0) return {};
  std::wstring out(needed, L'\0');
  const DWORD length = ::GetShortPathNameW(wide.c_str(), out.data(), needed);
  if (length == 0 || length >= needed) return {};
  out.resize(length);
  return out;
}

// The file's name for the ANSI functions; empty when it has none. A file to
// be written is created first when only its short name can be handed over.
std::string profile_file_name(const std::filesystem::path& file, bool create) {
  const std::wstring wide = std::filesystem::absolute(file).wstring();
  if (std::string name = ansi_name(wide); !name.empty()) return name;
  if (create) {
    const HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  }
  return ansi_name(short_name(wide));
}

bool is_gbk_lead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// `bytes` cut to at most `limit` bytes, never inside a double-byte character.
std::string cut_to(std::string bytes, std::size_t limit) {
  if (bytes.size() <= limit) return bytes;
  std::size_t end = 0;
  while (end < limit) {
    const std::size_t length = is_gbk_lead(static_cast<unsigned char>(bytes[end])) ? 2 : 1;
    if (end + length > limit) break;
    end += length;
  }
  bytes.resize(end);
  return bytes;
}

// A name or value that would break the file's structure when written.
bool is_writable_name(std::string_view name, char forbidden) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  return !std::all_of(name.begin(), name.end(), blank) && name.find_first_of("\r\n") == std::string_view::npos &&
         name.find(forbidden) == std::string_view::npos;
}

}  // namespace

int profile_read_int(const std::filesystem::path& file, std::string_view section, std::string_view key,
                     int default_value) {
  const std::string name = profile_file_name(file, false);
  if (name.empty()) return default_value;
  const std::string gbk_section = utf8_to_gbk(section);
  const std::string gbk_key = utf8_to_gbk(key);
  return static_cast<int>(
      ::GetPrivateProfileIntA(gbk_section.c_str(), gbk_key.c_str(), default_value, name.c_str()));
}

std::string profile_read_string(const std::filesystem::path& file, std::string_view section,
                                std::string_view key, std::string_view default_value,
                                std::size_t buffer_size) {
  if (buffer_size == 0) return {};
  const auto fallback = [&] {
    std::string_view text = default_value;
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return gbk_to_utf8(cut_to(utf8_to_gbk(text), buffer_size - 1));
  };
  const std::string name = profile_file_name(file, false);
  if (name.empty()) return fallback();
  const std::string gbk_section = utf8_to_gbk(section);
  const std::string gbk_key = utf8_to_gbk(key);
  // Room for the whole marker, so a short buffer never cuts it beyond
  // recognition; the value is cut to the caller's size below.
  const std::size_t size = std::max(std::min(buffer_size, kLargestBuffer), sizeof kMissing);
  std::string buffer(size, '\0');
  const DWORD length = ::GetPrivateProfileStringA(gbk_section.c_str(), gbk_key.c_str(), kMissing, buffer.data(),
                                                  static_cast<DWORD>(size), name.c_str());
  buffer.resize(std::min<std::size_t>(length, size - 1));
  if (buffer == kMissing) return fallback();
  return gbk_to_utf8(cut_to(std::move(buffer), buffer_size - 1));
}

bool profile_write_string(const std::filesystem::path& file, std::string_view section, std::string_view key,
                          std::string_view value) {
  if (!is_writable_name(section, ']') || !is_writable_name(key, '=') ||
      value.find_first_of("\r\n") != std::string_view::npos)
    return false;
  const std::string name = profile_file_name(file, true);
  if (name.empty()) return false;
  const std::string gbk_section = utf8_to_gbk(section);
  const std::string gbk_key = utf8_to_gbk(key);
  const std::string gbk_value = utf8_to_gbk(value);
  return ::WritePrivateProfileStringA(gbk_section.c_str(), gbk_key.c_str(), gbk_value.c_str(), name.c_str()) != 0;
}

bool profile_write_strings(const std::filesystem::path& file, std::span<const ProfileEntry> entries) {
  // Nothing is written when one entry would break the file. The system's
  // function then writes key by key; it keeps every other line in place but
  // offers no single replacement of the file.
  for (const ProfileEntry& entry : entries) {
    if (!is_writable_name(entry.section, ']') || !is_writable_name(entry.key, '=') ||
        entry.value.find_first_of("\r\n") != std::string_view::npos)
      return false;
  }
  for (const ProfileEntry& entry : entries) {
    if (!profile_write_string(file, entry.section, entry.key, entry.value)) return false;
  }
  return true;
}

}  // namespace platform
