/*
 * Maps Windows-style path text onto the host file system. resolve_path picks a root from a drive
 * prefix, a leading slash or the given base. It then walks the components one at a time, keeping
 * each exact name that exists and otherwise substituting a case-insensitive match from the parent
 * directory. Once a component matches nothing, the rest are appended verbatim.
 */
#include "platform/paths.h"

#include "platform/host.h"

#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace platform {
namespace {

// A name written in UTF-8 as a path: Windows would otherwise read the bytes
// in the ANSI code page.
std::filesystem::path utf8_path(std::string_view name) {
  return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// Uses symlink_status so a dangling symbolic link still counts as present; any error reading the
// entry counts as absent.
bool exists_no_follow(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found &&
         !error;
}

// The entry of `directory` whose name equals `name` ignoring ASCII case; the
// smallest such name when several differ only in case, so the choice does
// not depend on directory order.
std::optional<std::string> find_ignoring_case(const std::filesystem::path& directory, std::string_view name) {
  std::error_code error;
  std::filesystem::directory_iterator it(directory, error);
  if (error) return std::nullopt;
  std::optional<std::string> best;
  for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) break;
    const std::u8string name_utf8 = it->path().filename().u8string();
    std::string candidate(name_utf8.begin(), name_utf8.end());
    if (equal_ignoring_ascii_case(candidate, name) && (!best || candidate < *best)) best = std::move(candidate);
  }
  return best;
}

// Scanning up to i == size flushes the last component; empty pieces from doubled separators and
// "." are dropped, so "tool_cfg//x\.\a.ini" gives tool_cfg, x, a.ini.
std::vector<std::string_view> split_components(std::string_view path) {
  std::vector<std::string_view> components;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '\\' || path[i] == '/') {
      const std::string_view component = path.substr(start, i - start);
      if (!component.empty() && component != ".") components.push_back(component);
      start = i + 1;
    }
  }
  return components;
}

// Only an ASCII letter followed by ':' counts, so "c:\PASS" matches and "1:" or "c" do not.
bool starts_with_drive(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z'));
}

}  // namespace

// Computed once on first call; later changes to the executable's location are not seen.
std::filesystem::path program_directory() {
  static const std::filesystem::path directory = detail::executable_directory();
  return directory;
}

// Example: "c:\PASS\Log.txt" starts at the root for 'c' with the two prefix characters removed;
// then "PASS" and "Log.txt" are each taken as written if present, or replaced by a differently
// cased entry found in the folder built so far.
std::filesystem::path resolve_path(std::string_view spec_style_path, const std::filesystem::path& base) {
  std::filesystem::path result;
  if (starts_with_drive(spec_style_path)) {
    result = detail::drive_root(spec_style_path[0]);
    spec_style_path.remove_prefix(2);
  } else if (!spec_style_path.empty() && (spec_style_path[0] == '/' || spec_style_path[0] == '\\')) {
    result = "/";
  } else {
    result = base;
  }
  // Once false, directory scans are skipped for every later component, since none can find
  // anything.
  bool parent_exists = true;
  for (const std::string_view component : split_components(spec_style_path)) {
    std::filesystem::path exact = result / utf8_path(component);
    // ".." is never looked up case-insensitively; it is appended as written.
    if (parent_exists && !exists_no_follow(exact) && component != "..") {
      if (auto match = find_ignoring_case(result, component)) {
        result /= utf8_path(*match);
        continue;
      }
      parent_exists = false;  // nothing below a missing folder can exist
    }
    result = std::move(exact);
  }
  return result;
}

}  // namespace platform
