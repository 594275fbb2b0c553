// Bytes as UTF-16LE text through the list expression, the integer list
// splitter and the integer conversion.
#include <cstddef>
#include <cstdint>
#include <string>

#include "cardsdk/base/error.h"
#include "cardsdk/settings/ini_file.h"
#include "cardsdk/settings/int_list_expression.h"
#include "cardsdk/settings/integer_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::wstring text;
  for (std::size_t i = 0; i + 1 < size; i += 2) text.push_back(static_cast<wchar_t>(data[i] | data[i + 1] << 8));
  try {
    const auto values = plessa::RegExStrToInts(text);
    for (std::size_t i = 1; i < values.size(); ++i) {
      if (values[i - 1] >= values[i]) __builtin_trap();  // sorted and distinct
    }
  } catch (const plessa::CError&) {
  }
  try {
    plessa::split_integer_list(text);
  } catch (const plessa::CError&) {
  }
  plessa::parse_setting_integer(text);
  return 0;
}
