// Arbitrary bytes through every conversion: nothing may crash, and text that
// came out of a conversion must be valid enough to survive another trip.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/codepage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // As GBK: the UTF-8 produced is well formed, so it converts to wide and
  // back unchanged.
  const std::string utf8 = platform::gbk_to_utf8(bytes);
  if (platform::wide_to_utf8(platform::utf8_to_wide(utf8)) != utf8) std::abort();
  if (platform::wide_to_utf8(platform::gbk_to_wide(bytes)) != utf8) std::abort();

  // As UTF-8: the GBK produced decodes without replacement characters.
  const std::string gbk = platform::utf8_to_gbk(bytes);
  if (platform::gbk_to_utf8(gbk).find("\xEF\xBF\xBD") != std::string::npos) std::abort();

  // As wide characters (any 32-bit values, surrogates and out-of-range ones
  // included).
  std::wstring wide(size / sizeof(wchar_t), L'\0');
  for (std::size_t i = 0; i < wide.size(); ++i) {
    std::uint32_t code = 0;
    for (std::size_t b = 0; b < sizeof(wchar_t); ++b) code |= std::uint32_t{data[i * sizeof(wchar_t) + b]} << (8 * b);
    wide[i] = static_cast<wchar_t>(code);
  }
  (void)platform::wide_to_gbk(wide);
  const std::string from_wide = platform::wide_to_utf8(wide);
  if (platform::wide_to_utf8(platform::utf8_to_wide(from_wide)) != from_wide) std::abort();
  return 0;
}
