/*
 * Checks the argument buffers, result values and answer decoding of the single-request wrappers
 * against an endpoint that records every control request. The fixture registers a recorder under a
 * device path and opens a handle to it, and the destructor closes that handle and unregisters the
 * path. The recorder keeps each control code and a copy of the whole 512-byte input. It answers
 * every control request with the text Boot6325 and every read with the bytes 78 56 34 12. Its
 * accept flag decides whether control and read requests succeed, which lets one test switch the
 * same wrappers between success and refusal.
 */
#include "tool/device/requests.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/device_link.h"
#include "wire/requests.h"

namespace tarnbeck {
namespace {

// The simulator shows the argument word of a request but not the other 508
// bytes of its buffer; this endpoint keeps the whole input buffer.
class BufferRecorder final : public platform::DeviceEndpoint {
 public:
  // Copies all 512 input bytes, so a test can check the bytes after the argument word. The output
  // is zeroed before the eight answer bytes are written.
  bool control(std::uint32_t code, const std::uint8_t* in512, std::uint8_t* out512) override {
    codes.push_back(code);
    inputs.emplace_back();
    std::memcpy(inputs.back().data(), in512, 512);
    std::memset(out512, 0, 512);
    std::memcpy(out512, "Boot6325", 8);
    return accept;
  }
  bool write(const void*, std::size_t) override { return true; }
  bool read(void* data, std::size_t size) override {
    std::memset(data, 0, size);
    // Reads of four or more bytes start with 78 56 34 12, which is 0x12345678 when read
    // little-endian.
    if (size >= 4) std::memcpy(data, "\x78\x56\x34\x12", 4);
    return accept;
  }

  bool accept = true;
  std::vector<std::uint32_t> codes;
  std::vector<std::array<std::uint8_t, 512>> inputs;
};

class RequestBuffers : public ::testing::Test {
 protected:
  RequestBuffers() : recorder(std::make_shared<BufferRecorder>()) {
    platform::register_device_endpoint(kPath, recorder);
    handle = platform::device_open(kPath, nullptr);
  }
  ~RequestBuffers() override {
    platform::device_close(handle);
    platform::unregister_device_endpoint(kPath);
  }
  static constexpr const char* kPath = "\\\\?\\USB#Vid_request_buffer_test";
  std::shared_ptr<BufferRecorder> recorder;
  platform::DeviceHandle handle = -1;
};

TEST_F(RequestBuffers, EachWrapperSendsItsCodeWithTheArgumentLittleEndianAndZerosAfterIt) {
  struct Sent {
    int (*send)(platform::DeviceHandle, std::uint32_t);
    std::uint32_t code;
  };
  // Pairs each wrapper with the control code it must send, so a wrapper mapped to the wrong code
  // fails the second check.
  const Sent wrappers[] = {
      {set_data_address, 0x220004}, {set_data_length, 0x220008}, {prog_start1, 0x220010}, {prog_start2, 0x220014},
      {nand_ops, 0x22001C},         {ram_ops, 0x220020},         {configuration, 0x220024},
  };
  for (const Sent& wrapper : wrappers) {
    ASSERT_EQ(wrapper.send(handle, 0xA1B2C3D4), 1);
    ASSERT_EQ(recorder->codes.back(), wrapper.code);
    const auto& in = recorder->inputs.back();
    // The argument 0xA1B2C3D4 must arrive lowest byte first: D4, C3, B2, A1.
    EXPECT_EQ(in[0], 0xD4);
    EXPECT_EQ(in[1], 0xC3);
    EXPECT_EQ(in[2], 0xB2);
    EXPECT_EQ(in[3], 0xA1);
    EXPECT_TRUE(std::all_of(in.begin() + 4, in.end(), [](std::uint8_t b) { return b == 0; }));
  }
  // flush_caches takes no argument, so its whole input buffer must be zero.
  ASSERT_EQ(flush_caches(handle), 1);
  EXPECT_EQ(recorder->codes.back(), 0x22000Cu);
  EXPECT_TRUE(std::all_of(recorder->inputs.back().begin(), recorder->inputs.back().end(),
                          [](std::uint8_t b) { return b == 0; }));
}

TEST_F(RequestBuffers, RefusedRequestsGiveMinusOneAndResetGivesZero) {
  recorder->accept = false;
  EXPECT_EQ(set_data_address(handle, 1), -1);
  EXPECT_EQ(flush_caches(handle), -1);
  EXPECT_EQ(get_cpu_info(handle), -1);
  DeviceContext context;
  context.handle = handle;
  // reset_device reports a refused request as 0 and an accepted one as 1, unlike the wrappers
  // above, which give -1 on refusal. It sends RAM_OPS with argument 1.
  EXPECT_EQ(reset_device(context), 0);
  EXPECT_EQ(recorder->codes.back(), 0x220020u);
  EXPECT_EQ(recorder->inputs.back()[0], 1);  // RAM_OPS 1

  recorder->accept = true;
  EXPECT_EQ(reset_device(context), 1);
}

TEST_F(RequestBuffers, CpuInfoDecodesTheFirstEightBytesOfTheAnswer) {
  // The recorder answers with Boot6325, for which get_cpu_info is expected to return 5.
  EXPECT_EQ(get_cpu_info(handle), 5);  // "Boot6325"
  CpuAnswer answer;
  ASSERT_EQ(read_cpu_answer(handle, answer), 1);
  EXPECT_EQ(std::string(answer.data(), answer.size()), "Boot6325");
  EXPECT_EQ(recorder->codes.back(), 0x220000u);
}

TEST_F(RequestBuffers, StatusRecordGivesItsLittleEndianWordInTheContextBuffer) {
  DeviceBuffers buffers;
  // The context made by new_context points its status buffer into buffers, so the raw bytes can be
  // read there after read_status.
  DeviceContext context = buffers.new_context(FirstChip::selected);
  context.handle = handle;
  std::uint32_t word = 0;
  // The status word is read little-endian from the read answer, and its first byte stays in the
  // buffer as 0x78.
  ASSERT_TRUE(read_status(context, word));
  EXPECT_EQ(word, 0x12345678u);
  EXPECT_EQ(buffers.status[0], 0x78);
}

TEST(RequestCodes, FollowTheControlCodeRule) {
  EXPECT_EQ(wire::QV6210_USB_IOCTL_GET_CPU_INFO, 0x220000u);
  EXPECT_EQ(wire::QV6210_USB_IOCTL_NOR_OPS, 0x220018u);
  EXPECT_EQ(wire::QV6210_USB_IOCTL_CONFIGRATION, 0x220024u);
}

}  // namespace
}  // namespace tarnbeck
