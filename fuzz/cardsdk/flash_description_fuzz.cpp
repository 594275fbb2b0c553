// Bytes as a controller's ID record (the first 29) followed by a traits
// entry and a timing list (UTF-16LE text): identification, the traits checks
// and every value derived from them must fail cleanly or stay in bounds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cardsdk/base/error.h"
#include "cardsdk/flash/flash.h"
#include "cardsdk/settings/ini_file.h"

namespace {

// Splits only on spaces and tabs, and a run of blanks yields no empty word, so L"a  b\t" gives
// {L"a", L"b"}.
std::vector<std::wstring> words_of(const std::wstring& text) {
  std::vector<std::wstring> words;
  std::size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && (text[pos] == L' ' || text[pos] == L'\t')) ++pos;
    const std::size_t start = pos;
    while (pos < text.size() && text[pos] != L' ' && text[pos] != L'\t') ++pos;
    if (pos > start) words.emplace_back(text, start, pos - start);
  }
  return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Inputs too short to fill the ID record are skipped; the record takes the first record.size()
  // bytes.
  if (size < plessa::kFlashIdRecordSize) return 0;
  plessa::FlashIdRecord record{};
  for (std::size_t i = 0; i < record.size(); ++i) record[i] = data[i];
  std::wstring text;
  // Each remaining pair of bytes forms one little-endian character, so 0x41 0x00 gives L'A'; a
  // lone trailing byte is dropped.
  for (std::size_t i = record.size(); i + 1 < size; i += 2) {
    text.push_back(static_cast<wchar_t>(data[i] | data[i + 1] << 8));
  }
  // The text before the first '|' holds the traits and the text after it the timing list; with no
  // '|' the whole text is traits and the timing is empty.
  const std::size_t split = text.find(L'|');
  const std::wstring traits = text.substr(0, split);
  const std::wstring timing = split == std::wstring::npos ? std::wstring() : text.substr(split + 1);
  plessa::CFlash flash;
  try {
    flash.SetFlashIds(record, 0);
    flash.SetTraitWords(words_of(traits), L"fuzz");
    const auto list = plessa::split_integer_list(timing);
    // Both arguments come from bytes of the ID record, which keeps them within 0..13 and 0..3.
    flash.SetTimingList(list, static_cast<int>(data[0] % 14), static_cast<int>(data[1] % 4));
    const plessa::CommandSector sector = flash.parameter_sector();
    // The parameter sector must start with 1 whatever the traits and timing were.
    if (sector[0] != 1) __builtin_trap();
    for (std::size_t chip = 0; chip < plessa::kChipPositions; ++chip) {
      flash.geometry_code(chip);
      flash.maker_index_of(chip);
    }
    const unsigned space = flash.block_address_space();
    // Probes the first, middle and last block of the address space.
    for (unsigned block : {0u, space / 2, space - 1}) {
      flash.plane_of(block);
      flash.group_of(block);
    }
    flash.ecc_class();
    flash.erase_batch_size();
  } catch (const plessa::CError&) {
  }
  return 0;
}
