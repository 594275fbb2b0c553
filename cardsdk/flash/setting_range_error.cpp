/*
 * Builds the message from the file, key, section, label and value and throws it as a CError, so
 * control never returns to the caller.
 */
#include "cardsdk/flash/setting_range_error.h"

#include "cardsdk/base/error.h"

namespace plessa {

void throw_setting_out_of_range(const std::wstring& file, const std::wstring& section, const std::wstring& key,
                                const std::wstring& what, long long value) {
  throw CError(L"[Ini File Error] " + file + L"\n : \"" + key + L"\" in the [" + section + L"]: " + what + L" = " +
               std::to_wstring(value) + L" is out of range.");
}

}  // namespace plessa
