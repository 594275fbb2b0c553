// The qvsim command line and its fault specifications: any words must give
// options or an error text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/kavix_block_options.h"
#include "sim/options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Starts with one empty argument, and each zero byte opens the next one, so the bytes "a\0b"
  // give {"a", "b"}.
  std::vector<std::string> args(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.emplace_back();
    } else {
      args.back() += static_cast<char>(data[i]);
    }
  }
  std::string error;
  const auto options = qvsim::parse_options(args, error);
  // A refused command line must also set a non-empty error text.
  if (!options && error.empty()) __builtin_trap();
  qvsim::FaultPlan plan;
  qvsim::KavixSpec kavix;
  // Every word, including one that parse_options refused, is also tried as a fault and as a
  // bad-block specification.
  for (const auto& arg : args) {
    qvsim::add_fault(plan, arg);
    qvsim::add_kavix_bad_blocks(kavix, arg);
  }
  // The faults added above are then applied to four 512-byte sectors starting at sector 0.
  std::vector<std::uint8_t> sectors(4 * 512);
  plan.sd.corrupt_read(0, sectors);
  plan.sd.write_fails(0, 4);
  qvsim::apply_kavix_faults(kavix, plan.kavix);
  return 0;
}
