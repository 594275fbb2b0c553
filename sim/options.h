#pragma once
// The qvsim command line.

#include <optional>
#include <string>
#include <vector>

#include "sim/port_bay.h"

namespace qvsim {

struct Options {
  BayOptions bay;
  unsigned plugged_at_start = 1;  // ports plugged at start (without --line)
  std::string trace_file;
  std::string registry_root;      // sets $TARNBECK_REGISTRY for this process
  std::string socket_dir;         // sets $QVSIM_SOCKET_DIR for this process
  std::string control_socket;     // also take commands on this Unix socket
  int tcp_port = -1;              // also serve devices on loopback TCP (-1: no)
  std::vector<std::string> readers;  // device paths served as SCSI card readers
  bool list_parts = false;
  bool help = false;
};

// Parses the arguments after the program name; an error text on failure.
std::optional<Options> parse_options(const std::vector<std::string>& args, std::string& error);

// The text of `qvsim --help`.
std::string usage_text();

}  // namespace qvsim
