/*
 * Checks boot_device against simulated devices: one CPU type at a time on a port that records
 * every request. Coverage includes the two-stage download, configuration with the hand-off record,
 * a second boot on a device already in stage two, and the stage-one file chosen by DDR type. It
 * also covers size limits, missing files, a closed handle, an invalid record, and the message
 * shown for each failing request. CapturedMessages collects boxes and printed text, StagePrograms
 * supplies the stage files, and the port's trace shows which requests were sent.
 */
#include "tool/device/boot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/tool/device/device_test_support.h"
#include "tool/device/requests.h"
#include "wire/handoff_record.h"
#include "wire/requests.h"

namespace tarnbeck {
namespace {

using device_test::CapturedMessages;
using device_test::SimulatedPort;
using device_test::StagePrograms;

// Bytes 8..35 of a downloaded image carry record bytes 64..91; every other
// byte is the file's.
void expect_patched_image(const std::vector<std::uint8_t>& sent, const std::vector<std::uint8_t>& file,
                          const wire::HandOffConfig& record) {
  // The image must be the file's length exactly; patching replaces bytes in place and never adds
  // any.
  ASSERT_EQ(sent.size(), file.size());
  const wire::HandOffBytes bytes = wire::encode_handoff(record);
  for (std::size_t i = 0; i < file.size(); ++i) {
    // Bytes 8 to 35 (28 bytes) map to record bytes 64 to 91: image byte 8 takes record byte 64 and
    // image byte 35 takes record byte 91.
    const bool patched = i >= 8 && i < 36;
    ASSERT_EQ(sent[i], patched ? bytes[64 + i - 8] : file[i]) << "image byte " << i;
  }
}

struct CpuTypeCase {
  std::uint32_t cpu_type;
  std::uint32_t stage_two_address;
  std::uint32_t expected_cpu_id;  // after the boot; 0xAAAA = the template's value kept
};

class BootEveryCpuType : public ::testing::TestWithParam<CpuTypeCase> {};

TEST_P(BootEveryCpuType, DownloadsBothStagesAndConfigures) {
  const CpuTypeCase& c = GetParam();
  CapturedMessages messages;
  StagePrograms programs;
  SimulatedPort port(device_test::chip_of_cpu_type(c.cpu_type));
  port.context.cpu_type = c.cpu_type;
  // The sentinel 0xAAAA shows whether the boot overwrote cpu_id. Types 1, 4 and 5 replace it with
  // their chip's id, while 0, 2 and 3 keep it.
  port.context.handoff.cpu_id = 0xAAAA;

  ASSERT_EQ(boot_device(port.context, device_test::quick_boot_setup(programs, c.cpu_type)), 1);

  EXPECT_TRUE(messages.texts().empty());
  EXPECT_EQ(port.device().state(), qvsim::SocState::stage_two);
  EXPECT_EQ(port.context.handoff.cpu_id, c.expected_cpu_id);
  EXPECT_EQ(port.context.handoff.boot_flag, 0);
  EXPECT_EQ(port.device().stage_one_address(), device_test::stage_one_address_of_cpu_type(c.cpu_type));
  EXPECT_EQ(port.device().stage_two_address(), c.stage_two_address);
  expect_patched_image(port.device().stage_one_image(), programs.bytes("fw.bin"), port.context.handoff);
  expect_patched_image(port.device().stage_two_image(), programs.bytes("usb_boot.bin"), port.context.handoff);

  char expected_print[128];
  // %8x prints the stage-two address as eight lowercase hex digits, so 0x80C00000 appears as
  // "80c00000".
  std::snprintf(expected_print, sizeof expected_print,
                "\n Download stage one program and execute at 0x80002000: Pass"
                "\n Download stage two program and execute at 0x%8x: Pass",
                c.stage_two_address);
  EXPECT_EQ(messages.printed(), expected_print);

  if (c.cpu_type == 0) {
    // The 6210 gets its record from configure_defaults, not from the boot.
    EXPECT_FALSE(port.device().configured());
  } else {
    // For the other types the device must hold exactly the encoding of the context's final record,
    // patched cpu_id included.
    ASSERT_TRUE(port.device().handoff_record().has_value());
    EXPECT_EQ(*port.device().handoff_record(), wire::encode_handoff(port.context.handoff));
  }
}

// Stage two loads at 0x7FC00000 for type 0 and at 0x80C00000 for the rest. Each case is named
// cpu_type_N in the test output.
INSTANTIATE_TEST_SUITE_P(CpuTypes, BootEveryCpuType,
                         ::testing::Values(CpuTypeCase{0, 0x7FC00000, 0xAAAA}, CpuTypeCase{1, 0x80C00000, 0x6320},
                                           CpuTypeCase{2, 0x80C00000, 0xAAAA}, CpuTypeCase{3, 0x80C00000, 0xAAAA},
                                           CpuTypeCase{4, 0x80C00000, 0x6430}, CpuTypeCase{5, 0x80C00000, 0x6540}),
                         [](const auto& info) { return "cpu_type_" + std::to_string(info.param.cpu_type); });

TEST(Boot, DeviceAlreadyInStageTwoIsOnlyConfigured) {
  CapturedMessages messages;
  StagePrograms programs;
  SimulatedPort port(qvsim::Chip::qv6430);
  port.context.cpu_type = 4;
  const BootSetup setup = device_test::quick_boot_setup(programs, 4);
  ASSERT_EQ(boot_device(port.context, setup), 1);
  // Clearing the trace and messages leaves only what the second boot does to be checked.
  port.clear_trace();
  messages.clear();

  port.context.handoff.cpu_id = 0;
  port.context.handoff.nand_ecc_pos = 7;  // something new to configure
  ASSERT_EQ(boot_device(port.context, setup), 1);

  // cpu_id was zeroed, so seeing 0x6430 again shows the second boot still identifies the chip
  // before configuring.
  EXPECT_EQ(port.context.handoff.cpu_id, 0x6430u);
  const auto trace = port.trace();
  EXPECT_TRUE(device_test::requests_with_code(trace, wire::QV6210_USB_IOCTL_PROG_START1).empty());
  EXPECT_TRUE(device_test::requests_with_code(trace, wire::QV6210_USB_IOCTL_PROG_START2).empty());
  // Neither program is downloaded again; the new record is sent with one configuration request and
  // nothing is printed.
  ASSERT_EQ(device_test::requests_with_code(trace, wire::QV6210_USB_IOCTL_CONFIGRATION).size(), 1u);
  EXPECT_EQ(*port.device().handoff_record(), wire::encode_handoff(port.context.handoff));
  EXPECT_EQ(messages.printed(), "");
}

TEST(Boot, UnknownAnswerStillDownloadsBothStagesWithCpuIdKept) {
  CapturedMessages messages;
  StagePrograms programs;
  qvsim::FaultPlan faults;
  // The fault plan makes the simulated chip give an answer no CPU type matches. The boot still
  // downloads both stages, and cpu_id keeps the context's value.
  faults.cpu_answer = "QV6105B1";
  SimulatedPort port(qvsim::Chip::qv6430, faults);
  port.context.cpu_type = 4;
  port.context.handoff.cpu_id = 0x1234;

  ASSERT_EQ(boot_device(port.context, device_test::quick_boot_setup(programs, 4)), 1);
  EXPECT_EQ(port.context.handoff.cpu_id, 0x1234u);
  EXPECT_EQ(device_test::requests_with_code(port.trace(), wire::QV6210_USB_IOCTL_PROG_START1).size(), 1u);
  EXPECT_EQ(device_test::requests_with_code(port.trace(), wire::QV6210_USB_IOCTL_PROG_START2).size(), 1u);
}

struct DdrCase {
  int ddr_type;
  const char* file;
};

class StageOneChoice : public ::testing::TestWithParam<DdrCase> {};

TEST_P(StageOneChoice, FollowsDdrType) {
  CapturedMessages messages;
  StagePrograms programs;
  SimulatedPort port(qvsim::Chip::qv6320);
  port.context.cpu_type = 1;
  // DDR types 1 to 3 each select their own stage-one file. Types outside that range, such as 7 and
  // -1, fall back to fw.bin.
  EXPECT_EQ(stage_one_file_name(GetParam().ddr_type), GetParam().file);
  ASSERT_EQ(boot_device(port.context, device_test::quick_boot_setup(programs, 1, GetParam().ddr_type)), 1);
  expect_patched_image(port.device().stage_one_image(), programs.bytes(GetParam().file), port.context.handoff);
}

INSTANTIATE_TEST_SUITE_P(DdrTypes, StageOneChoice,
                         ::testing::Values(DdrCase{0, "fw.bin"}, DdrCase{1, "fw_ddr1.bin"}, DdrCase{2, "fw_ddr2.bin"},
                                           DdrCase{3, "fw_mddr.bin"}, DdrCase{7, "fw.bin"}, DdrCase{-1, "fw.bin"}));

TEST(Boot, StageOneOfExactly16KiBIsSentOneByteMoreIsRefused) {
  for (const char* name : {"fw.bin", "fw_ddr2.bin"}) {
    const int ddr_type = std::string(name) == "fw.bin" ? 0 : 2;
    // 16384 bytes (16 KiB) is the largest stage-one size accepted; one more byte is refused before
    // any data address is set on the device.
    for (const std::size_t size : {std::size_t{16384}, std::size_t{16385}}) {
      SCOPED_TRACE(std::string(name) + " of " + std::to_string(size) + " bytes");
      CapturedMessages messages;
      StagePrograms programs;
      device_test::write_file(programs.path(name), device_test::pattern_bytes(size, 9));
      SimulatedPort port(qvsim::Chip::qv6540);
      port.context.cpu_type = 5;
      const int result = boot_device(port.context, device_test::quick_boot_setup(programs, 5, ddr_type));
      if (size == 16384) {
        EXPECT_EQ(result, 1);
        EXPECT_EQ(port.device().stage_one_image().size(), 16384u);
      } else {
        EXPECT_EQ(result, 0);
        // Both files, fw.bin and fw_ddr2.bin, give this same pair of messages.
        EXPECT_EQ(messages.texts(),
                  (std::vector<std::string>{"Cache file fw.bin is too large!", "API_BootReg::Boot fail"}));
        EXPECT_TRUE(device_test::requests_with_code(port.trace(), wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS).empty());
      }
    }
  }
}

TEST(Boot, StageTwoLargerThanTheTransferBufferIsRefused) {
  CapturedMessages messages;
  StagePrograms programs;
  // One byte past the transfer buffer's size is enough to refuse stage two before its download
  // starts.
  device_test::write_file(programs.path("usb_boot.bin"), std::vector<std::uint8_t>(wire::kTransferBufferSize + 1, 0x5A));
  SimulatedPort port(qvsim::Chip::qv6320);
  port.context.cpu_type = 1;

  EXPECT_EQ(boot_device(port.context, device_test::quick_boot_setup(programs, 1)), 0);
  const std::string expected = "File " + programs.path("usb_boot.bin").string() +
                               " is larger than the 2 MiB transfer buffer!";
  EXPECT_EQ(messages.texts(), (std::vector<std::string>{expected, "API_BootReg::Boot fail"}));
  EXPECT_TRUE(device_test::requests_with_code(port.trace(), wire::QV6210_USB_IOCTL_PROG_START2).empty());
}

TEST(Boot, MissingStageProgramsAreNamed) {
  for (const char* missing : {"fw.bin", "usb_boot.bin"}) {
    SCOPED_TRACE(missing);
    CapturedMessages messages;
    StagePrograms programs;
    std::filesystem::remove(programs.path(missing));
    SimulatedPort port(qvsim::Chip::qv6430);
    port.context.cpu_type = 4;
    EXPECT_EQ(boot_device(port.context, device_test::quick_boot_setup(programs, 4)), 0);
    // The missing file is named by its full path, followed by the general boot failure message.
    EXPECT_EQ(messages.texts(), (std::vector<std::string>{"File " + programs.path(missing).string() + " Can not open ",
                                                          "API_BootReg::Boot fail"}));
  }
}

TEST(Boot, CpuType0NeedsAnOpenHandleAndNothingElse) {
  CapturedMessages messages;
  StagePrograms programs;
  SimulatedPort port(qvsim::Chip::qv6210);
  port.context.cpu_type = 0;
  const platform::DeviceHandle handle = port.context.handle;
  // With the handle at -1 the 6210 boot returns 0 at once, with no message and no request sent.
  port.context.handle = -1;
  EXPECT_EQ(boot_device(port.context, device_test::quick_boot_setup(programs, 0)), 0);
  EXPECT_TRUE(messages.texts().empty());
  EXPECT_TRUE(port.trace().empty());

  port.context.handle = handle;
  ASSERT_EQ(boot_device(port.context, device_test::quick_boot_setup(programs, 0)), 1);
  // sdram_size stays 0, which matches stage two loading at 0x7FC00000 in the CPU type table.
  EXPECT_EQ(port.context.sdram_size, 0);  // never set for the 6210: stage two at 0x7FC00000
  const auto trace = port.trace();
  ASSERT_FALSE(trace.empty());
  EXPECT_EQ(trace.back().code, wire::QV6210_USB_IOCTL_GET_CPU_INFO);  // the download ends the boot
}

TEST(Boot, InvalidRecordIsNotSentAfterTheDownload) {
  CapturedMessages messages;
  StagePrograms programs;
  SimulatedPort port(qvsim::Chip::qv6430);
  port.context.cpu_type = 4;
  // This pair of clock values makes the record fail its check. The download still happens, but the
  // boot fails with one message and the record is never sent.
  port.context.handoff.ext_clk = 13;
  port.context.handoff.cpu_clk_ratio = 27;
  EXPECT_EQ(boot_device(port.context, device_test::quick_boot_setup(programs, 4)), 0);
  EXPECT_EQ(messages.texts(), std::vector<std::string>{"check cfg failed!"});
  EXPECT_TRUE(device_test::requests_with_code(port.trace(), wire::QV6210_USB_IOCTL_CONFIGRATION).empty());
  EXPECT_FALSE(port.device().configured());
}

struct FailingStep {
  const char* what;
  std::uint32_t code;
  // Which occurrence of the request code fails: 1 is its first use, 2 its second. Both stage
  // addresses use SET_DATA_ADDRESS and are told apart this way.
  unsigned occurrence;
  std::vector<std::string> boxes;  // "%s" stands for the stage-two file's path
  int result;
};

class BootStepFailure : public ::testing::TestWithParam<FailingStep> {};

TEST_P(BootStepFailure, ShowsItsMessageAndFails) {
  const FailingStep& step = GetParam();
  CapturedMessages messages;
  StagePrograms programs;
  qvsim::FaultPlan faults;
  faults.failing_requests.push_back({step.code, std::nullopt, step.occurrence});
  SimulatedPort port(qvsim::Chip::qv6320, faults);
  port.context.cpu_type = 1;

  EXPECT_EQ(boot_device(port.context, device_test::quick_boot_setup(programs, 1)), step.result);
  std::vector<std::string> expected;
  for (std::string box : step.boxes) {
    // Only the first "%s" in each expected text is replaced, with the stage-two file's full path.
    if (const auto at = box.find("%s"); at != std::string::npos) box.replace(at, 2, programs.path("usb_boot.bin").string());
    expected.push_back(box);
  }
  EXPECT_EQ(messages.texts(), expected);
}

// The first three steps fail before or during stage one and name fw.bin. The stage-two steps name
// the stage-two file through "%s".
INSTANTIATE_TEST_SUITE_P(
    Steps, BootStepFailure,
    ::testing::Values(
        FailingStep{"identification", wire::QV6210_USB_IOCTL_GET_CPU_INFO, 1, {"读取CPU型号失败"}, 0},
        FailingStep{"stage_one_address",
                    wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS,
                    1,
                    {"QV6210_USB_SET_DATA_ADDRESS fw.bin failed", "API_BootReg::Boot fail"},
                    0},
        FailingStep{"stage_one_start",
                    wire::QV6210_USB_IOCTL_PROG_START1,
                    1,
                    {"QV6210_USB_PROG_START1 fw.bin failed", "API_BootReg::Boot fail"},
                    0},
        FailingStep{"stage_two_address",
                    wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS,
                    2,
                    {"File %s START_ADDR failed ", "API_BootReg::Boot fail"},
                    0},
        FailingStep{"stage_two_start",
                    wire::QV6210_USB_IOCTL_PROG_START2,
                    1,
                    {"File %s download  failed ", "API_BootReg::Boot fail"},
                    0},
        // The device refusing the record fails the boot; the job reports it.
        FailingStep{"configuration", wire::QV6210_USB_IOCTL_CONFIGRATION, 1, {}, 0},
        // The identification requests inside the download are not evaluated.
        FailingStep{"identification_inside_download", wire::QV6210_USB_IOCTL_GET_CPU_INFO, 2, {}, 1}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace tarnbeck
