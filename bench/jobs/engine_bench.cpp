// Figures of the programming engine: the piece CRC (against a one-look-up-
// per-byte CRC of the same polynomial), the read-back comparison, and the host
// CPU time per programmed MiB against the in-process simulator with no
// modelled delays, for one device and for eight at once.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <random>
#include <vector>

#include "bench/jobs/programming_run.h"
#include "tool/jobs/piece_crc.h"
#include "tool/jobs/readback.h"

namespace {

using Clock = std::chrono::steady_clock;

// Runs `work` (which handles `bytes` bytes) until about half a second has
// passed and returns MB/s (10^6 bytes per second).
double megabytes_per_second(std::size_t bytes, const std::function<void()>& work) {
  work();  // warm caches and tables
  const auto begin = Clock::now();
  std::size_t rounds = 0;
  std::chrono::duration<double> elapsed{};
  do {
    work();
    ++rounds;
    elapsed = Clock::now() - begin;
  } while (elapsed.count() < 0.5);
  return static_cast<double>(bytes) * static_cast<double>(rounds) / elapsed.count() / 1e6;
}

volatile std::uint32_t sink;

}  // namespace

int main() {
  // One block piece of a 4 KiB-page flash in mode 0 (128 pages of 4096 + 224):
  // the size the engine sums per request.
  std::vector<std::uint8_t> piece(128 * (4096 + 224));
  std::mt19937 random(1);
  for (auto& byte : piece) byte = static_cast<std::uint8_t>(random());

  const double sliced = megabytes_per_second(piece.size(), [&] { sink = tarnbeck::piece_crc(piece); });
  const double bytewise = megabytes_per_second(piece.size(), [&] { sink = tarnbeck::piece_crc_bytewise(piece); });
  std::printf("piece CRC:            %8.0f MB/s (byte-at-a-time table: %.0f MB/s, ratio %.1fx)\n", sliced, bytewise,
              sliced / bytewise);

  std::vector<std::uint8_t> copy = piece;
  const double compare = megabytes_per_second(piece.size(), [&] {
    sink = static_cast<std::uint32_t>(tarnbeck::compare_readback(piece.data(), copy.data(),
                                                                 static_cast<std::uint32_t>(piece.size()), 4096, 224));
  });
  std::printf("compare_readback:     %8.0f MB/s (4096 + 224 byte pages)\n", compare);

  for (int devices : {1, 8}) {
    const bench::ProgrammingFigures figures = bench::program_image_on_devices(devices, 64u << 20);
    if (!figures.ok) {
      std::printf("programming run with %d device(s) failed\n", devices);
      return EXIT_FAILURE;
    }
    std::printf("NAND programming, %d device%s: %6.2f ms host CPU per programmed MiB (%.0f MiB in %.2f s wall, "
                "engine and in-process simulator together)\n",
                devices, devices == 1 ? " " : "s", figures.cpu_ms_per_mib, figures.mib, figures.wall_seconds);
  }
  return EXIT_SUCCESS;
}
