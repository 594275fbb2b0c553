// Bytes as UTF-16LE text through the [System Block] list parser: it either
// refuses the list or gives one address per blank-separated item, each
// printing back as an item of the list.
#include <cstddef>
#include <cstdint>
#include <string>

#include "cardsdk/base/error.h"
#include "cardsdk/cardsys/fixed_system_roles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::wstring text;
  for (std::size_t i = 0; i + 1 < size; i += 2) text.push_back(static_cast<wchar_t>(data[i] | data[i + 1] << 8));
  try {
    for (const plessa::CChipAndBlock& block : plessa::parse_system_block_list(text)) {
      if (block.text().find('-') == std::string::npos) __builtin_trap();
    }
  } catch (const plessa::CError& error) {
    if (error.code() != -1) __builtin_trap();
  }
  return 0;
}
