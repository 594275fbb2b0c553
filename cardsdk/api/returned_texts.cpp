/*
 * Keeps the converted texts per export, so a returned pointer stays valid until that export's next
 * call.
 */
#include "cardsdk/api/returned_texts.h"

#include "platform/codepage.h"

namespace plessa {

const char* ReturnedTexts::keep(ReturnedText which, std::wstring_view text) {
  std::string& stored = texts_.at(static_cast<std::size_t>(which));
  stored = platform::wide_to_gbk(text);
  return stored.c_str();
}

}  // namespace plessa
