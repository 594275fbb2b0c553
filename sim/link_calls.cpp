/*
 * Splits a calls message body into its calls: each header is decoded, its kind fixes how many
 * payload bytes follow it, and the call is kept with a span over those bytes before the next
 * header is read. The answer bytes the calls will return are summed and bounded by largest_data,
 * and the body must hold exactly `count` calls with nothing left over. Payload spans point into
 * `body`, so they are valid only while its bytes are.
 */
#include "sim/link_calls.h"

#include "platform/device_link.h"
#include "platform/link_frame.h"

namespace qvsim {

namespace link_frame = platform::link_frame;

namespace {

// Bytes that follow a call's header in the message, or nothing for a call
// that a sequence cannot hold.
std::optional<std::uint64_t> payload_bytes(const link_frame::Header& call) {
  switch (call.kind_or_ok) {
    case link_frame::control:
      if (call.length != platform::device_request_buffer_size) return std::nullopt;
      return call.length;
    case link_frame::write: return call.length;
    case link_frame::read: return 0;
    case link_frame::write_shared:
    // Shared transfers carry a fixed block of shared_transfer_bytes, whatever their length field
    // says.
    case link_frame::read_shared: return link_frame::shared_transfer_bytes;
    default: return std::nullopt;
  }
}

// Bytes the call's answer carries back.
std::uint64_t answer_bytes(const link_frame::Header& call) {
  if (call.kind_or_ok == link_frame::control) return platform::device_request_buffer_size;
  return call.kind_or_ok == link_frame::read ? call.length : 0;
}

}  // namespace

std::optional<std::vector<LinkCall>> parse_link_calls(std::span<const std::uint8_t> body, std::uint32_t count) {
  if (count == 0 || count > link_frame::largest_call_count) return std::nullopt;
  std::vector<LinkCall> calls;
  calls.reserve(count);
  std::uint64_t answer = 0;
  while (calls.size() < count) {
    if (body.size() < link_frame::header_size) return std::nullopt;
    const link_frame::Header call = link_frame::decode(body.data());
    body = body.subspan(link_frame::header_size);
    const std::optional<std::uint64_t> payload = payload_bytes(call);
    // The length is bounded for every kind, even a read that carries no payload.
    if (!payload || *payload > body.size() || call.length > link_frame::largest_data) return std::nullopt;
    answer += answer_bytes(call);
    if (answer > link_frame::largest_data) return std::nullopt;
    calls.push_back({call.kind_or_ok, call.value, call.length, body.first(static_cast<std::size_t>(*payload))});
    body = body.subspan(static_cast<std::size_t>(*payload));
  }
  // Bytes left after the last call make the whole message fail.
  if (!body.empty()) return std::nullopt;
  return calls;
}

}  // namespace qvsim
