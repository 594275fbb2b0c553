/*
 * Sets up one station per device path, each with its own buffers and a context configured from the
 * NAND geometry, then runs one thread per station that programs the same image through
 * program_file against one shared zone table. Wall and process CPU time are taken around the
 * threads alone, so opening the devices and closing them afterwards are not counted. The figures
 * count as ok only when every thread's run returned 1 and set its flag to 1.
 */
#include "bench/jobs/programming_run.h"

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "bench/support/child_process.h"
#include "tool/config/zone_table.h"
#include "tool/device/device_context.h"
#include "tool/jobs/engine/nand_engine.h"
#include "tool/jobs/engine/readback.h"

namespace bench {
namespace {

struct Station {
  tarnbeck::DeviceBuffers buffers;
  tarnbeck::DeviceContext context;
};

std::unique_ptr<Station> make_station(const std::string& path, const NandGeometry& g) {
  auto station = std::make_unique<Station>();
  tarnbeck::DeviceContext& ctx = station->context;
  // The context comes from this station's own buffers, so no two devices share buffers.
  ctx = station->buffers.new_context(tarnbeck::FirstChip::selected);
  ctx.handle = platform::device_open(path, nullptr);
  ctx.page_size = g.page_size;
  ctx.oob_size = g.spare_size;
  ctx.block_size = g.page_size * g.pages_per_block;
  ctx.handoff.nand_page_size = g.page_size;
  ctx.handoff.nand_oob_size = g.spare_size;
  ctx.handoff.nand_pages_per_block = g.pages_per_block;
  ctx.handoff.cpu_id = 0x6320;
  ctx.cpu_type = 1;
  ctx.compare = tarnbeck::compare_readback;
  ctx.nand_option = 2;
  ctx.file_index = 0;
  // Programming begins at the first page of the second block; with 128 pages a block that is page
  // 128.
  ctx.start = g.pages_per_block;
  return station;
}

double process_cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return cpu_seconds(usage);
}

}  // namespace

ProgrammingFigures program_image_on_devices(const std::vector<std::string>& device_paths,
                                            const NandGeometry& geometry, const std::filesystem::path& image) {
  tarnbeck::ZoneTable zones;
  // Every zone start is set to the part's total page count (4096 blocks of 128 pages give 524288),
  // so only zone 0, starting at the second block, is in use; end_page then takes start_pages[1],
  // the end of the part.
  zones.start_pages.fill(static_cast<std::int32_t>(geometry.blocks * geometry.pages_per_block));
  zones.start_pages[0] = static_cast<std::int32_t>(geometry.pages_per_block);
  zones.end_page = zones.start_pages[1];

  std::vector<std::unique_ptr<Station>> stations;
  for (const auto& path : device_paths) stations.push_back(make_station(path, geometry));
  ProgrammingFigures figures;
  for (const auto& station : stations) {
    // A device that did not open ends the run before any thread starts, and the figures are
    // returned with ok still false.
    if (station->context.handle < 0) return figures;
  }

  std::atomic<int> verified{0};
  const double cpu_begin = process_cpu_seconds();
  const auto wall_begin = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (auto& station : stations) {
    threads.emplace_back([&station, &zones, &image, &verified] {
      std::uint8_t flag = 0;
      // Both the return value and the flag must be 1 to count; the counter is atomic because all
      // threads increment it.
      if (tarnbeck::program_file(station->context, {&flag, 1}, image, zones) == 1 && flag == 1) ++verified;
    });
  }
  for (auto& thread : threads) thread.join();
  figures.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_begin).count();
  figures.cpu_seconds = process_cpu_seconds() - cpu_begin;

  for (auto& station : stations) platform::device_close(station->context.handle);

  figures.ok = verified == static_cast<int>(stations.size());
  // Counts the image once per device: a 64 MiB image on 8 devices gives 512 MiB.
  figures.mib = static_cast<double>(std::filesystem::file_size(image)) * static_cast<double>(stations.size()) /
                (1 << 20);
  figures.cpu_ms_per_mib = 1000.0 * figures.cpu_seconds / figures.mib;
  return figures;
}

}  // namespace bench
