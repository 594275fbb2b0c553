#pragma once
// A Kavix settings tree for one test: the staged kit copied into a scratch
// folder, with card system files the test writes itself (UTF-16 with a
// byte-order mark, scrambled where the library expects it).

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cardsdk/settings/scramble.h"
#include "platform/codepage.h"
#include "tests/support/scratch_directory.h"

namespace plessa::test {

class SettingsTree {
 public:
  SettingsTree() {
    const char* bin = std::getenv("TARNBECK_BIN_DIR");
    const std::filesystem::path kit = std::filesystem::path(bin ? bin : "bin") / "tool_cfg" / "Kavix";
    std::filesystem::copy(kit, root_path(), std::filesystem::copy_options::recursive);
  }

  std::filesystem::path root_path() const { return scratch_.path() / "Kavix"; }
  std::wstring root() const { return platform::utf8_to_wide(root_path().string()); }

  // Writes CardSystem/<name> from ASCII text ("\n" becomes CR LF).
  void write_card_system(const std::string& name, std::string_view text, bool scrambled) const {
    std::u16string units;
    for (const char c : text) {
      if (c == '\n') units += u'\r';
      units += static_cast<char16_t>(static_cast<unsigned char>(c));
    }
    if (scrambled) scramble_units(units, kSettingsSeed);
    std::string bytes = "\xFF\xFE";
    for (const char16_t unit : units) {
      bytes += static_cast<char>(unit & 0xFF);
      bytes += static_cast<char>(unit >> 8);
    }
    test_support::write_bytes(root_path() / "CardSystem" / name, bytes);
  }

  // Replaces the ASCII text `from` with `to` in a CardSystem file of the
  // kit copy (the rest of the file stays as the kit has it).
  void replace_in_card_system(const std::string& name, std::string_view from, std::string_view to,
                              bool scrambled) const {
    const std::filesystem::path file = root_path() / "CardSystem" / name;
    std::string bytes = test_support::read_bytes(file);
    std::u16string units;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
      units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                     static_cast<unsigned char>(bytes[i + 1]) << 8);
    if (scrambled) scramble_units(units, kSettingsSeed);
    const std::u16string wanted(from.begin(), from.end());
    const std::size_t at = units.find(wanted);
    if (at == std::u16string::npos) throw std::runtime_error(std::string(from) + " is not in " + name);
    units.replace(at, wanted.size(), std::u16string(to.begin(), to.end()));
    if (scrambled) scramble_units(units, kSettingsSeed);
    bytes = "\xFF\xFE";
    for (const char16_t unit : units) {
      bytes += static_cast<char>(unit & 0xFF);
      bytes += static_cast<char>(unit >> 8);
    }
    test_support::write_bytes(file, bytes);
  }

  // The four card system files at once.
  void write_card_system_files(std::string_view comm, std::string_view vendor, std::string_view std_size,
                               std::string_view system_block) const {
    write_card_system("CommCardSys.ini", comm, true);
    write_card_system("VendorInfo.ini", vendor, false);
    write_card_system("StdCardSize.ini", std_size, true);
    write_card_system("SystemBlock.ini", system_block, false);
  }

 private:
  test_support::ScratchDirectory scratch_;
};

}  // namespace plessa::test
