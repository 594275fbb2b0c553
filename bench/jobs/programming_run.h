#pragma once
// Programs one image into the NAND of several in-process simulated devices at
// once, one thread per device as the jobs do, and measures the host's work.

#include <cstddef>

namespace bench {

struct ProgrammingFigures {
  bool ok = false;
  double mib = 0;             // programmed, all devices together
  double wall_seconds = 0;
  double cpu_ms_per_mib = 0;  // process CPU time (engine and simulator) per programmed MiB
};

ProgrammingFigures program_image_on_devices(int devices, std::size_t image_bytes);

}  // namespace bench
