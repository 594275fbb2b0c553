// The serial-number sector as a device answers it, and a mask: the stored
// text is at most 18 bytes, and a number that passes validation is always a
// plain file name for the report.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tool/jobs/station/serial_number.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::array<std::uint8_t, tarnbeck::kSectorBytes> sector{};
  const std::size_t sector_bytes = std::min(size, sector.size());
  std::copy(data, data + sector_bytes, sector.begin());
  const std::string stored = tarnbeck::stored_serial_text(sector.data());
  if (stored.size() > tarnbeck::kSerialLength) std::abort();

  const std::string_view mask(reinterpret_cast<const char*>(data + sector_bytes), size - sector_bytes);
  for (const std::string_view number : {std::string_view(stored), mask.substr(0, tarnbeck::kSerialLength)}) {
    if (tarnbeck::IsValidSerial(number, mask) == 1 && !tarnbeck::is_safe_file_name(number)) std::abort();
  }
  return 0;
}
