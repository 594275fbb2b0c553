/*
 * Builds a simulated device that already runs stage two, holding either a NAND part or an SD card,
 * with a trace of every request it receives. The device context is filled as a job would fill it,
 * the device geometry is sent once, and the trace is then cleared. addresses_of and lengths_of
 * replay the trace, pairing each NAND operation of a given kind with the latest data address or
 * length set before it. image_bytes and write_image supply reproducible image files.
 */
#include "tests/tool/jobs/engine/engine_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <random>

#include "tool/device/configure.h"
#include "tool/jobs/engine/readback.h"

namespace tarnbeck::engine_test {
namespace {

// Atomic counters give each device and image file a distinct name, even when they are made from
// several threads.
std::atomic<unsigned> next_device{0};
std::atomic<unsigned> next_file{0};

// Request codes from the trace that the address and length scans recognise.
constexpr std::uint32_t kNandOps = 0x22001C;
constexpr std::uint32_t kSetDataAddress = 0x220004;
constexpr std::uint32_t kSetDataLength = 0x220008;

std::uint32_t cpu_id_of(qvsim::Chip chip) {
  switch (chip) {
    case qvsim::Chip::qv6210: return 0x6210;
    case qvsim::Chip::qv6430: return 0x6430;
    case qvsim::Chip::qv6540: return 0x6540;
    // Any chip not listed gets 0x6320.
    default: return 0x6320;
  }
}

std::uint32_t cpu_type_of(qvsim::Chip chip) {
  switch (chip) {
    case qvsim::Chip::qv6210: return 0;
    case qvsim::Chip::qv6320: return 1;
    case qvsim::Chip::qv6325: return 2;
    case qvsim::Chip::qv6105b: return 3;
    case qvsim::Chip::qv6430: return 4;
    case qvsim::Chip::qv6540: return 5;
  }
  // Reached only for values outside the listed enumerators.
  return 1;
}

}  // namespace

SimulatedDevice::SimulatedDevice(const DeviceOptions& options) {
  const std::string path = "\\\\?\\USB#Vid_engine_test#" + std::to_string(next_device++);
  auto soc = std::make_shared<qvsim::SocDevice>(options.chip, "engine-test");
  if (options.sd_card) {
    // 1 << 16 sectors of 512 bytes gives 32 MiB.
    card_ = std::make_shared<qvsim::SdCard>(1u << 16);  // 32 MiB
    soc->attach_card(card_);
  } else {
    qvsim::NandPart part{"test part", {0xEC, 0xDA, 0x10, 0x95, 0x44}, options.page_size, options.spare_size,
                         options.pages_per_block, options.blocks, 3};
    nand_ = std::make_shared<qvsim::NandFlash>(part, 1, options.factory_bad_blocks);
    soc->attach_nand(nand_);
  }
  trace_ = std::make_shared<qvsim::MemoryTrace>();
  soc->set_trace(trace_);
  soc->set_faults(options.faults);
  soc->start_in_stage_two();
  // The in-process link uses the same path that context.handle is opened with below.
  link_ = std::make_unique<qvsim::InProcessDevice>(path, soc);

  context = buffers.new_context(FirstChip::selected);
  context.device_path = path;
  context.handle = platform::device_open(path, nullptr);
  // An SD card is addressed in 512-byte sectors, whatever the NAND options say.
  context.page_size = options.sd_card ? 512 : options.page_size;
  context.oob_size = options.spare_size;
  // With the defaults, 2048 × 64 gives 131072 bytes per block.
  context.block_size = options.page_size * options.pages_per_block;
  context.page_2k = options.page_size == 2048 ? 1 : 0;
  context.handoff.nand_pages_per_block = options.pages_per_block;
  context.handoff.nand_page_size = options.page_size;
  context.handoff.nand_oob_size = options.spare_size;
  context.handoff.cpu_id = cpu_id_of(options.chip);
  context.cpu_type = cpu_type_of(options.chip);
  context.compare = compare_readback;
  // Stage two serves its media once it has a record; this one tells it the
  // test's geometry, as the job's configuration would.
  send_handoff(context, HandoffCheck::never);
  // Cleared after the handoff, so records start with the engine's own requests.
  trace_->clear();  // the tests look at what the engine sends
}

SimulatedDevice::~SimulatedDevice() {
  if (context.handle != -1) platform::device_close(context.handle);
}

std::vector<std::uint32_t> SimulatedDevice::addresses_of(unsigned nand_operation) const {
  std::vector<std::uint32_t> addresses;
  std::uint32_t address = 0;
  for (const qvsim::RequestRecord& record : records()) {
    // Remembers the most recent data address. An operation seen before any address is set records
    // 0.
    if (record.code == kSetDataAddress) address = record.argument;
    if (record.code == kNandOps && record.operation == nand_operation) addresses.push_back(address);
  }
  return addresses;
}

std::vector<std::uint32_t> SimulatedDevice::lengths_of(unsigned nand_operation) const {
  std::vector<std::uint32_t> lengths;
  std::uint32_t length = 0;
  for (const qvsim::RequestRecord& record : records()) {
    // Same pairing as addresses_of, using the most recent length word.
    if (record.code == kSetDataLength) length = record.argument;
    if (record.code == kNandOps && record.operation == nand_operation) lengths.push_back(length);
  }
  return lengths;
}

std::vector<std::uint8_t> image_bytes(std::size_t size, unsigned seed) {
  // A fixed seed gives the same bytes on every run, and each byte is the low 8 bits of one draw.
  std::mt19937 random(seed);
  std::vector<std::uint8_t> bytes(size);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

std::filesystem::path write_image(const std::vector<std::uint8_t>& bytes) {
  const auto* test = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string("engine_") + test->name() + "_" + std::to_string(next_file++) + ".bin";
  for (char& c : name) {
    // Parameterized test names contain '/', which would otherwise be read as a directory in the
    // file name.
    if (c == '/') c = '_';
  }
  const std::filesystem::path file = std::filesystem::path(testing::TempDir()) / name;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return file;
}

}  // namespace tarnbeck::engine_test
