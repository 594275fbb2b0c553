// The tool's own CPU time per programmed MiB. qvsim runs in its own process
// (no modelled delays) and serves the devices over its sockets; this process
// does what a job does for nand.bin: reads the image, sums each piece's CRC,
// sends it, reads it back and compares. Its CPU time (getrusage, user +
// system, all threads) is divided by the MiB programmed, for 1 and for 8
// devices at once; 64 MiB images on the 4 KiB-page part, transfer mode 2
// (512 KiB pieces). See main() for the three runs.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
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
  // The first and third runs program an image file of their own, so they pay
  // for reading it (once, into the image cache their jobs share). A line then
  // goes on with the same image, device after device: the second run is one
  // more device on the image of the first, already in memory. The machine's
  // noise is large, so each run is repeated and the median reported.
  struct Run {
    unsigned devices;
    bool new_image;
    const char* key;
    const char* label;
  };
  std::vector<Run> runs = {{1, true, "tool_cpu_ms_per_mib_1", "1 device, new image "},
                           {1, false, "tool_cpu_ms_per_mib_1_next", "1 device, same image"},
                           {8, true, "tool_cpu_ms_per_mib_8", "8 devices, new image"}};
  int repeats = 5;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--devices") {
      runs = {{static_cast<unsigned>(std::atoi(argv[i + 1])), true, "tool_cpu_ms_per_mib", "devices"}};
      repeats = 1;
    }
  }
  std::map<std::string, std::vector<double>> results;
  std::uint32_t seed = 0;
  const auto image = scratch.path() / "nand.bin";
  for (int repeat = 0; repeat < repeats; ++repeat) {
    for (const Run& r : runs) {
      if (r.new_image) {
        std::filesystem::remove(image);
        if (!bench::write_random_file(image, kImageBytes, ++seed)) return EXIT_FAILURE;
      }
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
      qvsim.wait();
      if (!run.ok) {
        std::fprintf(stderr, "tool_cpu_bench: programming %u device(s) failed\n", r.devices);
        return EXIT_FAILURE;
      }
      results[r.key].push_back(run.cpu_ms_per_mib);
    }
  }
  for (const Run& r : runs) {
    std::vector<double>& values = results[r.key];
    std::sort(values.begin(), values.end());
    const double median = values[values.size() / 2];
    figures.note("  %s: %6.3f ms tool CPU per MiB (median of %zu; %.3f to %.3f)\n", r.label, median, values.size(),
                 values.front(), values.back());
    figures.add(r.key, median);
  }
  figures.finish();
  return EXIT_SUCCESS;
}
