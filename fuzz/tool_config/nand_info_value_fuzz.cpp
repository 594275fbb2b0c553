// The value parser of the flash database: any text either gives thirteen
// numbers and a name of at most 128 characters, or is refused.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tool/config/flash_database.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view value(reinterpret_cast<const char*>(data), size);
  tarnbeck::FlashRecord record;
  if (tarnbeck::parse_flash_value(value, record)) {
    if (record.name.size() > tarnbeck::kFlashNameLimit) std::abort();
    if (value.size() >= tarnbeck::kFlashValueBuffer && record.name.size() > tarnbeck::kFlashValueBuffer) std::abort();
  }
  return 0;
}
