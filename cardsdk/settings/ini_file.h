#pragma once
// One settings file of the card SDK (or a merge of several): sections of
// key/value texts, read with the typed operations below. Names are
// case-sensitive; values are kept as text and converted when read.

#include <cstdint>
#include <string>
#include <vector>

#include "cardsdk/settings/ini_file_loader.h"

namespace plessa {

class CIniFile {
 public:
  // Whether a constructor reads the file or only keeps its path. (A distinct
  // type, so that no seed can be taken for it or the other way round.)
  enum class Load { read_file, record_path_only };

  CIniFile() = default;
  // A plain settings file.
  explicit CIniFile(std::wstring path, Load load = Load::read_file);
  // A scrambled settings file (scramble.h).
  CIniFile(std::wstring path, std::uint32_t seed, Load load = Load::read_file);
  // Settings parsed from text already in memory; `path` names it in messages.
  static CIniFile from_text(std::wstring text, std::wstring path);

  CIniFile(const CIniFile& other) = default;
  CIniFile& operator=(const CIniFile& other) = default;
  CIniFile(CIniFile&& other) noexcept = default;
  CIniFile& operator=(CIniFile&& other) noexcept = default;
  ~CIniFile() = default;

  const std::wstring& path() const noexcept { return path_; }
  const IniSections& sections() const noexcept { return sections_; }

  // The value; a value that starts with a double quote and holds a second
  // one reads as the text between them. Throws CIniFileError 0x4000001
  // (section missing) or 0x4000002 (key missing).
  std::wstring read_string(const std::wstring& section, const std::wstring& key) const;
  std::wstring read_string(const std::wstring& section, const std::wstring& key,
                           const std::wstring& default_value) const;

  // The value as an integer (integer_text.h); a bad number is 0x4000003.
  int read_int(const std::wstring& section, const std::wstring& key) const;
  int read_int(const std::wstring& section, const std::wstring& key, int default_value) const;

  // The value split at spaces and tabs; fewer than `count` words is
  // 0x4000004, more are cut to `count`.
  std::vector<std::wstring> read_words(const std::wstring& section, const std::wstring& key,
                                       std::size_t count) const;

  // The value as a list of numbers; fewer than `count` is a plain CError
  // 0x4000004, more are cut to `count`.
  std::vector<unsigned> read_ints(const std::wstring& section, const std::wstring& key, std::size_t count) const;
  std::vector<unsigned> read_ints(const std::wstring& section, const std::wstring& key, std::size_t count,
                                  const std::vector<unsigned>& default_value) const;

  // Sets a value, creating the section and the key as needed.
  void write_string(const std::wstring& section, const std::wstring& key, const std::wstring& value);
  void write_int(const std::wstring& section, const std::wstring& key, int value);

  // Adds what `other` has and this file lacks: whole sections, and keys
  // missing from a shared section. Values already here stay.
  void merge_into(const CIniFile& other);

 private:
  // Lookups never change the object, so one settings object (the process-wide
  // flash support list, say) may be read from several threads at once.
  const IniEntries& find_section(const std::wstring& section) const;
  const std::wstring& find_value(const std::wstring& section, const std::wstring& key) const;

  IniSections sections_;
  std::wstring path_;
};

// A new file holding `a` plus what `b` adds (see merge_into); the path is `a`'s.
CIniFile merge(const CIniFile& a, const CIniFile& b);
// The same applied to `target` in place.
void merge_into(CIniFile& target, const CIniFile& b);

// Splits an integer list value: numbers separated by commas, spaces and tabs
// (line feeds too after the first), each converted by the generic converter.
std::vector<unsigned> split_integer_list(std::wstring_view text);

}  // namespace plessa
