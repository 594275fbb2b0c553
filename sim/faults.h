#pragma once
// Faults a simulated device can be told to show, so that the tool's failure
// paths can be exercised on purpose.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qvsim {

struct RequestFault {
  std::uint32_t code = 0;                 // control code of the request
  std::optional<unsigned> operation;      // for NAND_OPS: only this operation code
  unsigned occurrence = 1;                // the n-th such request fails (1 = the first)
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
};

// Parses one fault option of the qvsim command line:
//   fail=CODE[:OP][@N]     the N-th request with control code CODE (hex or
//                          decimal; OP = NAND operation) fails
//   fail-request=N         the N-th request fails
//   answer=TEXT            GET_CPU_INFO answers TEXT (8 characters)
//   disconnect=N           the device goes away after N requests
//   crc=N                  the N-th program reports a CRC mismatch
//   program-fail=B         block B fails to program
//   erase-fail=B           block B fails to erase
//   corrupt-read=P         page P reads back corrupted
// Returns an error text, empty on success.
std::string add_fault(FaultPlan& plan, const std::string& spec);

}  // namespace qvsim
