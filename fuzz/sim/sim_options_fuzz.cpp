// The qvsim command line and its fault specifications: any words must give
// options or an error text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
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
  if (!options && error.empty()) __builtin_trap();
  qvsim::FaultPlan plan;
  for (const auto& arg : args) qvsim::add_fault(plan, arg);
  return 0;
}
