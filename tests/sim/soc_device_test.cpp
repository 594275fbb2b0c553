/*
 * Exercises the simulated SoC device through a test host. Each test builds a Device fixture that
 * registers a SocDevice in process under a device path and opens a Host on that path. The test
 * then drives the device through its boot ROM, stage one and stage two states with control
 * requests and bulk writes. Checks cover both what the host gets back (answers, status records,
 * refusals) and the device's own view (state, stored images, RAM blocks, trace records).
 * Parameterised tables cover each chip's answers and stage-one address, the requests each state
 * refuses, and injected faults, while the last tests check the fault-spec parser and its usage
 * text.
 */
#include "sim/soc_device.h"

#include <gtest/gtest.h>

#include "sim/in_process.h"
#include "tests/sim/host.h"
#include "wire/requests.h"

namespace qvsim {
namespace {

using test::Host;
using test::pattern;

// Stage two goes to this one address for every chip here, while the stage-one address differs by
// chip and comes from each ChipCase.
constexpr std::uint32_t stage_two_address = 0x80C00000;

// Members are constructed in declaration order: the trace first, then the device, then its
// registration under the path, then the Host that opens that same path, so the host is opened only
// after the path is registered.
struct Device {
  // Every test here uses this default path. The device's own name, "port0", is what each trace
  // record carries in its device field.
  explicit Device(Chip chip, std::string path = "\\\\?\\USB#Vid_1234&Pid_5678#sim#{198b2804-759e-4e55-afd9-9184d66f816a}")
      : device(std::make_shared<SocDevice>(chip, "port0")), registration(path, device), host(path) {
    // The trace is attached before the test sends anything, so the first trace record is the
    // test's first request.
    device->set_trace(trace);
  }
  std::shared_ptr<MemoryTrace> trace = std::make_shared<MemoryTrace>();
  std::shared_ptr<SocDevice> device;
  InProcessDevice registration;
  Host host;
};

// The tool's download of both stages (without its waits).
void download(Host& host, std::uint32_t stage_one_address, const std::vector<std::uint8_t>& stage_one,
              const std::vector<std::uint8_t>& stage_two) {
  // Each step is an ASSERT, so a failure returns from this helper only and the calling test goes
  // on to its own checks.
  ASSERT_TRUE(host.cpu_info());
  ASSERT_TRUE(host.request(wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS, stage_one_address));
  // A write is not traced as a request of its own. Its byte count appears as data_in on the record
  // of the request that takes the bytes, here PROG_START1.
  ASSERT_TRUE(host.write(stage_one));
  // PROG_START1 must name the address the chip's boot ROM accepts; the refusal table shows another
  // chip's address being refused.
  ASSERT_TRUE(host.request(wire::QV6210_USB_IOCTL_PROG_START1, stage_one_address));
  ASSERT_TRUE(host.cpu_info());
  ASSERT_TRUE(host.request(wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS, stage_two_address));
  ASSERT_TRUE(host.write(stage_two));
  ASSERT_TRUE(host.cpu_info());
  // The flush has to come after the stage-two image is written, otherwise PROG_START2 is refused
  // and the device stays in stage one.
  ASSERT_TRUE(host.request(wire::QV6210_USB_IOCTL_FLUSH_CACHES));
  ASSERT_TRUE(host.request(wire::QV6210_USB_IOCTL_PROG_START2, stage_two_address));
  // After PROG_START2 the answer changes from the ROM's answer to the stage-two answer.
  ASSERT_TRUE(host.cpu_info());
}

// rom_answer is the eight-byte answer before stage two, stage_two_answer the answer after it, and
// stage_one_address the only address that chip's boot ROM starts stage one at.
struct ChipCase {
  Chip chip;
  const char* rom_answer;
  const char* stage_two_answer;
  std::uint32_t stage_one_address;
};

class BootTest : public ::testing::TestWithParam<ChipCase> {};

TEST_P(BootTest, AnswersAndStatesThroughBothStagesAndReset) {
  const ChipCase& c = GetParam();
  Device d(c.chip);
  EXPECT_EQ(d.host.cpu_info(), c.rom_answer);
  // 0x4000 bytes is 16 KiB, the largest stage one the boot ROM takes.
  const auto stage_one = pattern(0x4000, 1);
  // 100,000 bytes exceeds the stage-one limit, so this shows the stage-two write is not held to
  // it.
  const auto stage_two = pattern(100'000, 2);
  download(d.host, c.stage_one_address, stage_one, stage_two);
  EXPECT_EQ(d.device->state(), SocState::stage_two);
  EXPECT_EQ(d.host.cpu_info(), c.stage_two_answer);
  EXPECT_EQ(d.device->stage_one_image(), stage_one);
  EXPECT_EQ(d.device->stage_one_address(), c.stage_one_address);
  EXPECT_EQ(d.device->stage_two_image(), stage_two);
  EXPECT_EQ(d.device->stage_two_address(), stage_two_address);

  // The configuration request consumes the 92 bytes written just before it, and the device keeps
  // them as its handoff record.
  std::vector<std::uint8_t> record = pattern(92, 3);
  ASSERT_TRUE(d.host.write(record));
  ASSERT_TRUE(d.host.request(wire::QV6210_USB_IOCTL_CONFIGRATION, 1));
  // The status record is read through the host, and 0 is the accepted configuration's status.
  EXPECT_EQ(d.host.status(), 0u);
  EXPECT_TRUE(d.device->configured());
  ASSERT_TRUE(d.device->handoff_record());
  // Only the record's 92 bytes are compared, starting from the first byte of the kept handoff
  // record.
  EXPECT_TRUE(std::equal(record.begin(), record.end(), d.device->handoff_record()->begin()));

  // RAM_OPS with argument 1 resets the device: it returns to the boot ROM, drops the configuration
  // and counts the reset, and no status record follows it.
  ASSERT_TRUE(d.host.request(wire::QV6210_USB_IOCTL_RAM_OPS, 1));
  EXPECT_FALSE(d.host.status()) << "a reset has no status record";
  EXPECT_EQ(d.device->state(), SocState::boot_rom);
  EXPECT_FALSE(d.device->configured());
  EXPECT_EQ(d.device->reset_count(), 1u);
  EXPECT_EQ(d.host.cpu_info(), c.rom_answer);
}

// qv6325 and qv6105b give identical answers in both states. qv6210 and qv6430 take stage one at
// 0x80000000, and the rest take it at 0x80002000.
INSTANTIATE_TEST_SUITE_P(EveryChip, BootTest,
                         ::testing::Values(ChipCase{Chip::qv6210, "QV6210V1", "Boot6210", 0x80000000},
                                           ChipCase{Chip::qv6320, "QV6320V1", "Boot6320", 0x80002000},
                                           ChipCase{Chip::qv6325, "QV6105B1", "Boot6325", 0x80002000},
                                           ChipCase{Chip::qv6105b, "QV6105B1", "Boot6325", 0x80002000},
                                           ChipCase{Chip::qv6430, "QV6430V1", "Boot6430", 0x80000000},
                                           ChipCase{Chip::qv6540, "QV6540V1", "Boot6540", 0x80002000}));

// The out buffer is prefilled with 0xAB, so any byte the device writes past its answer would show
// up at out[8] or at the buffer's end.
TEST(SocDevice, CpuInfoWritesOnlyTheEightAnswerBytes) {
  Device d(Chip::qv6320);
  std::array<std::uint8_t, 512> in{}, out;
  out.fill(0xAB);
  // Calls device_control directly with a full 512-byte buffer instead of going through Host, so
  // the untouched bytes can be inspected.
  ASSERT_TRUE(platform::device_control(d.host.handle(), wire::QV6210_USB_IOCTL_GET_CPU_INFO, in.data(), out.data()));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), 8), "QV6320V1");
  EXPECT_EQ(out[8], 0xAB);
  EXPECT_EQ(out[511], 0xAB);
}

TEST(SocDevice, BootRomTakesAtMost16KiBOfStageOne) {
  Device d(Chip::qv6430);
  ASSERT_TRUE(d.host.request(wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS, 0x80000000));
  // 0x4001 bytes is one byte over the limit. The refused write adds nothing to the count, which is
  // why the exact 0x4000 write that follows is accepted.
  EXPECT_FALSE(d.host.write(pattern(0x4001)));
  EXPECT_TRUE(d.host.write(pattern(0x4000)));
  // The limit is a running total: after 0x4000 bytes, even one more byte would make 0x4001 and is
  // refused.
  EXPECT_FALSE(d.host.write(pattern(1))) << "the limit counts everything written before PROG_START1";
  EXPECT_TRUE(d.host.request(wire::QV6210_USB_IOCTL_PROG_START1, 0x80000000));
}

// Requests outside what each state accepts fail and change nothing.
struct RefusalCase {
  // Used only as the failure message for the row.
  const char* what;
  // The state the device is brought to before the refused request, and also the state it must
  // still be in afterwards.
  SocState state;
  std::uint32_t code;
  std::uint32_t argument;
};

class RefusalTest : public ::testing::TestWithParam<RefusalCase> {};

// Reaches the row's state with the least setup: a 64-byte stage one at qv6540's address, plus, for
// stage two, a 64-byte image, a flush and PROG_START2.
TEST_P(RefusalTest, IsNotAccepted) {
  const RefusalCase& c = GetParam();
  Device d(Chip::qv6540);
  if (c.state != SocState::boot_rom) {
    ASSERT_TRUE(d.host.request(wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS, 0x80002000));
    ASSERT_TRUE(d.host.write(pattern(64)));
    ASSERT_TRUE(d.host.request(wire::QV6210_USB_IOCTL_PROG_START1, 0x80002000));
  }
  if (c.state == SocState::stage_two) {
    ASSERT_TRUE(d.host.request(wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS, stage_two_address));
    ASSERT_TRUE(d.host.write(pattern(64)));
    ASSERT_TRUE(d.host.request(wire::QV6210_USB_IOCTL_FLUSH_CACHES));
    ASSERT_TRUE(d.host.request(wire::QV6210_USB_IOCTL_PROG_START2, stage_two_address));
  }
  // The request must be refused, and the next line checks that it left the state as it was.
  EXPECT_FALSE(d.host.request(c.code, c.argument)) << c.what;
  EXPECT_EQ(d.device->state(), c.state) << c.what;
}

// RAM_OPS accepts only 0 (store, which needs data written first) and 1 (reset). Configuration in
// stage two needs the 92-byte record written first. The boot ROM takes no NAND, configuration, RAM
// or length request.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusalTest,
    ::testing::Values(
        RefusalCase{"stage one at another chip's address", SocState::boot_rom, wire::QV6210_USB_IOCTL_PROG_START1, 0x80000000},
        RefusalCase{"stage one with no image", SocState::boot_rom, wire::QV6210_USB_IOCTL_PROG_START1, 0x80002000},
        RefusalCase{"stage two from the boot ROM", SocState::boot_rom, wire::QV6210_USB_IOCTL_PROG_START2, 0x80002000},
        RefusalCase{"NAND operation in the boot ROM", SocState::boot_rom, wire::QV6210_USB_IOCTL_NAND_OPS, 0},
        RefusalCase{"configuration in the boot ROM", SocState::boot_rom, wire::QV6210_USB_IOCTL_CONFIGRATION, 1},
        RefusalCase{"RAM store in the boot ROM", SocState::boot_rom, wire::QV6210_USB_IOCTL_RAM_OPS, 0},
        RefusalCase{"length in the boot ROM", SocState::boot_rom, wire::QV6210_USB_IOCTL_SET_DATA_LENGTH, 4},
        RefusalCase{"stage two with no image", SocState::stage_one, wire::QV6210_USB_IOCTL_PROG_START2, 0x80002000},
        RefusalCase{"NAND operation in stage one", SocState::stage_one, wire::QV6210_USB_IOCTL_NAND_OPS, 0},
        RefusalCase{"configuration without the record", SocState::stage_two, wire::QV6210_USB_IOCTL_CONFIGRATION, 1},
        RefusalCase{"RAM operation 2", SocState::stage_two, wire::QV6210_USB_IOCTL_RAM_OPS, 2},
        RefusalCase{"RAM store without data", SocState::stage_two, wire::QV6210_USB_IOCTL_RAM_OPS, 0},
        RefusalCase{"request number 6 (never sent by the tool)", SocState::stage_two, wire::QV6210_USB_IOCTL_NOR_OPS, 0},
        RefusalCase{"unknown control code", SocState::stage_two, 0x220040, 0}));

// All the steps of a stage-two start except the flush; the refusal leaves the device in stage one.
TEST(SocDevice, StageTwoNeedsTheCachesFlushedAfterItsImage) {
  Device d(Chip::qv6320);
  ASSERT_TRUE(d.host.request(wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS, 0x80002000));
  ASSERT_TRUE(d.host.write(pattern(64)));
  ASSERT_TRUE(d.host.request(wire::QV6210_USB_IOCTL_PROG_START1, 0x80002000));
  ASSERT_TRUE(d.host.request(wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS, stage_two_address));
  ASSERT_TRUE(d.host.write(pattern(64)));
  EXPECT_FALSE(d.host.request(wire::QV6210_USB_IOCTL_PROG_START2, stage_two_address));
  EXPECT_EQ(d.device->state(), SocState::stage_one);
}

// A record one byte short is refused, and a full record with argument 0 is refused too, so
// configuration needs both exactly 92 bytes and argument 1.
TEST(SocDevice, ConfigurationTakesExactly92Bytes) {
  Device d(Chip::qv6430);
  download(d.host, 0x80000000, pattern(40), pattern(40));
  ASSERT_TRUE(d.host.write(pattern(91)));
  EXPECT_FALSE(d.host.request(wire::QV6210_USB_IOCTL_CONFIGRATION, 1));
  ASSERT_TRUE(d.host.write(pattern(92)));
  EXPECT_FALSE(d.host.request(wire::QV6210_USB_IOCTL_CONFIGRATION, 0));
  EXPECT_FALSE(d.device->configured());
}

TEST(SocDevice, RamStoreKeepsTheSetLengthAtTheSetAddress) {
  Device d(Chip::qv6320);
  download(d.host, 0x80002000, pattern(40), pattern(40));
  // 0x3000 bytes are written, but the length set below is 4 bytes less, so the last 4 bytes must
  // not be stored.
  const auto block = pattern(0x3000, 9);
  ASSERT_TRUE(d.host.write(block));
  // The store address is only 2-byte aligned, which checks that it is used exactly as given.
  ASSERT_TRUE(d.host.request(wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS, 0x80001ffe));
  ASSERT_TRUE(d.host.request(wire::QV6210_USB_IOCTL_SET_DATA_LENGTH, 0x2ffc));
  ASSERT_TRUE(d.host.request(wire::QV6210_USB_IOCTL_RAM_OPS, 0));
  EXPECT_EQ(d.host.status(), 0u);
  // Reads from 2 bytes before the store address, so stored[2] is the store's first byte and
  // stored[0x2ffe] (0x80001ffc + 0x2ffe = 0x80001ffe + 0x2ffc) is the first byte past it.
  const auto stored = d.device->sdram(0x80001ffc, 0x3004);
  // The two bytes before the store address were never written and read back as zero.
  EXPECT_EQ(stored[0], 0);
  EXPECT_EQ(stored[1], 0);
  EXPECT_TRUE(std::equal(block.begin(), block.begin() + 0x2ffc, stored.begin() + 2));
  EXPECT_EQ(stored[0x2ffe], 0) << "bytes past the set length are not stored";
  // Each accepted store is listed once, with its address and only the bytes within the set length.
  const auto blocks = d.device->ram_blocks();
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].address, 0x80001ffeu);
  EXPECT_EQ(blocks[0].bytes, std::vector<std::uint8_t>(block.begin(), block.begin() + 0x2ffc));

  // Stage two starts at the stored block's address with no flush after the RAM store, and
  // last_started_entry records that address.
  ASSERT_TRUE(d.host.request(wire::QV6210_USB_IOCTL_PROG_START2, 0x80001ffe));
  EXPECT_EQ(d.device->last_started_entry(), 0x80001ffeu);
  EXPECT_EQ(d.device->state(), SocState::stage_two);
}

TEST(SocDevice, StatusRecordIsReadExactlyOnce) {
  Device d(Chip::qv6430);
  download(d.host, 0x80000000, pattern(40), pattern(40));
  ASSERT_TRUE(d.host.write(pattern(92)));
  ASSERT_TRUE(d.host.request(wire::QV6210_USB_IOCTL_CONFIGRATION, 1));
  // The status record has 8 bytes, so a 9-byte read is refused, and the record stays available for
  // the status() call that follows.
  EXPECT_FALSE(d.host.read(9)) << "more than the device has";
  EXPECT_EQ(d.host.status(), 0u);
  // Once read, the record is gone, so a second read finds nothing.
  EXPECT_FALSE(d.host.status());
}

TEST(SocDevice, ARequestWhileTheLastAnswerIsUnreadIsRefusedAndTheAnswerDropped) {
  Device d(Chip::qv6430);
  download(d.host, 0x80000000, pattern(40), pattern(40));
  ASSERT_TRUE(d.host.write(pattern(92)));
  ASSERT_TRUE(d.host.request(wire::QV6210_USB_IOCTL_CONFIGRATION, 1));
  // This second configuration is sent while the first one's 8-byte status is still unread.
  ASSERT_TRUE(d.host.write(pattern(92)));
  EXPECT_FALSE(d.host.request(wire::QV6210_USB_IOCTL_CONFIGRATION, 1));
  EXPECT_FALSE(d.host.status()) << "the stale status is gone";
  const auto records = d.trace->records();
  ASSERT_FALSE(records.empty());
  // The refused request is still traced, named as on the wire, with accepted false and a note
  // giving the unread byte count.
  EXPECT_EQ(records.back().request, "CONFIGRATION");
  EXPECT_FALSE(records.back().accepted);
  EXPECT_EQ(records.back().note, "8 bytes of the last answer left unread");
  // The record written before the refusal is still waiting; the device goes on.
  EXPECT_TRUE(d.host.request(wire::QV6210_USB_IOCTL_CONFIGRATION, 1));
  EXPECT_EQ(d.host.status(), 0u);
}

TEST(SocDevice, TraceRecordsEveryRequestInOrder) {
  Device d(Chip::qv6210);
  const auto stage_one = pattern(300);
  download(d.host, 0x80000000, stage_one, pattern(500));
  const auto records = d.trace->records();
  // Nine requests and no writes: download's two writes appear only as data_in on the records of
  // the requests that take them.
  const std::vector<std::string> expected = {"GET_CPU_INFO", "SET_DATA_ADDRESS", "PROG_START1", "GET_CPU_INFO",
                                             "SET_DATA_ADDRESS", "GET_CPU_INFO", "FLUSH_CACHES", "PROG_START2",
                                             "GET_CPU_INFO"};
  ASSERT_EQ(records.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(records[i].request, expected[i]) << i;
    // Sequence numbers start at 1 and count every traced request.
    EXPECT_EQ(records[i].sequence, i + 1);
    EXPECT_EQ(records[i].device, "port0");
  }
  // Record 2 is PROG_START1. It carries the stage-one write's 300 bytes, their 64-bit FNV-1a
  // digest, and the request's own argument.
  EXPECT_EQ(records[2].data_in, 300u);
  EXPECT_EQ(records[2].data_in_digest, fnv1a64(stage_one.data(), stage_one.size()));
  EXPECT_EQ(records[2].argument, 0x80000000u);
  // Record 7 is PROG_START2. The stage-two write's 500 bytes land here even though GET_CPU_INFO
  // and FLUSH_CACHES came between that write and this request.
  EXPECT_EQ(records[7].data_in, 500u);
}

TEST(SocDevice, ADeviceAlreadyInStageTwoTakesTheRecordAtOnce) {
  Device d(Chip::qv6430);
  // Skips the download entirely: the device answers as stage two and takes the record at once, but
  // holds no stage-one image.
  d.device->start_in_stage_two();
  EXPECT_EQ(d.host.cpu_info(), "Boot6430");
  ASSERT_TRUE(d.host.write(pattern(92)));
  ASSERT_TRUE(d.host.request(wire::QV6210_USB_IOCTL_CONFIGRATION, 1));
  EXPECT_EQ(d.host.status(), 0u);
  EXPECT_TRUE(d.device->stage_one_image().empty());
}

TEST(SocDevice, ResetListenerIsCalledAfterTheReset) {
  Device d(Chip::qv6430);
  // The listener reads the state through its own copy of the device pointer.
  std::shared_ptr<SocDevice> device = d.device;
  // Starts at stage_two, so this check also fails if the listener runs before the state is reset.
  SocState seen = SocState::stage_two;
  d.device->set_reset_listener([&] { seen = device->state(); });
  download(d.host, 0x80000000, pattern(40), pattern(40));
  ASSERT_TRUE(d.host.request(wire::QV6210_USB_IOCTL_RAM_OPS, 1));
  EXPECT_EQ(seen, SocState::boot_rom);
}

// Injected faults, one table row each.
struct FaultCase {
  const char* fault;
  // Counts from 0 over the seven steps below.
  std::size_t failing_step;  // index into the download's requests
};

class InjectedFailureTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(InjectedFailureTest, FailsExactlyTheChosenRequest) {
  Device d(Chip::qv6430);
  FaultPlan plan;
  // add_fault returns an empty text when it accepts the spec.
  ASSERT_EQ(add_fault(plan, GetParam().fault), "");
  d.device->set_faults(plan);
  // Download's requests without its writes, and without the last two GET_CPU_INFO calls, so there
  // are seven steps.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> steps = {
      {wire::QV6210_USB_IOCTL_GET_CPU_INFO, 0},      {wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS, 0x80000000}, {wire::QV6210_USB_IOCTL_PROG_START1, 0x80000000},
      {wire::QV6210_USB_IOCTL_GET_CPU_INFO, 0},      {wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS, stage_two_address},
      {wire::QV6210_USB_IOCTL_FLUSH_CACHES, 0},      {wire::QV6210_USB_IOCTL_PROG_START2, stage_two_address}};
  // Up to the chosen request everything is accepted; the device stays where
  // the failed request left it, so later steps are not checked.
  for (std::size_t i = 0; i <= GetParam().failing_step; ++i) {
    // A 64-byte image is written before PROG_START1, and before FLUSH_CACHES so that the stage-two
    // image comes ahead of the flush.
    if (steps[i].first == wire::QV6210_USB_IOCTL_PROG_START1 || steps[i].first == wire::QV6210_USB_IOCTL_FLUSH_CACHES) {
      ASSERT_TRUE(d.host.write(pattern(64)));
    }
    // Expects true for every step before the chosen one and false exactly at it.
    EXPECT_EQ(d.host.request(steps[i].first, steps[i].second), i != GetParam().failing_step) << i;
  }
}

// A plain code fails its first occurrence, and @N fails its Nth, so the same code fails step 0
// plain and step 3 with @2. fail-request=N counts requests of every kind from 1, so N=2 fails step
// 1. A code may also be given without the 0x prefix.
INSTANTIATE_TEST_SUITE_P(Table, InjectedFailureTest,
                         ::testing::Values(FaultCase{"fail=0x220000", 0}, FaultCase{"fail=0x220000@2", 3},
                                           FaultCase{"fail=0x220004@2", 4}, FaultCase{"fail=0x220010", 2},
                                           FaultCase{"fail=0x22000C", 5}, FaultCase{"fail-request=2", 1},
                                           FaultCase{"fail=2228244", 6}));

TEST(SocDevice, InjectedAnswerAndDisconnection) {
  Device d(Chip::qv6430);
  FaultPlan plan;
  // answer= replaces the answer to GET_CPU_INFO. disconnect=2 lets the second request through and
  // then unplugs the device.
  ASSERT_EQ(add_fault(plan, "answer=QV6105B1"), "");
  ASSERT_EQ(add_fault(plan, "disconnect=2"), "");
  d.device->set_faults(plan);
  EXPECT_EQ(d.host.cpu_info(), "QV6105B1");
  EXPECT_TRUE(d.host.request(wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS, 0x80000000)) << "the second request still arrives";
  // The third request fails, and so does every write after it.
  EXPECT_FALSE(d.host.request(wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS, 0x80000000));
  EXPECT_FALSE(d.host.write(pattern(4)));
  EXPECT_FALSE(d.device->plugged());
  int error = 0;
  // Once unplugged, the path no longer opens and reports file-not-found.
  EXPECT_EQ(platform::device_open(d.registration.path(), &error), platform::invalid_device_handle);
  EXPECT_EQ(error, platform::device_error_file_not_found);
}

TEST(FaultSpecs, MalformedSpecsAreRefusedWithATextAndLeaveThePlanAlone) {
  // Each spec must come back with a non-empty error text and leave the plan's failing requests
  // empty; an occurrence of @0 and fail-request=0 are both refused.
  for (const char* spec : {"fail", "fail=", "fail=x", "fail=0x220000@0", "fail=0x22001C:300", "answer=short",
                           "crc=0", "disconnect=-1", "program-fail=12q", "bogus=1", "fail-request=0"}) {
    FaultPlan plan;
    EXPECT_NE(add_fault(plan, spec), "") << spec;
    EXPECT_TRUE(plan.failing_requests.empty()) << spec;
  }
  for (const char* spec : {"sd-fail", "sd-fail=", "sd-fail=4294967296", "sd-corrupt-read=5@0",
                           "sd-corrupt-read=x", "kavix-erase-fail=4:1", "kavix-program-fail=0", "kavix-scan-stall=1",
                           "kavix-scan-stall2"}) {
    FaultPlan plan;
    EXPECT_NE(add_fault(plan, spec), "") << spec;
    EXPECT_TRUE(plan.sd.empty() && plan.kavix.empty()) << spec;
  }
  // The full CODE:OP@N form fills code, operation and occurrence.
  FaultPlan plan;
  EXPECT_EQ(add_fault(plan, "fail=0x22001C:6@3"), "");
  ASSERT_EQ(plan.failing_requests.size(), 1u);
  EXPECT_EQ(plan.failing_requests[0].code, 0x22001Cu);
  EXPECT_EQ(plan.failing_requests[0].operation, 6u);
  EXPECT_EQ(plan.failing_requests[0].occurrence, 3u);
}

// Each medium's faults land in its share of the one plan.
TEST(FaultSpecs, EveryMediumHasItsShareOfThePlan) {
  FaultPlan plan;
  for (const char* spec : {"erase-fail=7", "corrupt-read=65", "sd-fail=0x100", "sd-corrupt-read=3@2",
                           "sd-corrupt-read=4", "kavix-erase-fail=1:12", "kavix-program-fail=0:640",
                           "kavix-scan-stall"})
    ASSERT_EQ(add_fault(plan, spec), "") << spec;
  EXPECT_EQ(plan.erase_fail_blocks, (std::set<std::uint32_t>{7}));
  EXPECT_EQ(plan.corrupt_read_pages, (std::set<std::uint32_t>{65}));
  EXPECT_EQ(plan.sd.failing_sectors, (std::set<std::uint64_t>{0x100}));
  // An sd-corrupt-read without @N is stored with 0, alongside one that gives @2.
  EXPECT_EQ(plan.sd.corrupt_read_sectors, (std::map<std::uint64_t, unsigned>{{3, 2}, {4, 0}}));
  EXPECT_EQ(plan.kavix.erase_failures, (std::set<std::pair<unsigned, std::uint32_t>>{{1, 12}}));
  EXPECT_EQ(plan.kavix.program_failures, (std::set<std::pair<unsigned, std::uint32_t>>{{0, 640}}));
  EXPECT_TRUE(plan.kavix.scan_stall);
}

// The usage text comes from the same table as the parser: every fault it
// shows is one the parser takes.
TEST(FaultSpecs, TheUsageTextShowsEveryFaultTheParserTakes) {
  // Each form sits at column 24, followed by two spaces before its meaning. A meaning's later
  // lines start at column 44.
  const std::string usage = fault_usage_text();
  for (const char* form : {"fail=CODE[:OP][@N]", "fail-request=N", "answer=TEXT", "disconnect=N", "crc=N",
                           "program-fail=B", "erase-fail=B", "corrupt-read=P", "sd-fail=S", "sd-corrupt-read=S[@N]",
                           "kavix-erase-fail=C:B", "kavix-program-fail=C:B", "kavix-scan-stall"})
    EXPECT_NE(usage.find(std::string(24, ' ') + form + "  "), std::string::npos) << form;
  EXPECT_NE(usage.find("\n" + std::string(44, ' ') + "is not accepted\n"), std::string::npos)
      << "a meaning's later lines start in the meanings' column";
}

}  // namespace
}  // namespace qvsim
