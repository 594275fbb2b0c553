#pragma once
// A simulated device already running stage two, with a small NAND flash or an
// SD card, reached in-process through the device link, and a device context
// pointing at it as a job would fill it. Messages, prints and progress are
// captured.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/message_box.h"
#include "sim/faults.h"
#include "sim/in_process.h"
#include "sim/nand_flash.h"
#include "sim/sd_card.h"
#include "sim/soc_device.h"
#include "sim/trace.h"
#include "tool/device/device_context.h"
#include "tool/device/progress.h"

namespace tarnbeck::engine_test {

class CapturingSinks final : public platform::MessageSink, public ProgressSink, public DeviceEvents {
 public:
  CapturingSinks() { platform::set_message_sink(this); }
  ~CapturingSinks() override { platform::set_message_sink(nullptr); }

  platform::Answer message_box(const platform::MessageBoxRequest& request) override {
    boxes.push_back(request.text);
    return platform::Answer::ok;
  }
  void print(std::string_view text) override { prints.emplace_back(text); }
  void device_progress(int port, int code, std::int32_t value) override {
    (void)port;
    progress(code, value);
  }
  // As the events of the engine's port: the same records.
  void progress(int code, std::int32_t value) override {
    if (code == DP_PERCENT) percents.push_back(value);
  }
  platform::Answer message(const platform::MessageBoxRequest& request) override { return message_box(request); }
  void log_line(std::string_view line) override { log.emplace_back(line); }

  std::vector<std::string> boxes;
  std::vector<std::string> prints;
  std::vector<std::int32_t> percents;
  std::vector<std::string> log;
};

struct DeviceOptions {
  qvsim::Chip chip = qvsim::Chip::qv6320;
  std::uint32_t page_size = 2048;
  std::uint32_t spare_size = 64;
  std::uint32_t pages_per_block = 64;
  std::uint32_t blocks = 16;
  std::set<std::uint32_t> factory_bad_blocks;
  qvsim::FaultPlan faults;
  bool sd_card = false;
};

class SimulatedDevice {
 public:
  explicit SimulatedDevice(const DeviceOptions& options = {});
  ~SimulatedDevice();
  SimulatedDevice(const SimulatedDevice&) = delete;
  SimulatedDevice& operator=(const SimulatedDevice&) = delete;

  qvsim::SocDevice& soc() { return link_->device(); }
  qvsim::NandFlash& nand() { return *nand_; }
  qvsim::SdCard& card() { return *card_; }
  std::vector<qvsim::RequestRecord> records() const { return trace_->records(); }

  // Start page (or sector) of each NAND program (or SD write) in order.
  std::vector<std::uint32_t> addresses_of(unsigned nand_operation) const;
  // Length words of each such operation.
  std::vector<std::uint32_t> lengths_of(unsigned nand_operation) const;

  DeviceContext context;
  DeviceBuffers buffers;

 private:
  std::shared_ptr<qvsim::NandFlash> nand_;
  std::shared_ptr<qvsim::SdCard> card_;
  std::shared_ptr<qvsim::MemoryTrace> trace_;
  std::unique_ptr<qvsim::InProcessDevice> link_;
};

// Deterministic image bytes that differ from page to page.
std::vector<std::uint8_t> image_bytes(std::size_t size, unsigned seed = 1);

// Writes `bytes` to a fresh file in the test's temporary directory.
std::filesystem::path write_image(const std::vector<std::uint8_t>& bytes);

}  // namespace tarnbeck::engine_test
