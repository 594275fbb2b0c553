#pragma once
// Shared fixtures of the tool/device tests: a message sink that records what
// the tool showed and printed, stage programs in a temporary directory, and a
// simulated device reached through the device link in this process.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/device_link.h"
#include "platform/message_box.h"
#include "tests/support/captured_messages.h"
#include "tests/support/scratch_directory.h"
#include "sim/chip.h"
#include "sim/in_process.h"
#include "sim/soc_device.h"
#include "sim/trace.h"
#include "tool/device/boot.h"
#include "tool/device/device_context.h"
#include "wire/handoff_record.h"

namespace tarnbeck::device_test {

using test_support::CapturedMessages;
using test_support::file_bytes;
using test_support::write_file;
using TempDirectory = test_support::ScratchDirectory;

// Bytes that differ from position to position and from file to file.
inline std::vector<std::uint8_t> pattern_bytes(std::size_t size, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(size);
  for (std::size_t i = 0; i < size; ++i) bytes.push_back(static_cast<std::uint8_t>(i * 7 + seed));
  return bytes;
}

// Every stage program, small and each with its own bytes.
struct StagePrograms {
  TempDirectory directory;
  StagePrograms() {
    const char* names[] = {"fw.bin", "fw_ddr1.bin", "fw_ddr2.bin", "fw_mddr.bin", "usb_boot.bin"};
    std::uint8_t seed = 1;
    for (const char* name : names) write_file(directory.path() / name, pattern_bytes(600 + seed, seed)), ++seed;
  }
  std::filesystem::path path(const std::string& name) const { return directory.path() / name; }
  std::vector<std::uint8_t> bytes(const std::string& name) const { return file_bytes(path(name)); }
};

// The simulated chip for each CPU type index.
inline qvsim::Chip chip_of_cpu_type(std::uint32_t cpu_type) { return qvsim::all_chips.at(cpu_type); }

inline std::uint32_t stage_one_address_of_cpu_type(std::uint32_t cpu_type) {
  return cpu_type == 0 || cpu_type == 4 ? 0x80000000u : 0x80002000u;
}

// A record that stage two accepts: the defaults with large-page spare bytes.
inline wire::HandOffConfig valid_template() {
  wire::HandOffConfig record;
  handoff_defaults(record);
  record.nand_oob_size = 64;
  record.nand_plane_num = 1;
  record.nand_blocks_per_chip = 2048;
  return record;
}

// A simulated device of the given chip, registered in this process and opened
// through the device link, with a context ready for booting.
class SimulatedPort {
 public:
  explicit SimulatedPort(qvsim::Chip chip, qvsim::FaultPlan faults = {},
                         std::string path = "\\\\?\\USB#Vid_test#port0")
      : trace_(std::make_shared<qvsim::MemoryTrace>()) {
    auto device = std::make_shared<qvsim::SocDevice>(chip, "port0");
    device->set_faults(std::move(faults));
    device->set_trace(trace_);
    registration_ = std::make_unique<qvsim::InProcessDevice>(path, device);
    context = buffers_.new_context(FirstChip::selected);
    context.device_path = path;
    context.handle = platform::device_open(path, nullptr);
    context.handoff = valid_template();
  }
  ~SimulatedPort() {
    if (context.handle >= 0) platform::device_close(context.handle);
  }

  qvsim::SocDevice& device() const { return registration_->device(); }
  const std::shared_ptr<qvsim::SocDevice>& shared_device() const { return registration_->shared(); }
  std::vector<qvsim::RequestRecord> trace() const { return trace_->records(); }
  void clear_trace() { trace_->clear(); }
  std::uint8_t* chip_select() { return buffers_.chip_select.data(); }

  DeviceContext context;

 private:
  std::shared_ptr<qvsim::MemoryTrace> trace_;
  std::unique_ptr<qvsim::InProcessDevice> registration_;
  DeviceBuffers buffers_;
};

inline BootSetup quick_boot_setup(const StagePrograms& programs, std::uint32_t cpu_type, int ddr_type = 0) {
  BootSetup setup;
  setup.file_directory = programs.directory.path();
  setup.stage_one_address = stage_one_address_of_cpu_type(cpu_type);
  setup.ddr_type = ddr_type;
  setup.stage_one_settle_ms = 0;
  setup.stage_two_settle_ms = 0;
  return setup;
}

// Requests of a trace with the given control code.
inline std::vector<qvsim::RequestRecord> requests_with_code(const std::vector<qvsim::RequestRecord>& trace,
                                                            std::uint32_t code) {
  std::vector<qvsim::RequestRecord> found;
  for (const auto& record : trace) {
    if (record.code == code) found.push_back(record);
  }
  return found;
}

}  // namespace tarnbeck::device_test
