#pragma once
// The narrow texts a device slot hands out. Each export that returns text
// has its own storage in the slot, so a text stays valid until the next call
// of the same export for the same device index, whatever the other exports
// or the other devices do meanwhile.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace plessa {

enum class ReturnedText : std::size_t { flash_id, controller_name, error_message };

class ReturnedTexts {
 public:
  // Converts `text` to the ANSI code page (GBK; characters it lacks become
  // '?') into the export's storage and returns the stored text.
  const char* keep(ReturnedText which, std::wstring_view text);

 private:
  std::array<std::string, 3> texts_;
};

}  // namespace plessa
