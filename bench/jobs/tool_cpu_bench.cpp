// The tool's own CPU time per programmed MiB. qvsim runs in its own process
// (no modelled delays) and serves the devices over its sockets; this process
// does what a job does for nand.bin: reads the image, sums each piece's CRC,
// sends it, reads it back and compares. Its CPU time (getrusage, user +
// system, all threads) is divided by the MiB programmed, for 1 and for 8
// devices at once; 64 MiB images on the 4 KiB-page part, transfer mode 2
// (512 KiB pieces). The first two runs program an image file of their own,
// so their figures include reading the file; the third is the next device
// of a line on an image already read.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/jobs/programming_run.h"
#include "bench/support/child_process.h"
#include "bench/support/figures.h"
#include "bench/support/scratch.h"

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kImageBytes = 64u << 20;
constexpr bench::NandGeometry kPart{4096, 128, 128, 4096};  // K9GAG08U0M
constexpr const char* kPartName = "K9GAG08U0M";

// Starts qvsim with `devices` devices in stage two and returns their paths.
std::vector<std::string> start_devices(bench::ChildProcess& qvsim, unsigned devices) {
  std::vector<std::string> paths;
  while (paths.size() < devices) {
    const auto line = qvsim.wait_for_prefix("plugged ", 30s);
    if (!line) return {};
    paths.push_back(line->substr(line->find(' ', 8) + 1));
  }
  if (!qvsim.wait_for_prefix("ready", 30s)) return {};
  return paths;
}

}  // namespace

int main(int argc, char** argv) {
  bench::Figures figures(bench::wants_json(argc, argv));
  bench::ScratchDirectory scratch("tool-cpu-bench", true);
  if (!scratch.ok()) return EXIT_FAILURE;
  ::setenv("TARNBECK_REGISTRY", (scratch.path() / "registry").c_str(), 1);
  ::setenv("QVSIM_SOCKET_DIR", (scratch.path() / "sockets").c_str(), 1);

  figures.note("Tool CPU per programmed MiB: qvsim in its own process over its sockets, no modelled delays,\n"
               "%zu MiB image per device on the %s part (4096 + 128 bytes, 128 pages a block), mode 2\n",
               kImageBytes >> 20, kPartName);
  // Each run programs an image file of its own, so it pays for reading it
  // (once, into the image cache its jobs share). A line then goes on with the
  // same image, device after device: the last run is one more device on the
  // image of the first, already in memory.
  struct Run {
    unsigned devices;
    const char* image;
    const char* key;
    const char* label;
  };
  std::vector<Run> runs = {{1, "first.bin", "tool_cpu_ms_per_mib_1", "1 device, new image "},
                           {8, "second.bin", "tool_cpu_ms_per_mib_8", "8 devices, new image"},
                           {1, "first.bin", "tool_cpu_ms_per_mib_1_next", "1 device, same image"}};
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--devices") {
      runs = {{static_cast<unsigned>(std::atoi(argv[i + 1])), "only.bin", "tool_cpu_ms_per_mib", "devices"}};
    }
  }
  std::uint32_t seed = 0;
  for (const Run& r : runs) {
    const auto image = scratch.path() / r.image;
    if (!std::filesystem::exists(image) && !bench::write_random_file(image, kImageBytes, ++seed))
      return EXIT_FAILURE;
    const std::string program = (bench::build_bin_directory() / "qvsim").string();
    bench::ChildProcess qvsim(program, {"--devices", std::to_string(r.devices), "--stage-two", "--chip", "6320",
                                        "--nand", kPartName});
    const std::vector<std::string> paths = start_devices(qvsim, r.devices);
    if (paths.size() != r.devices) {
      std::fprintf(stderr, "tool_cpu_bench: qvsim (%s) did not start %u devices\n", program.c_str(), r.devices);
      return EXIT_FAILURE;
    }
    const bench::ProgrammingFigures run = bench::program_image_on_devices(paths, kPart, image);
    qvsim.send("quit");
    rusage simulator{};
    qvsim.wait(&simulator);
    if (!run.ok) {
      std::fprintf(stderr, "tool_cpu_bench: programming %u device(s) failed\n", r.devices);
      return EXIT_FAILURE;
    }
    figures.note("  %s: %6.3f ms tool CPU per MiB (%.0f MiB, %.3f s CPU, %.2f s wall; qvsim used %.2f s CPU)\n",
                 r.label, run.cpu_ms_per_mib, run.mib, run.cpu_seconds, run.wall_seconds,
                 bench::cpu_seconds(simulator));
    figures.add(r.key, run.cpu_ms_per_mib);
  }
  figures.finish();
  return EXIT_SUCCESS;
}
