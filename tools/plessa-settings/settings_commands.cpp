#include "tools/plessa-settings/settings_commands.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>

#include "cardsdk/base/error.h"
#include "cardsdk/settings/ini_file.h"
#include "cardsdk/settings/scramble.h"
#include "cardsdk/settings/settings_text.h"
#include "platform/codepage.h"

namespace plessa::settings_tool {

namespace {

constexpr std::size_t kByteOrderMarkSize = 2;

std::optional<std::string> read_bytes(const std::filesystem::path& file, std::ostream& err) {
  std::ifstream stream(file, std::ios::binary);
  if (!stream) {
    err << "cannot open " << file.string() << "\n";
    return std::nullopt;
  }
  return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

bool write_bytes(const std::filesystem::path& file, const std::string& bytes, std::ostream& err) {
  std::ofstream stream(file, std::ios::binary | std::ios::trunc);
  stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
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
    const CIniFile settings = scrambled ? CIniFile(path, kSettingsSeed) : CIniFile(path);
    bool first = true;
    for (const auto& [section, entries] : settings.sections()) {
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
  if (bytes->size() > kByteOrderMarkSize) {
    auto* data = reinterpret_cast<std::uint8_t*>(bytes->data());
    scramble_utf16le(std::span(data + kByteOrderMarkSize, bytes->size() - kByteOrderMarkSize), kSettingsSeed);
  }
  return write_bytes(out_file, *bytes, err) ? 0 : 1;
}

int encode(const std::filesystem::path& in, const std::filesystem::path& out_file, bool scrambled,
           std::ostream& err) {
  const std::optional<std::string> text = read_bytes(in, err);
  if (!text) return 1;
  const std::optional<std::uint32_t> seed = scrambled ? std::optional(kSettingsSeed) : std::nullopt;
  return write_bytes(out_file, encode_settings_text(platform::utf8_to_wide(*text), seed), err) ? 0 : 1;
}

}  // namespace plessa::settings_tool
