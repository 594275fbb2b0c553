/*
 * Keeps registry-like keys in the file system. Each key is a directory under registry_root, and
 * each value is a file holding its text, with DWORDs stored as decimal. A key path is split on
 * backslashes. Each name is resolved level by level, using the exact entry or else a
 * case-insensitive match. Writes create the key chain first, then replace the value file
 * atomically.
 */
#include "platform/registry.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <system_error>

#include "platform/file_io.h"
#include "platform/single_instance.h"

namespace platform {
namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// A key or value name that can be a file name: not empty, no '/', no NUL, not
// "." or "..".
bool is_valid_name(std::string_view name) {
  // Each name stays a single path component, so it cannot climb out of its parent directory.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// Splits "A\B\\C" into its names; std::nullopt when one cannot be a file name.
std::optional<std::vector<std::string_view>> key_names(std::string_view key) {
  std::vector<std::string_view> names;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= key.size(); ++i) {
    if (i == key.size() || key[i] == '\\') {
      const std::string_view name = key.substr(start, i - start);
      // Empty pieces from leading, trailing or doubled backslashes are skipped. An empty key gives
      // no names, which means the root itself.
      if (!name.empty()) {
        if (!is_valid_name(name)) return std::nullopt;
        names.push_back(name);
      }
      start = i + 1;
    }
  }
  return names;
}

// `name` inside `directory`: the exact entry when present, else one matching
// ignoring case, else the spelled name.
std::filesystem::path entry_in(const std::filesystem::path& directory, std::string_view name) {
  std::filesystem::path exact = directory / std::string(name);
  std::error_code error;
  // symlink_status does not follow links, so a dangling link still counts as present.
  if (std::filesystem::symlink_status(exact, error).type() != std::filesystem::file_type::not_found) return exact;
  std::filesystem::directory_iterator it(directory, error);
  if (error) return exact;
  std::optional<std::string> best;
  for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) break;
    std::string candidate = it->path().filename().string();
    // Among several case-insensitive matches, the smallest name in byte order wins, so the choice
    // does not depend on directory order. For example, "Key" and "KEY" both match "key", and "KEY"
    // is picked.
    if (equal_ignoring_ascii_case(candidate, name) && (!best || candidate < *best)) best = std::move(candidate);
  }
  // With no match, the spelled name is returned, and that is where creating or writing puts the
  // entry.
  return best ? directory / *best : exact;
}

std::optional<std::filesystem::path> key_directory(std::string_view key) {
  const auto names = key_names(key);
  if (!names) return std::nullopt;
  std::filesystem::path directory = registry_root();
  // Each name is matched inside the directory chosen for the one before it. A missing level yields
  // a path that need not exist.
  for (const std::string_view name : *names) directory = entry_in(directory, name);
  return directory;
}

std::optional<std::filesystem::path> value_file(std::string_view key, std::string_view value_name) {
  if (!is_valid_name(value_name)) return std::nullopt;
  auto directory = key_directory(key);
  if (!directory) return std::nullopt;
  return entry_in(*directory, value_name);
}

bool is_existing_directory(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

std::optional<std::string> read_value_text(std::string_view key, std::string_view value_name) {
  const auto file = value_file(key, value_name);
  if (!file) return std::nullopt;
  std::string bytes;
  if (read_whole_file(*file, bytes) != ReadStatus::ok) return std::nullopt;
  // A value written by hand usually ends with a line end; it is not part of it.
  if (bytes.ends_with('\n')) bytes.pop_back();
  // At most one line end is dropped: "5\r\n" and "5\n" give "5", while "5\n\n" gives "5\n".
  if (bytes.ends_with('\r')) bytes.pop_back();
  return bytes;
}

bool write_value_text(std::string_view key, std::string_view value_name, std::string_view text) {
  // The key is created first, so the value's directory exists. Resolving the key again then finds
  // the directories just made.
  if (!is_valid_name(value_name) || !registry_create_key(key)) return false;
  const auto directory = key_directory(key);
  return directory && replace_file_atomically(entry_in(*directory, value_name), text);
}

}  // namespace

std::filesystem::path registry_root() {
  if (const char* root = std::getenv("TARNBECK_REGISTRY"); root && *root) return root;
  // The environment variable overrides the location; otherwise the registry lives in the per-user
  // runtime directory.
  return runtime_directory() / "registry";
}

std::filesystem::path registry_key_directory(std::string_view key) {
  // An invalid key gives an empty path.
  return key_directory(key).value_or(std::filesystem::path());
}

bool registry_key_exists(std::string_view key) {
  const auto directory = key_directory(key);
  return directory && is_existing_directory(*directory);
}

std::optional<std::string> registry_read_string(std::string_view key, std::string_view value_name) {
  return read_value_text(key, value_name);
}

std::optional<std::uint32_t> registry_read_dword(std::string_view key, std::string_view value_name) {
  const auto text = read_value_text(key, value_name);
  if (!text) return std::nullopt;
  std::string_view digits(*text);
  while (!digits.empty() && (digits.front() == ' ' || digits.front() == '\t')) digits.remove_prefix(1);
  while (!digits.empty() && (digits.back() == ' ' || digits.back() == '\t')) digits.remove_suffix(1);
  std::uint32_t value = 0;
  // from_chars takes only unsigned decimal digits that fit in 32 bits, so "12x", "-1", "" and
  // "4294967296" all give nullopt. Only blanks and tabs at the ends are tolerated.
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
  return value;
}

bool registry_create_key(std::string_view key) {
  const auto names = key_names(key);
  if (!names) return false;
  std::filesystem::path directory = registry_root();
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  for (const std::string_view name : *names) {
    directory = entry_in(directory, name);
    std::filesystem::create_directory(directory, error);
    // An existing directory is not an error. An existing file of that name fails the check, as
    // does any creation error.
    if (error || !is_existing_directory(directory)) return false;
  }
  return true;
}

bool registry_write_string(std::string_view key, std::string_view value_name, std::string_view value) {
  return write_value_text(key, value_name, value);
}

bool registry_write_dword(std::string_view key, std::string_view value_name, std::uint32_t value) {
  // Decimal text is the form registry_read_dword parses back.
  return write_value_text(key, value_name, std::to_string(value));
}

std::vector<std::string> registry_enum_subkeys(std::string_view key) {
  std::vector<std::string> names;
  const auto directory = key_directory(key);
  if (!directory) return names;
  std::error_code error;
  std::filesystem::directory_iterator it(*directory, error);
  if (error) return names;
  for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) break;
    std::error_code type_error;
    // Only directories count as subkeys. Value files, and entries whose type cannot be read, are
    // skipped.
    if (it->is_directory(type_error)) names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool registry_delete_key(std::string_view key) {
  const auto names = key_names(key);
  // An empty or all-backslash key resolves to the root, so it is refused.
  if (!names || names->empty()) return false;  // never the whole root
  const auto directory = key_directory(key);
  if (!directory) return false;
  std::error_code error;
  std::filesystem::remove_all(*directory, error);
  // This also succeeds when the key never existed, since remove_all then reports no error.
  return !error && !is_existing_directory(*directory);
}

}  // namespace platform
