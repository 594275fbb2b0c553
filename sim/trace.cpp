#include "sim/trace.h"

#include "sim/json_text.h"

namespace qvsim {

std::uint64_t fnv1a64(const void* data, std::size_t size, std::uint64_t seed) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::uint64_t hash = seed;
  for (std::size_t i = 0; i < size; ++i) {
    hash ^= bytes[i];
    hash *= 0x100000001b3ull;
  }
  return hash;
}

std::string to_json_line(const RequestRecord& r) {
  std::string out = "{\"device\":";
  append_json_string(out, r.device);
  out += ",\"seq\":" + std::to_string(r.sequence);
  out += ",\"request\":";
  append_json_string(out, r.request);
  out += ",\"code\":" + std::to_string(r.code);
  out += ",\"arg\":" + std::to_string(r.argument);
  if (r.operation) out += ",\"op\":" + std::to_string(*r.operation);
  out += ",\"in\":" + std::to_string(r.data_in);
  out += ",\"in_digest\":\"" + hex64(r.data_in_digest) + "\"";
  out += ",\"out\":" + std::to_string(r.data_out);
  out += ",\"out_digest\":\"" + hex64(r.data_out_digest) + "\"";
  if (r.status) out += ",\"status\":" + std::to_string(*r.status);
  out += r.accepted ? ",\"ok\":true" : ",\"ok\":false";
  if (!r.note.empty()) {
    out += ",\"note\":";
    append_json_string(out, r.note);
  }
  if (r.breach) out += ",\"breach\":true";
  out += '}';
  return out;
}

void MemoryTrace::record(const RequestRecord& record) {
  std::lock_guard lock(mutex_);
  records_.push_back(record);
}

std::vector<RequestRecord> MemoryTrace::records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

void MemoryTrace::clear() {
  std::lock_guard lock(mutex_);
  records_.clear();
}

JsonLinesTrace::JsonLinesTrace(const std::filesystem::path& file) : out_(file, std::ios::app) {}

void JsonLinesTrace::record(const RequestRecord& record) {
  const std::string line = to_json_line(record) + '\n';
  std::lock_guard lock(mutex_);
  out_ << line;
  out_.flush();
}

}  // namespace qvsim
