#pragma once
// Fixtures of the serial-number station and debug dialog tests: captured
// message boxes, a scratch directory standing for drive C, stage programs,
// and a simulated 6430 with an SD/MMC card reachable in this process.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include "tests/support/captured_messages.h"
#include "tests/support/scratch_directory.h"
#include "platform/message_box.h"
#include "sim/chip.h"
#include "sim/in_process.h"
#include "sim/sd_card.h"
#include "sim/soc_device.h"
#include "sim/trace.h"
#include "tool/device/boot.h"
#include "tool/device/handoff_config.h"
#include "wire/handoff_record.h"

namespace tarnbeck::sn_test {

using test_support::CapturedMessages;
using test_support::ScratchDirectory;
using test_support::write_file;

inline std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// $TARNBECK_DRIVE_C pointed at a scratch directory for the test's life.
class DriveC {
 public:
  DriveC() { ::setenv("TARNBECK_DRIVE_C", root_.path().c_str(), 1); }
  ~DriveC() { ::unsetenv("TARNBECK_DRIVE_C"); }
  const std::filesystem::path& root() const { return root_.path(); }

 private:
  ScratchDirectory root_;
};

// Small stage programs and a boot without the device's settle pauses.
class QuickBoot {
 public:
  QuickBoot() {
    for (const char* name : {"fw.bin", "fw_ddr1.bin", "fw_ddr2.bin", "fw_mddr.bin", "usb_boot.bin"}) {
      write_file(directory_.path() / name, std::vector<std::uint8_t>(600, 0x5A));
    }
  }
  BootSetup setup(std::uint32_t stage_one_address = 0x80000000) const {
    BootSetup s;
    s.file_directory = directory_.path();
    s.stage_one_address = stage_one_address;
    s.stage_one_settle_ms = 0;
    s.stage_two_settle_ms = 0;
    return s;
  }

 private:
  ScratchDirectory directory_;
};

// A record that stage two accepts.
inline wire::HandOffConfig valid_template() {
  wire::HandOffConfig record;
  handoff_defaults(record);
  record.nand_oob_size = 64;
  record.nand_plane_num = 1;
  record.nand_blocks_per_chip = 2048;
  return record;
}

// A 6430 with a small card, registered in this process under `path`.
class SimulatedDevice {
 public:
  explicit SimulatedDevice(std::string path = "\\\\?\\USB#Vid_sn#port0")
      : card_(std::make_shared<qvsim::SdCard>(0x20000)), trace_(std::make_shared<qvsim::MemoryTrace>()) {
    auto device = std::make_shared<qvsim::SocDevice>(qvsim::Chip::qv6430, "port0");
    device->attach_card(card_);
    device->set_trace(trace_);
    registration_ = std::make_unique<qvsim::InProcessDevice>(std::move(path), device);
  }
  const std::string& path() const { return registration_->path(); }
  qvsim::SocDevice& device() const { return registration_->device(); }
  qvsim::SdCard& card() const { return *card_; }
  std::vector<qvsim::RequestRecord> trace() const { return trace_->records(); }

 private:
  std::shared_ptr<qvsim::SdCard> card_;
  std::shared_ptr<qvsim::MemoryTrace> trace_;
  std::unique_ptr<qvsim::InProcessDevice> registration_;
};

}  // namespace tarnbeck::sn_test
