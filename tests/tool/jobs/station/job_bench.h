#pragma once
// A bench for whole jobs: a copy of the factory kit as the program
// directory (stage programs, descriptions, flash database, board files,
// skymedi folder), the production log beside it, a loaded board, simulated
// devices registered in-process, and a progress sink that records what each
// port's row was told.

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "sim/controller_card.h"
#include "sim/in_process.h"
#include "sim/nand_flash.h"
#include "sim/sd_card.h"
#include "sim/soc_device.h"
#include "sim/trace.h"
#include "tests/support/scratch_directory.h"
#include "tests/tool/jobs/station/sim_device.h"
#include "tool/config/board_settings.h"
#include "tool/jobs/cards/card_library.h"
#include "tool/jobs/station/port_job.h"
#include "tool/jobs/station/production_log.h"
#include "tool/device/progress.h"
#include "wire/ports.h"

namespace tarnbeck::job_testing {

// Pages of the file zones the benches use (64 pages per block: ten blocks each).
inline constexpr std::int32_t kZonePages = 640;

struct ProgressEvent {
  int code;
  std::int32_t value;
  bool operator==(const ProgressEvent&) const = default;
};

class RecordingProgress final : public ProgressSink {
 public:
  void device_progress(int port, int code, std::int32_t value) override {
    std::function<void(int, int, std::int32_t)> hook;
    {
      std::lock_guard lock(mutex_);
      events_[port].push_back({code, value});
      hook = hook_;
    }
    if (hook) hook(port, code, value);
  }
  // Everything but the engine's file percentages.
  std::vector<ProgressEvent> steps(int port) const {
    std::lock_guard lock(mutex_);
    std::vector<ProgressEvent> out;
    auto it = events_.find(port);
    if (it == events_.end()) return out;
    std::copy_if(it->second.begin(), it->second.end(), std::back_inserter(out),
                 [](const ProgressEvent& e) { return e.code != DP_PERCENT; });
    return out;
  }
  // Called on the job's thread after each message is recorded.
  void set_hook(std::function<void(int, int, std::int32_t)> hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
  }

 private:
  mutable std::mutex mutex_;
  std::map<int, std::vector<ProgressEvent>> events_;
  std::function<void(int, int, std::int32_t)> hook_;
};

// A small flash with the identity of a part the flash database knows.
inline qvsim::NandPart small_part(std::string_view name = "K9F2G08U0B") {
  qvsim::NandPart part = *qvsim::find_nand_part(name);
  part.blocks_per_chip = 128;
  return part;
}

class JobBench {
  platform::testing::ScratchDirectory root_;

 public:
  JobBench() {
    const char* source = std::getenv("TARNBECK_SOURCE_DIR");
    std::filesystem::copy(std::filesystem::path(source != nullptr ? source : ".") / "factory-kit", root_.path(),
                          std::filesystem::copy_options::recursive);
    board.load("6320_default.ini");
    board.edit([](BoardSettings& b) {
      for (int i = 0; i < kMaxFiles; ++i) {
        b.files[static_cast<std::size_t>(i)].start_addr = i * kZonePages;
        b.files[static_cast<std::size_t>(i)].nand_option = 3;
      }
      b.end_page = 7 * kZonePages;
      default_service_pages(b);
      b.read_back_check = 1;
    });
    environment.program_directory = root_.path();
    environment.board = &board;
    environment.card_library = &card_library;
    environment.log = &log;
    environment.force_open_card = [this] { return force_open_card.load(); };
    environment.stage_one_settle_ms = 0;
    environment.stage_two_settle_ms = 0;
    for (auto& state : port_states) state.store(2);
  }
  ~JobBench() {
    // Whatever a job did, it kept to the device contract.
    EXPECT_EQ(breaches(), std::vector<std::string>{}) << "the simulated devices refused requests as breaches";
  }

  // The notes of every request the devices refused as a breach of their
  // contract, "request: note".
  std::vector<std::string> breaches() const {
    std::vector<std::string> out;
    for (const qvsim::RequestRecord& record : trace->records()) {
      if (record.breach) out.push_back(record.request + ": " + record.note);
    }
    return out;
  }
  JobBench(const JobBench&) = delete;
  JobBench& operator=(const JobBench&) = delete;

  // An image file of `size` bytes whose content tells its name and position.
  std::string image(const std::string& name, std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + name.size() * 7 + i / 4096) & 0xFF);
    const auto path = root_.path() / "images" / name;
    platform::testing::write_bytes(path, bytes);
    return path.string();
  }

  // A device on `port`, booting from its ROM, with a NAND flash or a card.
  qvsim::SocDevice& plug(int port, std::shared_ptr<qvsim::NandFlash> nand, std::shared_ptr<qvsim::Card> card = {},
                         qvsim::Chip chip = qvsim::Chip::qv6320) {
    auto device = std::make_shared<qvsim::SocDevice>(chip);
    device->set_trace(trace);
    if (nand) device->attach_nand(std::move(nand));
    if (card) device->attach_card(std::move(card));
    devices_[port] = std::make_unique<qvsim::InProcessDevice>(unique_device_path("port" + std::to_string(port)), device);
    return *device;
  }
  qvsim::SocDevice& device(int port) { return devices_.at(port)->device(); }

  // Fills the port's record as the dispatcher does and opens its device.
  // The operator's CPU type is the board's unless `selected_cpu_type` says
  // otherwise (a board whose CpuType lies outside 0-5 selects 0).
  PortJob& prepare(int port, std::map<int, std::string> files, std::uint32_t cid_number = 1,
                   std::optional<std::uint32_t> selected_cpu_type = std::nullopt) {
    auto& slot_job = jobs_[port];
    if (!slot_job) slot_job = std::make_unique<PortJob>();
    PortJob& job = *slot_job;
    job.request = JobRequest{};
    job.request.port = port;
    for (auto& [slot, path] : files) {
      job.request.file_path[static_cast<std::size_t>(slot)] = path;
      job.request.file_enabled[static_cast<std::size_t>(slot)] = 1;
    }
    job.request.cpu_type = selected_cpu_type.value_or(static_cast<std::uint32_t>(board.snapshot().cpu_type));
    job.request.device_path = devices_.at(port)->path();
    job.set_sequence({1, cid_number});
    prepare_port_job(job, platform::invalid_device_handle);
    job.window = &progress;
    job.port_state = &port_states[static_cast<std::size_t>(port)];
    job.environment = &environment;
    open_port_device(job);
    return job;
  }
  PortJob& job(int port) { return *jobs_.at(port); }

  // The log lines written so far, without their time stamps.
  std::vector<std::string> log_lines() const {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(root_.path())) {
      const std::string name = entry.path().filename().string();
      if (name.size() > 7 && name.substr(name.size() - 7) == "log.txt") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    std::vector<std::string> lines;
    for (const auto& file : files) {
      std::ifstream in(file, std::ios::binary);
      std::string line;
      while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto at = line.find(" : ");
        lines.push_back(at == std::string::npos ? line : line.substr(at + 3));
      }
    }
    return lines;
  }

  std::filesystem::path root() const { return root_.path(); }

  BoardRecord board{root_.path()};
  // Loaded by the tests that open Kavix cards; outlives the jobs below.
  CardLibrary card_library;
  ProductionLog log{root_.path()};
  std::shared_ptr<qvsim::MemoryTrace> trace = std::make_shared<qvsim::MemoryTrace>();
  JobEnvironment environment;
  RecordingProgress progress;
  std::array<std::atomic<std::int32_t>, wire::kPortCount> port_states;
  std::atomic<bool> force_open_card{false};

 private:
  std::map<int, std::unique_ptr<qvsim::InProcessDevice>> devices_;
  std::map<int, std::unique_ptr<PortJob>> jobs_;  // 4 MiB each: made for the ports used
};

}  // namespace tarnbeck::job_testing
