// Figures of the programming engine's own arithmetic: the piece CRC against
// the usual one-table byte-at-a-time CRC of the same polynomial (measured in
// the same run, on the same piece), the portable sliced form, and the
// read-back comparison.

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

#include "bench/support/figures.h"
#include "tool/jobs/engine/piece_crc.h"
#include "tool/jobs/engine/readback.h"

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

// The textbook MSB-first CRC of polynomial 0x04C11DB7: one table, one look-up
// per byte, crc = (crc << 8) ^ T[(crc >> 24) ^ b].
constexpr std::array<std::uint32_t, 256> make_table() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t value = i << 24;
    for (int bit = 0; bit < 8; ++bit) value = (value & 0x80000000u) ? (value << 1) ^ 0x04C11DB7u : value << 1;
    table[i] = value;
  }
  return table;
}
constexpr auto kTable = make_table();

std::uint32_t table_crc(const std::vector<std::uint8_t>& data) {
  std::uint32_t crc = 0;
  for (const std::uint8_t b : data) crc = (crc << 8) ^ kTable[(crc >> 24) ^ b];
  return crc;
}

volatile std::uint32_t sink;

}  // namespace

int main(int argc, char** argv) {
  bench::Figures figures(bench::wants_json(argc, argv));
  // One block piece of the 4 KiB-page part in mode 0 (128 pages of 4096 +
  // 128 bytes): the size the engine sums per request.
  std::vector<std::uint8_t> piece(128 * (4096 + 128));
  std::mt19937 random(1);
  for (auto& byte : piece) byte = static_cast<std::uint8_t>(random());

  const double table = megabytes_per_second(piece.size(), [&] { sink = table_crc(piece); });
  const double used = megabytes_per_second(piece.size(), [&] { sink = tarnbeck::piece_crc(piece); });
  const double sliced = megabytes_per_second(piece.size(), [&] { sink = tarnbeck::piece_crc_sliced(piece); });
  const bool clmul = tarnbeck::piece_crc_clmul_supported();
  figures.note("piece CRC as used (%s):\n", clmul ? "carry-less multiplication" : "sliced tables, no PCLMULQDQ here");
  figures.note("  %8.0f MB/s, %.1fx the one-table byte-at-a-time CRC in the same run (%.0f MB/s)\n", used,
               used / table, table);
  figures.note("piece CRC, portable sliced form:\n  %8.0f MB/s, %.1fx\n", sliced, sliced / table);

  std::vector<std::uint8_t> copy = piece;
  const double compare = megabytes_per_second(piece.size(), [&] {
    sink = static_cast<std::uint32_t>(
        tarnbeck::compare_readback(piece.data(), copy.data(), static_cast<std::uint32_t>(piece.size()), 4096, 128));
  });
  figures.note("read-back comparison (4096 + 128-byte pages):\n  %8.0f MB/s\n", compare);

  figures.add("piece_crc_mb_s", used);
  figures.add("table_crc_mb_s", table);
  figures.add("piece_crc_sliced_mb_s", sliced);
  figures.add("compare_readback_mb_s", compare);
  figures.finish();
  return EXIT_SUCCESS;
}
