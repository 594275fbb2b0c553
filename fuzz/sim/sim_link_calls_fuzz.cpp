// A calls message body as a host may send it: the first byte gives the call
// count, the rest is the body. Whatever it holds, the device side either
// refuses it or gives calls whose payloads lie inside the body.

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/link_frame.h"
#include "sim/link_calls.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> body(data + 1, size - 1);
  const auto calls = qvsim::parse_link_calls(body, data[0]);
  if (!calls) return 0;
  if (calls->size() != data[0]) __builtin_trap();
  for (const qvsim::LinkCall& call : *calls) {
    if (call.payload.data() < body.data() || call.payload.data() + call.payload.size() > body.data() + body.size())
      __builtin_trap();
    if (call.kind == platform::link_frame::write && call.payload.size() != call.length) __builtin_trap();
  }
  return 0;
}
