/*
 * Builds board setting files for tests as an ordered list of section, key and value triples.
 * sample_board_keys gives a complete board with one block of keys for each file, set_key changes,
 * adds or removes one entry, and board_text turns the list into INI text for write_ini.
 */
#pragma once
// A complete board setting file, built key by key so that tests can change
// or drop single keys.

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnbeck::testing {

struct BoardKey {
  std::string section;
  std::string key;
  std::string value;
};

// MaxFileCount takes file_count as given, but at most eight File blocks are added, and a count of
// zero or below adds none; this lets tests give out-of-range counts.
inline std::vector<BoardKey> sample_board_keys(int file_count = 3) {
  std::vector<BoardKey> keys = {
      {"UserSetting", "CpuType", "2"},       {"UserSetting", "SystemUsed", "0"},
      {"UserSetting", "StorageMedia", "0"},  {"UserSetting", "ForceErase", "5"},
      {"UserSetting", "Format", "0"},        {"UserSetting", "ProgrammeCount", "41"},
      {"UserSetting", "DDRType", "2"},       {"SN", "SerialNumber", "SN-序列-0001"},
      {"SN", "AllowReplication", "1"},       {"SN", "SNDialog", "0"},
      {"Fileset", "MaxFileCount", std::to_string(file_count)},
      {"Fileset", "ReadBackCheck", "1"},     {"Fileset", "AdvanceModel", "1"},
      {"Fileset", "EndPage", "8192"},
  };
  for (int i = 1; i <= file_count && i <= 8; ++i) {
    const std::string n = std::to_string(i);
    keys.push_back({"File" + n + "History", "0", "d:\\images\\镜像" + n + ".bin"});
    keys.push_back({"File" + n + "History", "1", ""});
    keys.push_back({"File" + n, "FileName", "d:\\images\\file" + n + ".bin"});
    // File n starts at page (n - 1) * 1024, so file 1 starts at 0 and file 3 at 2048; this fixed
    // spacing gives the zone bounds the tests expect.
    keys.push_back({"File" + n, "StartAddr", std::to_string(i * 1024 - 1024)});
    // NandOption cycles 1, 2, 3, 0 over files 1 to 4.
    keys.push_back({"File" + n, "NandOption", std::to_string(i % 4)});
  }
  const std::vector<BoardKey> rest = {
      {"OpenCardSetting", "PowerOffLevel", "1"}, {"OpenCardSetting", "PowerPin", "7"},
      {"OpenCardSetting", "CidPsnModel", "SD_MODEL"},
      {"PLL", "EXTCLK", "12"},   {"PLL", "CPUSPEED", "336"}, {"PLL", "PHMDIV", "4"},
      {"PLL", "USEUART", "1"},   {"PLL", "BOUDRATE", "115200"},
      {"SDRAM", "BUSWIDTH", "16"}, {"SDRAM", "BANKS", "4"},   {"SDRAM", "ROWADDR", "13"},
      {"SDRAM", "COLADDR", "9"},   {"SDRAM", "ISMOBILE", "0"}, {"SDRAM", "ISBUSSHARE", "1"},
      {"NAND", "BUSWIDTH", "8"},   {"NAND", "ROWCYCLES", "3"}, {"NAND", "FORCEERASE", "0"},
      {"NAND", "PAGENUMBER", "64"}, {"NAND", "ECCPOS", "6"},  {"NAND", "BADBLACKPOS", "0"},
      {"NAND", "BADBLACKPAGE", "1"}, {"NAND", "PLANENUM", "2"}, {"NAND", "BCHBIT", "8"},
      {"NAND", "WPPIN", "5"},      {"NAND", "BLOCKPERCHIP", "2048"}, {"NAND", "BCHSTYLE", "1"},
  };
  keys.insert(keys.end(), rest.begin(), rest.end());
  return keys;
}

// Sets (or, with std::nullopt, removes) one key of the list.
inline void set_key(std::vector<BoardKey>& keys, const std::string& section, const std::string& key,
                    std::optional<std::string> value) {
  // Only the first matching entry is changed or erased. The erase invalidates the iterator, so the
  // function returns right after it.
  for (auto it = keys.begin(); it != keys.end(); ++it) {
    if (it->section == section && it->key == key) {
      if (value)
        it->value = *value;
      else
        keys.erase(it);
      return;
    }
  }
  // An absent key is appended at the end; board_text still places it in its section if that
  // section already exists, otherwise in a new last section.
  if (value) keys.push_back({section, key, *value});
}

// INI text with the sections in order of first appearance.
inline std::string board_text(const std::vector<BoardKey>& keys) {
  std::vector<std::string> order;
  std::map<std::string, std::string> bodies;
  for (const auto& k : keys) {
    // A section seen again later keeps its first position and gathers all its keys, so keys
    // appended by set_key join their own section.
    if (!bodies.count(k.section)) order.push_back(k.section);
    bodies[k.section] += k.key + "=" + k.value + "\n";
  }
  std::string text;
  // Each section ends with an empty line.
  for (const auto& s : order) text += "[" + s + "]\n" + bodies[s] + "\n";
  return text;
}

}  // namespace tarnbeck::testing
