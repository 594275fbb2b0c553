#pragma once
// Faults a simulated device can be told to show, so that the tool's failure
// paths can be exercised on purpose. One plan covers every medium: the
// device's requests, the NAND behind stage two, the SD card behind it and the
// NAND behind a Kavix card's controller. One table of fault names drives the
// parser and the usage text, so the two cannot drift apart.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qvsim {

struct RequestFault {
  std::uint32_t code = 0;                 // control code of the request
  std::optional<unsigned> operation;      // for NAND_OPS: only this operation code
  unsigned occurrence = 1;                // the n-th such request fails (1 = the first)
};

// Sector faults of an SD card: what the card does wrong, whoever asks.
struct SdFaults {
  // Writes that touch one of these sectors fail (status 1) and store nothing.
  std::set<std::uint64_t> failing_sectors;
  // Sectors whose reads come back with the first byte's bits inverted (the
  // card keeps the right data): sector -> reads left to corrupt, 0 = every read.
  std::map<std::uint64_t, unsigned> corrupt_read_sectors;

  bool empty() const { return failing_sectors.empty() && corrupt_read_sectors.empty(); }
  // Whether a write of `count` sectors from `first` fails.
  bool write_fails(std::uint64_t first, std::uint64_t count) const;
  // Corrupts the sectors of a read of `out` from `first` that are due, and
  // counts the corrupted reads down. The sectors corrupted, in order.
  std::vector<std::uint64_t> corrupt_read(std::uint64_t first, std::span<std::uint8_t> out);
};

// Faults of the NAND behind a Kavix card's controller, by chip position.
struct KavixFaults {
  // Blocks whose erase fails (chip position, block).
  std::set<std::pair<unsigned, std::uint32_t>> erase_failures;
  // Blocks whose pages fail to program (chip position, block).
  std::set<std::pair<unsigned, std::uint32_t>> program_failures;
  // The bad block scan makes no progress after its first range.
  bool scan_stall = false;

  bool empty() const { return erase_failures.empty() && program_failures.empty() && !scan_stall; }
};

struct FaultPlan {
  // Requests that are not accepted (the control call fails).
  std::vector<RequestFault> failing_requests;
  // The n-th control request of the device (counting from 1) fails, whatever it is.
  std::optional<std::uint64_t> fail_request_number;
  // GET_CPU_INFO answers this 8-character text instead of the chip's answer
  // (an unknown answer, e.g. "QVXXXXV1").
  std::optional<std::string> cpu_answer;
  // After this many control requests the device goes away: every later call fails.
  std::optional<std::uint64_t> disconnect_after_requests;
  // The n-th NAND program operation (counting from 1) reports a CRC mismatch
  // although the CRC was right; each entry fires once.
  std::set<unsigned> crc_mismatch_on_programs;
  // Blocks that fail to program (status 0) and to erase (status nonzero).
  std::set<std::uint32_t> program_fail_blocks;
  std::set<std::uint32_t> erase_fail_blocks;
  // Pages whose read-back comes with a flipped bit in the first page byte
  // (the flash keeps the right data).
  std::set<std::uint32_t> corrupt_read_pages;
  // The SD card behind stage two, as the device's SD operations reach it.
  SdFaults sd;
  // The NAND behind a Kavix card (the card is made with them; see
  // KavixSpec).
  KavixFaults kavix;
};

// Parses one fault of the qvsim command line ("NAME=VALUE", or a NAME that
// takes no value) into the plan. Returns an error text, empty on success.
std::string add_fault(FaultPlan& plan, std::string_view text);

// The fault names with their values and meanings, as `qvsim --help` shows
// them: one entry a line, continued lines indented to the meanings' column.
std::string fault_usage_text();

}  // namespace qvsim
