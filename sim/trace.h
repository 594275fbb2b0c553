#pragma once
// The request trace of simulated devices: one record per control request (or
// SCSI command), with the bulk data the request took and gave, as lengths and
// digests, and the status word it answered.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qvsim {

struct RequestRecord {
  std::string device;                 // the device's name (its port, "port3", or a test's name)
  std::uint64_t sequence = 0;         // 1, 2, ... per device, counting every request
  std::string request;                // "GET_CPU_INFO", "NAND_OPS", "SCSI", ...
  std::uint32_t code = 0;             // control code (SCSI: the operation code of the command block)
  std::uint32_t argument = 0;         // argument word (SCSI: the logical block address)
  std::optional<unsigned> operation;  // NAND operation code, for NAND_OPS
  std::size_t data_in = 0;            // bulk bytes the request took from the host
  std::uint64_t data_in_digest = 0;   // FNV-1a 64 of those bytes (0 when none)
  std::size_t data_out = 0;           // bulk bytes the request gave for reading, status excluded
  std::uint64_t data_out_digest = 0;
  std::optional<std::uint32_t> status;  // status word of the status record, when one was queued
  bool accepted = true;               // false: the control call failed
  std::string note;                   // what else happened: injected fault, refusal, ...
  // The request broke the device contract (a request out of order, data that
  // does not fit what was announced, ...); the note says how. Faults and the
  // flash's own condition (bad blocks) are not breaches.
  bool breach = false;
};

// 64-bit FNV-1a, the data digest of the trace.
std::uint64_t fnv1a64(const void* data, std::size_t size, std::uint64_t seed = 0xcbf29ce484222325ull);

// The record as one JSON object on one line (no newline), keys:
// device, seq, request, code, arg, op, in, in_digest, out, out_digest,
// status, ok, note (op, status and note only when present; digests as
// 16 lowercase hex digits in a string).
std::string to_json_line(const RequestRecord& record);

// Where devices send their records; shared by several devices, thread-safe.
class TraceSink {
 public:
  virtual ~TraceSink() = default;
  virtual void record(const RequestRecord& record) = 0;
};

// Keeps every record in memory, for tests.
class MemoryTrace final : public TraceSink {
 public:
  void record(const RequestRecord& record) override;
  std::vector<RequestRecord> records() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<RequestRecord> records_;
};

// Appends each record as a JSON line to a file, flushed per line.
class JsonLinesTrace final : public TraceSink {
 public:
  explicit JsonLinesTrace(const std::filesystem::path& file);
  bool is_open() const { return out_.is_open(); }
  void record(const RequestRecord& record) override;

 private:
  std::mutex mutex_;
  std::ofstream out_;
};

}  // namespace qvsim
