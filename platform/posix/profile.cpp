#include "platform/profile.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/codepage.h"
#include "platform/file_io.h"

namespace platform {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

bool is_gbk_lead_byte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares two GBK names ignoring ASCII case. The second byte of a
// double-byte character can fall in the ASCII letter range, so it is
// compared exactly rather than folded.
bool names_match(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (is_gbk_lead_byte(static_cast<unsigned char>(a[i])) && i + 1 < a.size()) {
      if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
      ++i;
    } else if (ascii_lower(a[i]) != ascii_lower(b[i])) {
      return false;
    }
  }
  return true;
}

std::string_view without_quotes(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

// The longest prefix of `gbk` of at most `limit` bytes that does not end in
// the middle of a double-byte character.
std::string_view cut_to(std::string_view gbk, std::size_t limit) {
  if (gbk.size() <= limit) return gbk;
  std::size_t end = 0;
  while (end < limit) {
    const std::size_t width = is_gbk_lead_byte(static_cast<unsigned char>(gbk[end])) && end + 1 < gbk.size() ? 2 : 1;
    if (end + width > limit) break;
    end += width;
  }
  return gbk.substr(0, end);
}

// One line of a profile file: its text and the line end that follows it
// ("\r\n", "\n", "\r" or nothing for an unterminated last line).
struct Line {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t next = 0;
};

std::vector<Line> split_lines(std::string_view bytes) {
  std::vector<Line> lines;
  std::size_t begin = 0;
  while (begin < bytes.size()) {
    std::size_t end = begin;
    while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != '\r') ++end;
    std::size_t next = end;
    if (next < bytes.size()) next += bytes[next] == '\r' && next + 1 < bytes.size() && bytes[next + 1] == '\n' ? 2 : 1;
    lines.push_back({begin, end, next});
    begin = next;
  }
  return lines;
}

// "[name]" gives the trimmed name; anything else is not a section header.
// Text after the closing bracket is ignored.
std::optional<std::string_view> section_name(std::string_view line) {
  const std::string_view text = trimmed(line);
  if (text.empty() || text.front() != '[') return std::nullopt;
  const std::size_t close = text.rfind(']');
  if (close == std::string_view::npos) return std::nullopt;
  return trimmed(text.substr(1, close - 1));
}

bool is_comment_or_blank(std::string_view line) {
  const std::string_view text = trimmed(line);
  return text.empty() || text.front() == ';';
}

struct Entry {
  std::string_view name;
  std::size_t value_begin = 0;  // offset of the value's first byte within the line (after "=" and blanks)
  bool has_equals = false;
};

// A "name = value" line. A line without '=' names a key that has no value,
// as the Windows profile functions take it: reads give the caller's default
// (a half-edited "CpuType" reads as missing, not as an empty value), it is
// the first match like any other, and a write gives it its '=' and value.
Entry parse_entry(std::string_view line) {
  Entry entry;
  const std::size_t equals = line.find('=');
  entry.has_equals = equals != std::string_view::npos;
  entry.name = trimmed(line.substr(0, entry.has_equals ? equals : line.size()));
  std::size_t value_begin = entry.has_equals ? equals + 1 : line.size();
  while (value_begin < line.size() && is_blank(line[value_begin])) ++value_begin;
  entry.value_begin = value_begin;
  return entry;
}

struct Location {
  bool section_found = false;
  std::size_t section_line = 0;   // index of the section header
  std::size_t insert_after = 0;   // index of the section's last non-blank line
  std::optional<std::size_t> key_line;
};

Location locate(std::string_view bytes, const std::vector<Line>& lines, std::string_view section,
                std::string_view key) {
  Location where;
  bool inside = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = bytes.substr(lines[i].begin, lines[i].end - lines[i].begin);
    if (const auto name = section_name(line)) {
      if (inside) break;  // the first matching section ended
      if (names_match(*name, section)) {
        inside = true;
        where.section_found = true;
        where.section_line = where.insert_after = i;
      }
      continue;
    }
    if (!inside || is_comment_or_blank(line)) continue;
    where.insert_after = i;
    if (const Entry entry = parse_entry(line); names_match(entry.name, key)) {
      where.key_line = i;
      break;
    }
  }
  return where;
}

// The value of `key` as stored (GBK, trimmed, one pair of quotes removed), or
// nullopt when the file, section or key is missing.
std::optional<std::string> find_value(const std::filesystem::path& file, std::string_view section,
                                      std::string_view key) {
  std::string bytes;
  if (read_whole_file(file, bytes) != ReadStatus::ok) return std::nullopt;
  const std::string gbk_section = utf8_to_gbk(trimmed(section));
  const std::string gbk_key = utf8_to_gbk(trimmed(key));
  const std::vector<Line> lines = split_lines(bytes);
  const Location where = locate(bytes, lines, gbk_section, gbk_key);
  if (!where.key_line) return std::nullopt;
  const Line& line = lines[*where.key_line];
  const std::string_view text(bytes.data() + line.begin, line.end - line.begin);
  const Entry entry = parse_entry(text);
  if (!entry.has_equals) return std::nullopt;
  return std::string(without_quotes(trimmed(text.substr(entry.value_begin))));
}

std::string_view line_end_style(std::string_view bytes) {
  const std::size_t found = bytes.find_first_of("\r\n");
  if (found == std::string_view::npos) return "\r\n";
  if (bytes[found] == '\n') return "\n";
  return found + 1 < bytes.size() && bytes[found + 1] == '\n' ? "\r\n" : "\r";
}

// Texts that would break the file's structure when written.
bool is_writable_name(std::string_view name, char forbidden) {
  return !trimmed(name).empty() && name.find_first_of("\r\n") == std::string_view::npos &&
         name.find(forbidden) == std::string_view::npos;
}

std::string with_value_written(std::string_view bytes, std::string_view section, std::string_view key,
                               std::string_view value) {
  const std::vector<Line> lines = split_lines(bytes);
  const Location where = locate(bytes, lines, section, key);
  const std::string_view eol = line_end_style(bytes);
  std::string out;
  out.reserve(bytes.size() + section.size() + key.size() + value.size() + 8);

  if (where.key_line) {
    // Keep the name, the '=' and the blanks the author put around it.
    const Line& line = lines[*where.key_line];
    const std::string_view text = bytes.substr(line.begin, line.end - line.begin);
    const Entry entry = parse_entry(text);
    out.append(bytes.substr(0, line.begin));
    if (entry.has_equals) {
      out.append(text.substr(0, entry.value_begin));
    } else {
      out.append(entry.name).append("=");
    }
    out.append(value);
    out.append(bytes.substr(line.end));
    return out;
  }

  const std::string new_line = std::string(key) + "=" + std::string(value) + std::string(eol);
  if (where.section_found) {
    const Line& after = lines[where.insert_after];
    out.append(bytes.substr(0, after.end));
    if (after.next == after.end) out.append(eol);  // the last line had no line end
    else out.append(bytes.substr(after.end, after.next - after.end));
    out.append(new_line);
    out.append(bytes.substr(after.next));
    return out;
  }

  out.append(bytes);
  if (!bytes.empty()) {
    if (bytes.back() != '\n' && bytes.back() != '\r') out.append(eol);
    const Line& last = lines.back();
    if (!trimmed(bytes.substr(last.begin, last.end - last.begin)).empty()) out.append(eol);
  }
  out.append("[").append(section).append("]").append(eol);
  out.append(new_line);
  return out;
}

std::mutex& write_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

int profile_read_int(const std::filesystem::path& file, std::string_view section, std::string_view key,
                     int default_value) {
  const auto value = find_value(file, section, key);
  if (!value || value->empty()) return default_value;
  std::string_view text(*value);
  while (!text.empty() && (is_blank(text.front()) || text.front() == '\r' || text.front() == '\n'))
    text.remove_prefix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Accumulated modulo 2^32 as the system conversion does: overlong numbers
  // wrap instead of failing.
  std::uint32_t result = 0;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    for (const char c : text.substr(2)) {
      int digit = -1;
      if (c >= '0' && c <= '9') digit = c - '0';
      else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      if (digit < 0) break;
      result = result * 16 + static_cast<std::uint32_t>(digit);
    }
  } else {
    for (const char c : text) {
      if (c < '0' || c > '9') break;
      result = result * 10 + static_cast<std::uint32_t>(c - '0');
    }
  }
  if (negative) result = 0u - result;
  return static_cast<int>(result);
}

std::string profile_read_string(const std::filesystem::path& file, std::string_view section,
                                std::string_view key, std::string_view default_value,
                                std::size_t buffer_size) {
  if (buffer_size == 0) return {};
  const auto value = find_value(file, section, key);
  if (value) return gbk_to_utf8(cut_to(*value, buffer_size - 1));
  // The default is handed back like a value: trailing blanks dropped, cut to
  // the buffer.
  std::string_view fallback = default_value;
  while (!fallback.empty() && fallback.back() == ' ') fallback.remove_suffix(1);
  return gbk_to_utf8(cut_to(utf8_to_gbk(fallback), buffer_size - 1));
}

bool profile_write_string(const std::filesystem::path& file, std::string_view section, std::string_view key,
                          std::string_view value) {
  const ProfileEntry entry{section, key, value};
  return profile_write_strings(file, {&entry, 1});
}

bool profile_write_strings(const std::filesystem::path& file, std::span<const ProfileEntry> entries) {
  if (entries.empty()) return true;
  struct GbkEntry {
    std::string section, key, value;
  };
  std::vector<GbkEntry> gbk;
  gbk.reserve(entries.size());
  for (const ProfileEntry& entry : entries) {
    if (!is_writable_name(entry.section, ']') || !is_writable_name(entry.key, '=') ||
        entry.value.find_first_of("\r\n") != std::string_view::npos)
      return false;
    gbk.push_back({utf8_to_gbk(trimmed(entry.section)), utf8_to_gbk(trimmed(entry.key)), utf8_to_gbk(entry.value)});
  }

  std::lock_guard lock(write_mutex());
  std::string original;
  const ReadStatus read = read_whole_file(file, original);
  if (read == ReadStatus::failed) return false;
  std::string bytes = original;
  for (const GbkEntry& entry : gbk) bytes = with_value_written(bytes, entry.section, entry.key, entry.value);
  // Each replacement is flushed to the disk; one that would change nothing
  // is not worth that wait.
  if (read == ReadStatus::ok && bytes == original) return true;
  return replace_file_atomically(file, bytes);
}

}  // namespace platform
