#pragma once
// Programs one image into the NAND of several simulated devices at once, one
// thread per device as the jobs do, over the device link to a qvsim program
// running in its own process, and measures this (the tool's) process.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace bench {

struct NandGeometry {
  std::uint32_t page_size;
  std::uint32_t spare_size;
  std::uint32_t pages_per_block;
  std::uint32_t blocks;
};

struct ProgrammingFigures {
  bool ok = false;
  double mib = 0;  // programmed, all devices together
  double wall_seconds = 0;
  double cpu_seconds = 0;     // this process, user + system
  double cpu_ms_per_mib = 0;  // the same per programmed MiB
};

// Programs `image` in transfer mode 2 from the second block onwards into the
// devices at `device_paths`, which run stage two already; every piece is
// read back and compared.
ProgrammingFigures program_image_on_devices(const std::vector<std::string>& device_paths,
                                            const NandGeometry& geometry, const std::filesystem::path& image);

}  // namespace bench
