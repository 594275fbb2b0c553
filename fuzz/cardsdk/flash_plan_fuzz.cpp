// Bytes as a FLASH.json of cardsys-plan and as its --bad list: both must be
// refused cleanly or give a description whose geometry holds.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "cardsdk/base/error.h"
#include "tools/cardsys-plan/flash_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const cardsys_plan::FlashPlanInput input = cardsys_plan::parse_flash_json(text);
    (void)input.flash.geometry().device_blocks();
  } catch (const std::invalid_argument&) {
  } catch (const plessa::CError&) {
  }
  try {
    (void)cardsys_plan::parse_bad_blocks(text);
  } catch (const std::invalid_argument&) {
  }
  return 0;
}
