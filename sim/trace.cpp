/*
 * Computes the FNV-1a digests the records carry, renders a RequestRecord as one JSON line, and
 * implements two sinks: one that keeps copies of records in memory and one that appends their
 * lines to a file. Each sink guards its storage with its own mutex so several devices can record
 * at once.
 */
#include "sim/trace.h"

#include "sim/json_text.h"

namespace qvsim {

std::uint64_t fnv1a64(const void* data, std::size_t size, std::uint64_t seed) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  // Passing an earlier result as the seed continues the digest over another buffer; with size 0
  // the seed comes back unchanged.
  std::uint64_t hash = seed;
  for (std::size_t i = 0; i < size; ++i) {
    hash ^= bytes[i];
    // 0x100000001b3 is the 64-bit FNV prime; doing the xor before the multiply is what makes this
    // FNV-1a.
    hash *= 0x100000001b3ull;
  }
  return hash;
}

std::string to_json_line(const RequestRecord& r) {
  JsonObject line;
  line["device"] = r.device;
  line["seq"] = r.sequence;
  line["request"] = r.request;
  line["code"] = r.code;
  line["arg"] = r.argument;
  // An absent optional field leaves its key out of the line rather than writing null.
  if (r.operation) line["op"] = *r.operation;
  line["in"] = r.data_in;
  line["in_digest"] = hex64(r.data_in_digest);
  line["out"] = r.data_out;
  line["out_digest"] = hex64(r.data_out_digest);
  if (r.status) line["status"] = *r.status;
  line["ok"] = r.accepted;
  if (!r.note.empty()) line["note"] = r.note;
  if (r.breach) line["breach"] = true;
  return json_line(line);
}

void MemoryTrace::record(const RequestRecord& record) {
  std::lock_guard lock(mutex_);
  records_.push_back(record);
}

std::vector<RequestRecord> MemoryTrace::records() const {
  std::lock_guard lock(mutex_);
  // Returns a copy taken under the lock, so a test can inspect it while devices keep recording.
  return records_;
}

void MemoryTrace::clear() {
  std::lock_guard lock(mutex_);
  records_.clear();
}

// Append mode adds records to whatever the file already holds.
JsonLinesTrace::JsonLinesTrace(const std::filesystem::path& file) : out_(file, std::ios::app) {}

void JsonLinesTrace::record(const RequestRecord& record) {
  // The line is formatted before locking, so only the write and flush are serialized.
  const std::string line = to_json_line(record) + '\n';
  std::lock_guard lock(mutex_);
  out_ << line;
  out_.flush();
}

}  // namespace qvsim
