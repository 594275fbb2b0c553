/*
 * Keeps one settings file as a map of sections to key/value texts and answers typed reads from it.
 * Every read goes through find_section and find_value, which throw CIniFileError when the name is
 * missing. The defaulted overloads turn any CError into the default. Writes and merges change only
 * the in-memory map; nothing here writes to disk.
 */
#include "cardsdk/settings/ini_file.h"

#include "cardsdk/base/error.h"
#include "cardsdk/settings/integer_text.h"
#include "cardsdk/settings/settings_text.h"

namespace plessa {

namespace {

bool is_word_separator(wchar_t c) { return c == L' ' || c == L'\t'; }
// A number ends at a space, tab or comma, while the gap between numbers may also hold line feeds.
bool ends_list_number(wchar_t c) { return c == L' ' || c == L'\t' || c == L','; }
bool separates_list_numbers(wchar_t c) { return c == L',' || c == L' ' || c == L'\t' || c == L'\n'; }

std::wstring quoted_or_raw(const std::wstring& value) {
  // Only a leading quote counts, and text after the closing quote is dropped: "\"ab\" c" reads as
  // ab. An unclosed quote returns the whole value, quote included.
  if (value.empty() || value.front() != L'"') return value;
  const std::size_t closing = value.find(L'"', 1);
  if (closing == std::wstring::npos) return value;
  return value.substr(1, closing - 1);
}

std::wstring count_detail(std::size_t found, std::size_t required, const std::wstring& key,
                          const std::wstring& section) {
  return L"Actual integer count = " + std::to_wstring(found) + L", not " + std::to_wstring(required) +
         L" when Read \"" + key + L"\" in the [" + section + L"].";
}

IniSections parse_settings(std::wstring text, const std::wstring& path) {
  return CIniFileLoader(std::move(text), path).parse();
}

}  // namespace

CIniFile::CIniFile(std::wstring path, Load load) : path_(std::move(path)) {
  // With record_path_only, sections_ stays empty, so every read fails with "section missing" until
  // writes or from_text fill it.
  if (load == Load::read_file) sections_ = parse_settings(read_settings_text(path_, std::nullopt), path_);
}

CIniFile::CIniFile(std::wstring path, std::uint32_t seed, Load load) : path_(std::move(path)) {
  // The seed is handed to read_settings_text to unscramble the file.
  if (load == Load::read_file) sections_ = parse_settings(read_settings_text(path_, seed), path_);
}

CIniFile CIniFile::from_text(std::wstring text, std::wstring path) {
  // Built with record_path_only so that no file is read from `path`.
  CIniFile file(std::move(path), Load::record_path_only);
  file.sections_ = parse_settings(std::move(text), file.path_);
  return file;
}

const IniEntries& CIniFile::find_section(const std::wstring& section) const {
  const auto found = sections_.find(section);
  if (found == sections_.end()) {
    throw CIniFileError(error_code::ini_section_missing, path_, L"\n : Can't find [" + section + L"].");
  }
  return found->second;
}

const std::wstring& CIniFile::find_value(const std::wstring& section, const std::wstring& key) const {
  const IniEntries& entries = find_section(section);
  const auto entry = entries.find(key);
  if (entry == entries.end()) {
    throw CIniFileError(error_code::ini_key_missing, path_,
                        L"\n : Cann't find \"" + key + L"\" in the [" + section + L"].");
  }
  return entry->second;
}

std::wstring CIniFile::read_string(const std::wstring& section, const std::wstring& key) const {
  return quoted_or_raw(find_value(section, key));
}

std::wstring CIniFile::read_string(const std::wstring& section, const std::wstring& key,
                                   const std::wstring& default_value) const {
  try {
    return read_string(section, key);
  } catch (const CError&) {
    return default_value;
  }
}

int CIniFile::read_int(const std::wstring& section, const std::wstring& key) const {
  // The quotes are stripped first, so "\"12\"" reads as 12.
  const std::wstring text = read_string(section, key);
  if (text.empty()) {
    throw CIniFileError(error_code::ini_not_integer, path_, L"\n : Cann't convert empty string to integer.");
  }
  const std::optional<int> value = parse_setting_integer(text);
  if (!value) {
    throw CIniFileError(error_code::ini_not_integer, path_, L"\n : Cann't convert \"" + text + L"\" to integer.");
  }
  return *value;
}

int CIniFile::read_int(const std::wstring& section, const std::wstring& key, int default_value) const {
  try {
    return read_int(section, key);
  } catch (const CError&) {
    return default_value;
  }
}

std::vector<std::wstring> CIniFile::read_words(const std::wstring& section, const std::wstring& key,
                                               std::size_t count) const {
  // The raw value is used here, so quotes stay part of the words.
  const std::wstring& value = find_value(section, key);
  std::vector<std::wstring> words;
  std::size_t pos = 0;
  // Runs of spaces and tabs are skipped: "a  b\t" gives two words.
  while (pos < value.size()) {
    while (pos < value.size() && is_word_separator(value[pos])) ++pos;
    const std::size_t start = pos;
    while (pos < value.size() && !is_word_separator(value[pos])) ++pos;
    if (pos > start) words.emplace_back(value, start, pos - start);
  }
  if (words.size() < count) {
    throw CIniFileError(error_code::ini_list_too_short, path_,
                        L"\n : " + count_detail(words.size(), count, key, section));
  }
  words.resize(count);
  return words;
}

std::vector<unsigned> split_integer_list(std::wstring_view text) {
  std::vector<unsigned> numbers;
  std::size_t pos = 0;
  while (pos < text.size() && is_word_separator(text[pos])) ++pos;
  while (pos < text.size()) {
    const std::size_t start = pos;
    while (pos < text.size() && !ends_list_number(text[pos])) ++pos;
    // "1, 2,3" yields 1, 2 and 3: each number stops at the comma or space, and the separators
    // after it are skipped together.
    numbers.push_back(static_cast<unsigned>(convert_to_integer(text.substr(start, pos - start))));
    while (pos < text.size() && separates_list_numbers(text[pos])) ++pos;
  }
  return numbers;
}

std::vector<unsigned> CIniFile::read_ints(const std::wstring& section, const std::wstring& key,
                                          std::size_t count) const {
  std::vector<unsigned> numbers = split_integer_list(find_value(section, key));
  if (numbers.size() < count) {
    // Unlike read_words, this is a plain CError with its own "[Ini File Error]" prefix, not a
    // CIniFileError.
    throw CError(error_code::ini_list_too_short,
                 L"[Ini File Error] " + path_ + L" : " + count_detail(numbers.size(), count, key, section));
  }
  numbers.resize(count);
  return numbers;
}

std::vector<unsigned> CIniFile::read_ints(const std::wstring& section, const std::wstring& key, std::size_t count,
                                          const std::vector<unsigned>& default_value) const {
  try {
    return read_ints(section, key, count);
  } catch (const CError&) {
    return default_value;
  }
}

void CIniFile::write_string(const std::wstring& section, const std::wstring& key, const std::wstring& value) {
  // operator[] creates a missing section or key and overwrites an existing value.
  sections_[section][key] = value;
}

void CIniFile::write_int(const std::wstring& section, const std::wstring& key, int value) {
  write_string(section, key, std::to_wstring(value));
}

void CIniFile::merge_into(const CIniFile& other) {
  for (const auto& [name, entries] : other.sections_) {
    // An absent section is copied whole. In a shared section, try_emplace adds only absent keys,
    // so values already here win.
    auto [section, inserted] = sections_.try_emplace(name, entries);
    if (inserted) continue;
    for (const auto& [key, value] : entries) section->second.try_emplace(key, value);
  }
}

CIniFile merge(const CIniFile& a, const CIniFile& b) {
  // The copy keeps `a`'s path and its values on every clash.
  CIniFile result(a);
  result.merge_into(b);
  return result;
}

void merge_into(CIniFile& target, const CIniFile& b) { target.merge_into(b); }

}  // namespace plessa
