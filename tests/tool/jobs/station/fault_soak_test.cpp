// The fault soak: many simulated devices through eight ports at once, each
// with one fault drawn from a seeded generator out of every fault the
// simulator offers (or none). Afterwards every device has ended passed or
// failed with the matching row report, a device that passed holds what it
// was given, the production log has one reset line for each device that
// passed and none for the others, the board counter (in memory and in the
// saved file) rose by the devices that passed, and nothing hung. The figures
// are printed. Run by scripts/soak (label soak), not by the default test run.
//
// TARNBECK_SOAK_DEVICES (default 1000) and TARNBECK_SOAK_SEED (default
// 20261212) change the run; TARNBECK_SOAK_MINUTES (default 30) bounds it.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sim/faults.h"
#include "tests/support/captured_messages.h"
#include "tests/support/scratch_directory.h"
#include "tests/tool/jobs/station/job_bench.h"
#include "wire/nand_word.h"
#include "wire/ports.h"
#include "wire/requests.h"

namespace tarnbeck {
namespace {

using job_testing::JobBench;
using test_support::CapturedMessages;
using job_testing::small_part;

unsigned env_number(const char* name, unsigned fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  return static_cast<unsigned>(std::strtoul(text, nullptr, 10));
}

enum class FaultKind {
  none,
  failing_request,      // fail=CODE[:OP]@N
  failing_request_nth,  // fail-request=N
  unknown_cpu_answer,   // answer=TEXT
  disconnect,           // disconnect=N
  crc_mismatch,         // crc=N (NAND)
  program_fail_block,   // program-fail=B (NAND)
  erase_fail_block,     // erase-fail=B (NAND)
  corrupt_read_page,    // corrupt-read=P (NAND)
  failing_card_sector,  // SD card: writes to a sector fail
  corrupt_card_read,    // SD card: a sector reads back wrong
};

constexpr FaultKind kNandFaults[] = {FaultKind::none,
                                     FaultKind::failing_request,
                                     FaultKind::failing_request_nth,
                                     FaultKind::unknown_cpu_answer,
                                     FaultKind::disconnect,
                                     FaultKind::crc_mismatch,
                                     FaultKind::program_fail_block,
                                     FaultKind::erase_fail_block,
                                     FaultKind::corrupt_read_page};
constexpr FaultKind kSdFaults[] = {FaultKind::none,       FaultKind::failing_request,     FaultKind::failing_request_nth,
                                   FaultKind::unknown_cpu_answer, FaultKind::disconnect,
                                   FaultKind::failing_card_sector, FaultKind::corrupt_card_read};

const char* name_of(FaultKind kind) {
  switch (kind) {
    case FaultKind::none: return "none";
    case FaultKind::failing_request: return "fail=CODE@N";
    case FaultKind::failing_request_nth: return "fail-request=N";
    case FaultKind::unknown_cpu_answer: return "answer=TEXT";
    case FaultKind::disconnect: return "disconnect=N";
    case FaultKind::crc_mismatch: return "crc=N";
    case FaultKind::program_fail_block: return "program-fail=B";
    case FaultKind::erase_fail_block: return "erase-fail=B";
    case FaultKind::corrupt_read_page: return "corrupt-read=P";
    case FaultKind::failing_card_sector: return "card failing sector";
    case FaultKind::corrupt_card_read: return "card corrupt read";
  }
  return "?";
}

// What one device was given and how it ended.
struct DeviceRun {
  bool sd = false;
  FaultKind kind = FaultKind::none;
  std::string fault;  // the fault in qvsim's words
  int result = 1;     // 0 passed, -1 failed, 1 not ended
  int last_row_code = 0;
  bool holds_image = false;  // SD: the card holds the image where it was written
};

struct Draw {
  FaultKind kind;
  std::string text;
  qvsim::FaultPlan plan;
  std::set<std::uint64_t> failing_sectors;
  std::set<std::uint64_t> corrupt_sectors;
};

constexpr std::uint32_t kRequestCodes[] = {
    wire::QV6210_USB_IOCTL_GET_CPU_INFO, wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS,
    wire::QV6210_USB_IOCTL_SET_DATA_LENGTH, wire::QV6210_USB_IOCTL_FLUSH_CACHES,
    wire::QV6210_USB_IOCTL_PROG_START1, wire::QV6210_USB_IOCTL_PROG_START2,
    wire::QV6210_USB_IOCTL_NAND_OPS, wire::QV6210_USB_IOCTL_RAM_OPS,
    wire::QV6210_USB_IOCTL_CONFIGRATION};

// The SD image starts at this sector and spans these many sectors.
constexpr std::uint64_t kSdStartSector = 64;
constexpr std::size_t kSdImageBytes = 0x80000 * 2 + 3 * 512;  // two full pieces and a rest
constexpr std::size_t kNandImageBytes = 40000;

Draw draw_fault(std::mt19937& random, bool sd) {
  // A quarter of the devices have no fault at all.
  const auto pick = [&](unsigned n) { return static_cast<unsigned>(random() % n); };
  Draw d;
  if (pick(4) == 0) {
    d.kind = FaultKind::none;
    d.text = "none";
    return d;
  }
  d.kind = sd ? kSdFaults[1 + pick(std::size(kSdFaults) - 1)] : kNandFaults[1 + pick(std::size(kNandFaults) - 1)];
  char text[96];
  switch (d.kind) {
    case FaultKind::failing_request: {
      const std::uint32_t code = kRequestCodes[pick(std::size(kRequestCodes))];
      const unsigned occurrence = 1 + pick(sd ? 8 : 30);
      std::snprintf(text, sizeof text, "fail=0x%x@%u", code, occurrence);
      break;
    }
    case FaultKind::failing_request_nth:
      std::snprintf(text, sizeof text, "fail-request=%u", 1 + pick(sd ? 40 : 200));
      break;
    case FaultKind::unknown_cpu_answer:
      std::snprintf(text, sizeof text, "answer=QVXXXXV1");
      break;
    case FaultKind::disconnect:
      std::snprintf(text, sizeof text, "disconnect=%u", pick(sd ? 40 : 200));
      break;
    case FaultKind::crc_mismatch:
      std::snprintf(text, sizeof text, "crc=%u", 1 + pick(6));
      break;
    case FaultKind::program_fail_block:
      std::snprintf(text, sizeof text, "program-fail=%u", pick(24));
      break;
    case FaultKind::erase_fail_block:
      std::snprintf(text, sizeof text, "erase-fail=%u", pick(24));
      break;
    case FaultKind::corrupt_read_page:
      std::snprintf(text, sizeof text, "corrupt-read=%u", pick(24 * 64));
      break;
    case FaultKind::failing_card_sector: {
      const std::uint64_t sector = kSdStartSector + pick(kSdImageBytes / 512);
      d.failing_sectors = {sector};
      std::snprintf(text, sizeof text, "card failing sector %llu", static_cast<unsigned long long>(sector));
      break;
    }
    case FaultKind::corrupt_card_read: {
      const std::uint64_t sector = kSdStartSector + pick(kSdImageBytes / 512);
      d.corrupt_sectors = {sector};
      std::snprintf(text, sizeof text, "card corrupt read %llu", static_cast<unsigned long long>(sector));
      break;
    }
    case FaultKind::none:
      break;
  }
  d.text = text;
  if (d.failing_sectors.empty() && d.corrupt_sectors.empty()) {
    const std::string error = qvsim::add_fault(d.plan, d.text);
    EXPECT_EQ(error, "") << d.text;
  }
  return d;
}

// Watches the run: a soak that has not ended in time has hung.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::minutes limit)
      : thread_([this, limit] {
          std::unique_lock lock(mutex_);
          if (!done_cv_.wait_for(lock, limit, [this] { return done_; })) {
            std::fprintf(stderr, "fault soak: no end after %d minutes, a job hangs\n", static_cast<int>(limit.count()));
            std::abort();
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_cv_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  std::thread thread_;
};

class FaultSoak : public ::testing::Test {
 protected:
  // Runs `count` devices through eight ports; the board's medium decides the job.
  std::vector<DeviceRun> run_devices(unsigned first, unsigned count, bool sd, unsigned seed) {
    bench.board.edit([&](BoardSettings& b) { b.storage_media = sd ? 1 : 0; });
    // The card's image goes to slot 0's start, as a byte address.
    bench.board.edit([&](BoardSettings& b) { b.files[0].start_addr = sd ? static_cast<std::int32_t>(kSdStartSector * 512) : 0; });
    const std::string image = sd ? bench.image("vfat.bin", kSdImageBytes) : bench.image("nand.bin", kNandImageBytes);
    const std::string image_bytes = platform::testing::read_bytes(image);
    std::vector<DeviceRun> runs(count);
    std::atomic<unsigned> next{0};
    std::mutex bench_mutex;  // the bench's port tables are not for threads
    std::vector<std::thread> ports;
    for (int port = 0; port < wire::kPortCount; ++port) {
      ports.emplace_back([&, port] {
        for (unsigned n = next++; n < count; n = next++) {
          std::mt19937 random(seed + first + n);
          Draw d = draw_fault(random, sd);
          DeviceRun& run = runs[n];
          run.sd = sd;
          run.kind = d.kind;
          run.fault = d.text;
          std::shared_ptr<qvsim::SdCard> card;
          PortJob* job = nullptr;
          {
            std::lock_guard lock(bench_mutex);
            qvsim::SocDevice* device = nullptr;
            if (sd) {
              card = std::make_shared<qvsim::SdCard>(1u << 15);
              if (!d.failing_sectors.empty()) card->set_failing_sectors(d.failing_sectors);
              if (!d.corrupt_sectors.empty()) card->set_corrupt_read_sectors(d.corrupt_sectors);
              device = &bench.plug(port, nullptr, card);
            } else {
              device = &bench.plug(port, std::make_shared<qvsim::NandFlash>(small_part()));
            }
            device->set_faults(d.plan);
            std::map<int, std::string> files = {{0, image}};
            if (!sd) files[1] = image;
            job = &bench.prepare(port, files, first + n + 1);
          }
          run.result = PortJobThread(*job);
          const auto steps = bench.progress.steps(port);
          run.last_row_code = steps.empty() ? 0 : steps.back().code;
          if (sd && run.result == 0) {
            const auto held = card->sectors(kSdStartSector, static_cast<std::uint32_t>(kSdImageBytes / 512));
            run.holds_image = std::memcmp(held.data(), image_bytes.data(), kSdImageBytes) == 0;
          }
        }
      });
    }
    for (auto& port : ports) port.join();
    return runs;
  }

  CapturedMessages boxes;
  JobBench bench;
};

TEST_F(FaultSoak, EveryDeviceEndsWithItsReportAndNothingIsLost) {
  const unsigned devices = env_number("TARNBECK_SOAK_DEVICES", 1000);
  const unsigned seed = env_number("TARNBECK_SOAK_SEED", 20261212);
  const Watchdog watchdog(std::chrono::minutes(env_number("TARNBECK_SOAK_MINUTES", 30)));
  bench.board.edit([&](BoardSettings& b) { b.read_back_check = 1; });
  const std::int32_t count_before = bench.board.programme_count();
  const std::size_t log_lines_before = bench.log_lines().size();

  const auto started = std::chrono::steady_clock::now();
  const unsigned nand_devices = devices - devices / 2;
  std::vector<DeviceRun> runs = run_devices(0, nand_devices, false, seed);
  const std::vector<DeviceRun> sd_runs = run_devices(nand_devices, devices - nand_devices, true, seed);
  runs.insert(runs.end(), sd_runs.begin(), sd_runs.end());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  // Every device ended, passed or failed, with the row report to match.
  int passed = 0;
  int failed = 0;
  std::map<std::string, std::pair<int, int>> by_fault;  // passed, failed
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const DeviceRun& run = runs[i];
    ASSERT_TRUE(run.result == 0 || run.result == -1) << "device " << i << " (" << run.fault << ") did not end";
    EXPECT_EQ(run.last_row_code, run.result == 0 ? DP_SUCCESS : DP_FAILURE) << "device " << i << " " << run.fault;
    // A device without a fault passes. (A reported CRC mismatch is retried
    // inside a file but fails a service page, which is written once.)
    if (run.kind == FaultKind::none) {
      EXPECT_EQ(run.result, 0) << "device " << i << " " << run.fault;
    }
    // Never a failure reported as success: a passed card holds its image.
    if (run.sd && run.result == 0) {
      EXPECT_TRUE(run.holds_image) << "device " << i << " " << run.fault;
    }
    (run.result == 0 ? passed : failed) += 1;
    auto& figures = by_fault[std::string(run.sd ? "SD   " : "NAND ") + name_of(run.kind)];
    (run.result == 0 ? figures.first : figures.second) += 1;
  }

  // One reset line per passed device, none for a failed one.
  int reset_lines = 0;
  const std::vector<std::string> lines = bench.log_lines();
  for (std::size_t i = log_lines_before; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.size() >= 15 && line.compare(line.size() - 15, 15, ": system reset!") == 0) ++reset_lines;
  }
  EXPECT_EQ(reset_lines, passed);

  // The counter, in memory and in the saved board, counts the passed devices.
  EXPECT_EQ(bench.board.programme_count(), count_before + passed);
  BoardSettings saved;
  ASSERT_EQ(load_board(bench.root(), "6320_default.ini", saved), 0);
  EXPECT_EQ(saved.programme_count, count_before + passed);

  std::printf("fault soak: seed %u, %u devices on %d ports (%u NAND, %u SD) in %.1f s\n", seed, devices,
              wire::kPortCount, nand_devices, devices - nand_devices, seconds);
  std::printf("fault soak: %d passed, %d failed; %d reset lines in the log; counter +%d; %zu message boxes\n", passed,
              failed, reset_lines, bench.board.programme_count() - count_before, boxes.texts().size());
  for (const auto& [fault, figures] : by_fault) {
    std::printf("fault soak:   %-26s %4d passed %4d failed\n", fault.c_str(), figures.first, figures.second);
  }
}

}  // namespace
}  // namespace tarnbeck
