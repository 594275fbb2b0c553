#pragma once
// The command line of cardfmt.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cardfmt {

struct Options {
  bool help = false;
  bool geometry_only = false;
  bool verify = false;
  int type = 0;
  std::string label;
  std::optional<std::uint32_t> serial;
  std::uint64_t sectors = 0;  // 0: take the size of the target
  std::string target;
};

// Throws std::invalid_argument with a message fit for the user.
Options parse_options(const std::vector<std::string>& args);

// The --help text: the synopsis, then every option and what it takes.
std::string help_text();

}  // namespace cardfmt
