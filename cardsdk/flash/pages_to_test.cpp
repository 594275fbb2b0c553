/*
 * Turns a [Page A] settings entry into the pages the bad block test covers. The entry is split at
 * commas, its fourth item is parsed as a page list expression, and the listed pages are set in a
 * bit array of pages_per_block bits. A CError from opening the file, from reading the key or from
 * handling the text makes every page count instead.
 */
#include "cardsdk/flash/pages_to_test.h"

#include <vector>

#include "cardsdk/base/error.h"
#include "cardsdk/settings/ini_file.h"
#include "cardsdk/settings/int_list_expression.h"
#include "cardsdk/settings/scramble.h"

namespace plessa {
namespace {

constexpr std::size_t kItems = 4;
constexpr std::size_t kPageListItem = 3;

// Keeps empty items and always returns at least one item: "" gives one empty item, "a,,b" gives
// "a", "" and "b", and a trailing comma adds an empty last item.
std::vector<std::wstring> split_at_commas(const std::wstring& text) {
  std::vector<std::wstring> items;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(L',', start);
    items.push_back(text.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start));
    if (comma == std::wstring::npos) return items;
    start = comma + 1;
  }
}

CBitArray listed_pages(const std::wstring& entry, std::uint32_t pages_per_block) {
  const std::vector<std::wstring> items = split_at_commas(entry);
  if (items.size() < kItems) throw CError(L"Group Page A Error.");
  const std::vector<unsigned> pages = RegExStrToInts(items[kPageListItem]);
  if (pages.empty()) return CBitArray(pages_per_block, true);
  CBitArray listed(pages_per_block, false);
  for (const unsigned page : pages) listed.set(page);  // a page past the block throws
  return listed;
}

}  // namespace

CBitArray pages_to_test_from_text(const std::wstring& entry, std::uint32_t pages_per_block) {
  try {
    return listed_pages(entry, pages_per_block);
  } catch (const CError&) {
    // Only CError is caught here; exceptions of other types reach the caller.
    return CBitArray(pages_per_block, true);
  }
}

CBitArray load_pages_to_test(const std::wstring& flash_directory, const std::wstring& flash_id_key,
                             std::uint32_t pages_per_block) {
  std::wstring entry;
  try {
    const CIniFile file(flash_directory + kBadBlockTestFile, kSettingsSeed);
    entry = file.read_string(L"Page A", flash_id_key);
  } catch (const CError&) {
    return CBitArray(pages_per_block, true);
  }
  return pages_to_test_from_text(entry, pages_per_block);
}

}  // namespace plessa
