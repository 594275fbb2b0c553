/*
 * Implements the tool's commands on settings files made of a two-byte byte-order mark and UTF-16LE
 * units, optionally scrambled with kSettingsSeed. show parses a file through CIniFile and prints
 * it in settings syntax, scramble transforms an existing file's units, and encode builds such a
 * file from UTF-8 text. Before writing, scramble and encode pass the first unit that scrambling
 * would lose to refuse_lost_unit. Every failure ends in a message on err and exit code 1.
 */
#include "tools/plessa-settings/settings_commands.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cardsdk/base/error.h"
#include "cardsdk/settings/ini_file.h"
#include "cardsdk/settings/scramble.h"
#include "cardsdk/settings/settings_text.h"
#include "platform/codepage.h"

namespace plessa::settings_tool {

namespace {

// Size of the UTF-16LE byte-order mark. These leading bytes are left as they are, neither examined
// nor scrambled.
constexpr std::size_t kByteOrderMarkSize = 2;

std::optional<std::string> read_bytes(const std::filesystem::path& file, std::ostream& err) {
  std::ifstream stream(file, std::ios::binary);
  if (!stream) {
    err << "cannot open " << file.string() << "\n";
    return std::nullopt;
  }
  // Binary mode keeps CR LF pairs and the mark intact. An empty file gives an empty string, not
  // nullopt.
  return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

std::u16string utf16le_units(std::string_view bytes) {
  // Pairs bytes low then high into units. An odd trailing byte is left out.
  std::u16string units(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                     static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8);
  }
  return units;
}

// Refuses (naming line and column, both from 1) a text whose unit at `lost`
// would not survive scrambling and unscrambling.
bool refuse_lost_unit(std::u16string_view units, std::optional<std::size_t> lost, const std::filesystem::path& in,
                      std::ostream& err) {
  if (!lost) return false;
  const std::u16string_view before = units.substr(0, *lost);
  const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), u'\n'));
  const std::size_t line_start = before.find_last_of(u'\n');
  // With no earlier line break the column is lost + 1; otherwise it counts from that break. For
  // units a, b, LF, c, d with lost = 4, the line is 2 and the column is 4 - 2 = 2.
  const std::size_t column = line_start == std::u16string_view::npos ? *lost + 1 : *lost - line_start;
  char code[8];
  std::snprintf(code, sizeof code, "%04X", static_cast<unsigned>(units[*lost]));
  err << in.string() << ": line " << line << ", column " << column << ": the character U+" << code
      << " scrambles into a line break and would not read back; nothing written\n";
  return true;
}

// Settings text wants CR LF line ends (a "//" comment runs to the next CR LF)
// and no UTF-8 byte-order mark (it would become a character of the text).
std::string normalise_authored_text(std::string text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  std::string lines;
  lines.reserve(text.size() + text.size() / 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // CR is added only before an LF that lacks one, so "a\nb\r\nc" becomes "a\r\nb\r\nc". Existing
    // pairs are not doubled, and a lone CR stays.
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) lines.push_back('\r');
    lines.push_back(text[i]);
  }
  return lines;
}

bool write_bytes(const std::filesystem::path& file, const std::string& bytes, std::ostream& err) {
  std::ofstream stream(file, std::ios::binary | std::ios::trunc);
  stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes, so a failed open or write shows in the stream state checked next.
  stream.close();
  if (!stream) {
    err << "cannot write " << file.string() << "\n";
    return false;
  }
  return true;
}

}  // namespace

int show(const std::filesystem::path& file, bool scrambled, std::ostream& out, std::ostream& err) {
  try {
    const std::wstring path = platform::utf8_to_wide(std::filesystem::absolute(file).string());
    // The seed makes the file be unscrambled as it is read. Only CError is caught below.
    const CIniFile settings = scrambled ? CIniFile(path, kSettingsSeed) : CIniFile(path);
    bool first = true;
    for (const auto& [section, entries] : settings.sections()) {
      // One blank line goes between sections, with none before the first.
      if (!first) out << "\n";
      first = false;
      out << "[" << platform::wide_to_utf8(section) << "]\n";
      for (const auto& [key, value] : entries) {
        out << platform::wide_to_utf8(key) << " = " << platform::wide_to_utf8(value) << ";\n";
      }
    }
    return 0;
  } catch (const CError& error) {
    err << platform::wide_to_utf8(error.message()) << "\n";
    return 1;
  }
}

int scramble(const std::filesystem::path& in, const std::filesystem::path& out_file, std::ostream& err) {
  std::optional<std::string> bytes = read_bytes(in, err);
  if (!bytes) return 1;
  // A file of two bytes or fewer is written to out_file unchanged.
  if (bytes->size() > kByteOrderMarkSize) {
    const std::u16string units = utf16le_units(std::string_view(*bytes).substr(kByteOrderMarkSize));
    if (refuse_lost_unit(units, first_unit_lost_in_scrambling(units, kSettingsSeed), in, err)) return 1;
    auto* data = reinterpret_cast<std::uint8_t*>(bytes->data());
    scramble_utf16le(std::span(data + kByteOrderMarkSize, bytes->size() - kByteOrderMarkSize), kSettingsSeed);
  }
  return write_bytes(out_file, *bytes, err) ? 0 : 1;
}

int encode(const std::filesystem::path& in, const std::filesystem::path& out_file, bool scrambled,
           std::ostream& err) {
  const std::optional<std::string> text = read_bytes(in, err);
  if (!text) return 1;
  const std::wstring wide = platform::utf8_to_wide(normalise_authored_text(*text));
  if (scrambled) {
    // This seedless encoding exists only so its plain units can be checked. The bytes actually
    // written come from the second call at the return.
    const std::string plain = encode_settings_text(wide, std::nullopt);
    const std::u16string units = utf16le_units(std::string_view(plain).substr(kByteOrderMarkSize));
    if (refuse_lost_unit(units, first_unit_lost_in_scrambling(units, kSettingsSeed), in, err)) return 1;
  }
  const std::optional<std::uint32_t> seed = scrambled ? std::optional(kSettingsSeed) : std::nullopt;
  return write_bytes(out_file, encode_settings_text(wide, seed), err) ? 0 : 1;
}

}  // namespace plessa::settings_tool
