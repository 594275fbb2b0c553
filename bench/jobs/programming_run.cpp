#include "bench/jobs/programming_run.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "sim/in_process.h"
#include "sim/nand_flash.h"
#include "sim/soc_device.h"
#include "tool/config/zone_table.h"
#include "tool/device/device_context.h"
#include "tool/jobs/nand_engine.h"
#include "tool/jobs/readback.h"

namespace bench {
namespace {

std::filesystem::path write_image(std::size_t size) {
  const auto file = std::filesystem::temp_directory_path() / "tarnbeck_engine_bench.bin";
  std::vector<char> bytes(size);
  std::mt19937 random(3);
  for (auto& byte : bytes) byte = static_cast<char>(random());
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(size));
  return file;
}

struct Station {
  std::unique_ptr<qvsim::InProcessDevice> link;
  tarnbeck::DeviceBuffers buffers;
  tarnbeck::DeviceContext context;
};

std::unique_ptr<Station> make_station(int index, const qvsim::NandPart& part) {
  auto station = std::make_unique<Station>();
  auto soc = std::make_shared<qvsim::SocDevice>(qvsim::Chip::qv6320, "bench" + std::to_string(index));
  soc->attach_nand(std::make_shared<qvsim::NandFlash>(part));
  soc->start_in_stage_two();
  const std::string path = "\\\\?\\USB#Vid_engine_bench#" + std::to_string(index);
  station->link = std::make_unique<qvsim::InProcessDevice>(path, soc);
  tarnbeck::DeviceContext& ctx = station->context;
  station->buffers.attach(ctx);
  station->buffers.chip_select[0] = 1;
  ctx.handle = platform::device_open(path, nullptr);
  ctx.page_size = part.page_size;
  ctx.oob_size = part.spare_size;
  ctx.block_size = part.block_bytes();
  ctx.handoff.nand_pages_per_block = part.pages_per_block;
  ctx.handoff.cpu_id = 0x6320;
  ctx.cpu_type = 1;
  ctx.compare = tarnbeck::compare_readback;
  ctx.nand_option = 2;
  ctx.file_index = 0;
  return station;
}

}  // namespace

ProgrammingFigures program_image_on_devices(int devices, std::size_t image_bytes) {
  const qvsim::NandPart& part = qvsim::nand_parts().front();
  const std::filesystem::path image = write_image(image_bytes);
  tarnbeck::ZoneTable zones;
  zones.start_pages.fill(static_cast<std::int32_t>(part.blocks_per_chip * part.pages_per_block));
  zones.start_pages[0] = static_cast<std::int32_t>(part.pages_per_block);
  zones.end_page = zones.start_pages[1];

  std::vector<std::unique_ptr<Station>> stations;
  for (int i = 0; i < devices; ++i) stations.push_back(make_station(i, part));

  std::atomic<int> verified{0};
  const std::clock_t cpu_begin = std::clock();
  const auto wall_begin = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (auto& station : stations) {
    threads.emplace_back([&station, &zones, &image, &verified] {
      station->context.start = station->context.handoff.nand_pages_per_block;
      std::uint8_t flag = 0;
      if (tarnbeck::program_file(station->context, {&flag, 1}, image, zones) == 1 && flag == 1) ++verified;
    });
  }
  for (auto& thread : threads) thread.join();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_begin).count();
  const double cpu_ms = 1000.0 * static_cast<double>(std::clock() - cpu_begin) / CLOCKS_PER_SEC;

  for (auto& station : stations) platform::device_close(station->context.handle);
  std::filesystem::remove(image);

  ProgrammingFigures figures;
  figures.ok = verified == devices;
  figures.mib = static_cast<double>(image_bytes) * devices / (1 << 20);
  figures.wall_seconds = wall;
  figures.cpu_ms_per_mib = cpu_ms / figures.mib;
  return figures;
}

}  // namespace bench
