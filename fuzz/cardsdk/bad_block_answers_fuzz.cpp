// The bad block inputs from outside: a controller's bitmap answer applied to
// a chip of any shape, a BadBlockTest.ini entry and a BadBlkMark.ini entry
// (UTF-16LE text after the answer). Each must fail with a CError or stay in
// bounds: the bitmap never marks a number that is no block, the pages to
// test always cover the block, and the mark command never overruns a list.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "cardsdk/base/error.h"
#include "cardsdk/flash/bad_block_bitmap.h"
#include "cardsdk/flash/bad_block_mark.h"
#include "cardsdk/flash/pages_to_test.h"

namespace {

constexpr std::size_t kHeader = 4;
constexpr std::size_t kAnswer = 256;

std::vector<std::wstring> words_of(const std::wstring& text) {
  std::vector<std::wstring> words;
  std::size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && text[pos] == L' ') ++pos;
    const std::size_t start = pos;
    while (pos < text.size() && text[pos] != L' ') ++pos;
    if (pos > start) words.emplace_back(text, start, pos - start);
  }
  return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kHeader + kAnswer) return 0;
  const std::uint32_t blocks = 1 + (data[0] | (data[1] & 0x0F) << 8);  // 1-4096
  const std::uint32_t dies = 1 + data[2] % 4;
  const std::uint32_t pages = 1 + data[3];
  try {
    plessa::CBlockMapArray chip(plessa::FlashBlockGeometry(blocks, dies, pages, 2));
    plessa::apply_bad_block_bitmap(chip, std::span(data + kHeader, kAnswer));
    for (const std::uint16_t bad : chip.bad_blocks())
      if (!chip.is_block(bad)) __builtin_trap();
  } catch (const plessa::CError&) {
  }
  std::wstring text;
  for (std::size_t i = kHeader + kAnswer; i + 1 < size; i += 2) text.push_back(static_cast<wchar_t>(data[i] | data[i + 1] << 8));
  if (plessa::pages_to_test_from_text(text, pages).size() != pages) __builtin_trap();
  try {
    const plessa::CommandSector command =
        plessa::bad_block_mark_command(plessa::bad_block_mark_config_from_words(words_of(text)));
    if (command[0] != 0x0A || command[3] > 4 || command[12] > 249) __builtin_trap();
  } catch (const plessa::CError&) {
  }
  return 0;
}
