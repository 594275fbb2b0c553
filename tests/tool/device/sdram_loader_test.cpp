/*
 * Checks how the SDRAM loader splits a file into device blocks, pads them and writes them to a
 * simulated stage-two device. The fixture boots a QV6430 device once and clears the trace. Its
 * opener counts calls and opens the device only for index 0, so a test can see both the number of
 * opens and failed opens. load_to_sdram opens the device once per block; the trace then shows one
 * SET_DATA_ADDRESS and one SET_DATA_LENGTH per block. The parameterised cases cover block counts,
 * tail padding to four bytes and the 171-block cap, and the other tests cover the single-block
 * limit, run_at and failing inputs.
 */
#include "tool/device/sdram_loader.h"

#include <gtest/gtest.h>

#include "tests/tool/device/device_test_support.h"
#include "tool/device/requests.h"
#include "wire/requests.h"

namespace tarnbeck {
namespace {

using device_test::CapturedMessages;
using device_test::SimulatedPort;
using device_test::StagePrograms;

// Base address for every load; each following block is stored 0x3000 bytes further on.
constexpr std::uint32_t kLoadAddress = 0x80100000;

// A device in stage two (which stores SDRAM blocks), opened afresh for every
// block as the debug dialog's loader does.
class SdramLoading : public ::testing::Test {
 protected:
  SdramLoading() : port(qvsim::Chip::qv6430) {
    port.context.cpu_type = 4;
    EXPECT_EQ(boot_device(port.context, device_test::quick_boot_setup(programs, 4)), 1);
    port.clear_trace();
    // Any index other than 0 gets -1, which stands for a device that cannot be opened.
    opener = [this](int index) {
      ++opens;
      return index == 0 ? platform::device_open(port.context.device_path, nullptr) : -1;
    };
  }

  // Each stored block sends one SET_DATA_LENGTH whose argument is the block length in bytes, so
  // this list shows how the file was split.
  std::vector<std::uint32_t> stored_block_lengths() const {
    std::vector<std::uint32_t> lengths;
    for (const auto& record : device_test::requests_with_code(port.trace(), wire::QV6210_USB_IOCTL_SET_DATA_LENGTH)) {
      lengths.push_back(record.argument);
    }
    return lengths;
  }

  CapturedMessages messages;
  StagePrograms programs;
  SimulatedPort port;
  DeviceOpener opener;
  int opens = 0;
  device_test::TempDirectory files;
};

struct FileCase {
  const char* what;
  std::size_t size;
  std::size_t full_blocks_sent;
  // Length of the final partial block after padding to a multiple of four, or 0 when there is
  // none.
  std::size_t last_block;  // 0 = none
};

class SdramFileSizes : public SdramLoading, public ::testing::WithParamInterface<FileCase> {};

TEST_P(SdramFileSizes, SendBlocksOf0x3000) {
  const FileCase& c = GetParam();
  const auto bytes = device_test::pattern_bytes(c.size, 3);
  device_test::write_file(files.path() / "code.bin", bytes);

  ASSERT_EQ(load_to_sdram(opener, 0, files.path() / "code.bin", kLoadAddress), 1);

  std::vector<std::uint32_t> expected(c.full_blocks_sent, 0x3000);
  if (c.last_block != 0) expected.push_back(static_cast<std::uint32_t>(c.last_block));
  EXPECT_EQ(stored_block_lengths(), expected);
  // One open per stored block: the loader reopens the device for every block.
  EXPECT_EQ(opens, static_cast<int>(expected.size()));

  const auto addresses = device_test::requests_with_code(port.trace(), wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS);
  for (std::size_t i = 0; i < addresses.size(); ++i) EXPECT_EQ(addresses[i].argument, kLoadAddress + 0x3000 * i);

  const std::size_t sent = c.full_blocks_sent * 0x3000 + c.last_block;
  const auto sdram = port.device().sdram(kLoadAddress, sent);
  // The file can be shorter than what was sent, because of padding, or longer, because of the
  // 171-block cap. Only the overlap is compared to the file, and the rest of the sent range must
  // be zero.
  const std::size_t from_file = std::min(sent, c.size);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(from_file), sdram.begin()));
  EXPECT_TRUE(std::all_of(sdram.begin() + static_cast<std::ptrdiff_t>(from_file), sdram.end(),
                          [](std::uint8_t b) { return b == 0; }));  // the padding to 4 bytes
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, SdramFileSizes,
    ::testing::Values(FileCase{"two_blocks_and_10_bytes_padded_to_12", 2 * 0x3000 + 10, 2, 12},
                      FileCase{"under_one_block", 5, 0, 8}, FileCase{"empty", 0, 0, 0},
                      FileCase{"exactly_171_blocks", 171 * 0x3000, 171, 0},
                      FileCase{"171_blocks_and_a_remainder", 171 * 0x3000 + 4, 171, 4},
                      FileCase{"172_blocks_and_10_bytes_cut_after_171", 172 * 0x3000 + 10, 171, 0}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(SdramLoading, BlockLongerThan0x3000IsRefusedBeforeOpening) {
  const auto block = device_test::pattern_bytes(0x3001, 1);
  // A 0x3001-byte block is refused without calling the opener, so the size check comes first.
  EXPECT_EQ(load_sdram_block(opener, 0, block.data(), block.size(), kLoadAddress), -1);
  EXPECT_EQ(opens, 0);
  EXPECT_EQ(load_sdram_block(opener, 0, block.data(), 0x3000, kLoadAddress), 1);
  // The block is 0x3001 bytes, so storing 0x3000 bytes must match it without its last byte.
  EXPECT_EQ(port.device().sdram(kLoadAddress, 0x3000), std::vector<std::uint8_t>(block.begin(), block.end() - 1));
}

TEST_F(SdramLoading, RunAtStartsTheLoadedCode) {
  EXPECT_EQ(run_at(opener, 0, 0x80100040), 1);
  EXPECT_EQ(port.device().last_started_entry(), 0x80100040u);
  // The opener fails for index 3, so run_at returns -1 without starting anything.
  EXPECT_EQ(run_at(opener, 3, 0x80100040), -1);  // no device at that index
}

TEST_F(SdramLoading, FailuresStopTheLoad) {
  device_test::write_file(files.path() / "code.bin", device_test::pattern_bytes(3 * 0x3000, 1));
  // A failed open at index 5 and a missing file both give -1 before any request reaches the
  // device.
  EXPECT_EQ(load_to_sdram(opener, 5, files.path() / "code.bin", kLoadAddress), -1);
  EXPECT_EQ(load_to_sdram(opener, 0, files.path() / "missing.bin", kLoadAddress), -1);
  EXPECT_TRUE(port.trace().empty());
}

}  // namespace
}  // namespace tarnbeck
