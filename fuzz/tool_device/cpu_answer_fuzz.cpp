// The identification answer comes straight from the device: any bytes, any
// length. Both decoders must look at no more than 8 of them, agree on what
// counts as the answer, and only ever give their documented codes. The
// hand-off record round-trips through its wire form whatever the bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "tool/device/cpu_answer.h"
#include "tool/device/handoff_config.h"
#include "wire/handoff_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  std::uint32_t cpu_id = 0x1234;
  const int boot = tarnbeck::decode_boot_answer(raw, cpu_id);
  const int variant = tarnbeck::decode_variant_answer(raw);
  if (boot < 0 || boot > 8 || variant < 0 || variant > 6) std::abort();
  if (boot == 0 && cpu_id != 0x1234) std::abort();
  if (boot != 0 && cpu_id != 0x6210 && cpu_id != 0x6320 && cpu_id != 0x6430 && cpu_id != 0x6540) std::abort();
  if (tarnbeck::answer_text(raw).size() > 8) std::abort();

  if (size >= wire::kHandOffSize) {
    const auto bytes = std::span<const std::uint8_t, wire::kHandOffSize>(data, wire::kHandOffSize);
    const wire::HandOffConfig record = wire::decode_handoff(bytes);
    const wire::HandOffBytes again = wire::encode_handoff(record);
    for (std::size_t i = 0; i < again.size(); ++i) {
      if (again[i] != data[i]) std::abort();
    }
    (void)tarnbeck::validate_handoff(record);
    (void)tarnbeck::sdram_size_of(record);
  }
  return 0;
}
