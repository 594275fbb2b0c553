/*
 * Checks the media requests that the device tool builds for NAND flash and the SD card, traced
 * against a simulated device. The fixture boots a simulated port with a four-chip NAND part and an
 * SD card. It then fills in that part's geometry and clears the trace, so each test sees only its
 * own requests. Each test picks chips through the chip-select array and then compares the NAND_OPS
 * argument words, the data-length and address arguments, or the simulated media itself. Chip
 * selection, cpu type, argument limits and device faults are varied across tests to show when the
 * tool sends nothing, stops early or reports failure.
 */
#include "tool/device/media_operations.h"

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "sim/nand_flash.h"
#include "sim/sd_card.h"
#include "tests/tool/device/device_test_support.h"
#include "tool/device/configure.h"
#include "tool/device/requests.h"
#include "wire/requests.h"

namespace tarnbeck {
namespace {

using device_test::CapturedMessages;
using device_test::SimulatedPort;
using device_test::StagePrograms;

// A booted device with a four-chip K9F2G08U0B (EC DA 10 95 44) and an SD
// card, its trace cleared, ready for media operations.
class MediaOperations : public ::testing::Test {
 protected:
  // Rebuilds the port, NAND and card from scratch on every call, so a loop over cpu types starts
  // each case on a fresh device. A boot that does not return 1 ends the test through ASSERT_EQ.
  void start(std::uint32_t cpu_type) {
    port.reset();
    port = std::make_unique<SimulatedPort>(device_test::chip_of_cpu_type(cpu_type));
    nand = std::make_shared<qvsim::NandFlash>(*qvsim::find_nand_part("K9F2G08U0B"), 4);
    card = std::make_shared<qvsim::SdCard>(1 << 16);
    port->device().attach_nand(nand);
    port->device().attach_card(card);
    DeviceContext& c = port->context;
    c.cpu_type = cpu_type;
    c.chip_count = 4;
    // The boot uses the quick stage programs for this cpu type; the media calls below need stage
    // two running.
    ASSERT_EQ(boot_device(c, device_test::quick_boot_setup(programs, cpu_type)), 1);
    // The 6210's boot sends no record; stage two serves its media only once
    // it has one, so the job configures it right after the boot.
    if (cpu_type == 0) {
      ASSERT_EQ(configure_defaults(c), 1);
    }
    // The geometry is set after boot and configuration so that neither step can overwrite it. It
    // matches the part: 2048-byte pages, 64 pages per block, 64 spare bytes and 2048 blocks.
    c.page_size = 2048;
    c.block_size = 64 * 2048;
    c.oob_size = 64;
    c.total_blocks = 2048;
    // Clears the trace so that boot and configuration requests never appear in a test's expected
    // words.
    port->clear_trace();
  }
  DeviceContext& context() { return port->context; }
  // Zeroes all kMaxChips entries first, then copies the list from index 0. The position of an
  // entry is its chip number, and a nonzero entry selects it; an empty list leaves no chip
  // selected.
  void select_chips(std::initializer_list<std::uint8_t> entries) {
    std::fill_n(port->chip_select(), kMaxChips, 0);
    std::copy(entries.begin(), entries.end(), port->chip_select());
  }
  // Collects the argument of every NAND_OPS request in trace order; these words are what most
  // tests compare.
  std::vector<std::uint32_t> nand_words() const {
    std::vector<std::uint32_t> words;
    for (const auto& r : device_test::requests_with_code(port->trace(), wire::QV6210_USB_IOCTL_NAND_OPS))
      words.push_back(r.argument);
    return words;
  }
  std::vector<std::uint32_t> arguments_of(std::uint32_t code) const {
    std::vector<std::uint32_t> arguments;
    for (const auto& r : device_test::requests_with_code(port->trace(), code)) arguments.push_back(r.argument);
    return arguments;
  }

  CapturedMessages messages;
  StagePrograms programs;
  std::unique_ptr<SimulatedPort> port;
  std::shared_ptr<qvsim::NandFlash> nand;
  std::shared_ptr<qvsim::SdCard> card;
};

TEST_F(MediaOperations, FlashIdOfEitherReadSequence) {
  struct Case {
    std::uint32_t cpu_type;
    std::uint16_t flash_id;
    std::vector<std::uint32_t> words;
  };
  // The 6210 answers the ID as bus words (EC 00 DA 00): ID = b2 * 256 + b0,
  // the extended ID from operation 8 on the same chip.
  for (const Case& c : {Case{1, 0xECDA, {0x0000}}, Case{4, 0xECDA, {0x0000}}, Case{0, 0xDAEC, {0x0000, 0x0008}}}) {
    SCOPED_TRACE(c.cpu_type);
    start(c.cpu_type);
    select_chips({1});
    std::uint16_t id = 0;
    std::uint32_t extended = 0;
    ASSERT_EQ(read_flash_id(context(), &id, &extended), 1);
    EXPECT_EQ(id, c.flash_id);
    // The extended ID packs the bytes after EC DA with the first one lowest: 10, 95, 44 give
    // 0x449510.
    EXPECT_EQ(extended, 0x449510u);
    EXPECT_EQ(nand_words(), c.words);
  }
}

TEST_F(MediaOperations, ChipFieldIsTheFirstSelectedEntry) {
  start(1);
  // Entries 2 and 3 are selected, so the first selected chip is 2 and most words below carry 2 in
  // their second byte.
  select_chips({0, 0, 1, 1});
  std::uint16_t id = 0;
  std::uint32_t extended = 0;
  ASSERT_EQ(read_flash_id(context(), &id, &extended), 1);
  ASSERT_EQ(format_media(context()), 1);
  ASSERT_EQ(sd_init(context(), 0), 0);
  context().start = 8;
  context().length = 1024;
  ASSERT_EQ(sd_read(context()), 1);
  context().start = 64;
  context().length = 100;
  ASSERT_EQ(read_pages(context()), 1);
  ASSERT_EQ(mark_bad_block(context(), 7), 1);
  ASSERT_EQ(set_device_clock(context(), platform::system_clock().local_time()), 1);
  ASSERT_EQ(erase_range(context(), 3, 2), 1);
  // Erase goes to every selected chip; mark-bad and the clock carry chip 0.
  EXPECT_EQ(nand_words(), (std::vector<std::uint32_t>{0x0200, 0x0208, 0x020B, 0x220D, 0x2205, 0x0002, 0x0007,
                                                      0x0204, 0x0304}));
  EXPECT_TRUE(nand->is_bad(7));
}

TEST_F(MediaOperations, EmptyChipListSendsNothing) {
  start(4);
  // With no chip selected, each call below returns without touching the device: no request, no
  // message and unchanged outputs.
  select_chips({});
  std::uint16_t id = 0x1111;
  std::uint32_t extended = 0x2222;
  EXPECT_EQ(read_flash_id(context(), &id, &extended), 1);
  EXPECT_EQ(id, 0x1111);
  EXPECT_EQ(extended, 0x2222u);
  EXPECT_EQ(format_media(context()), 1);
  // sd_init returns 1 here with nothing sent, while a successful init returns 0 as in the tests
  // below.
  EXPECT_EQ(sd_init(context(), 3), 1);
  context().length = 512;
  EXPECT_EQ(sd_read(context()), 1);
  EXPECT_EQ(read_pages(context()), 1);
  EXPECT_EQ(erase_chip(context()), 1);
  EXPECT_TRUE(port->trace().empty());
  EXPECT_TRUE(messages.texts().empty());
}

TEST_F(MediaOperations, SdInitParameterGoesInTheModeFieldUpTo7) {
  start(2);
  select_chips({1});
  // The parameter is clamped to 7 before it goes into bits 12 and up of operation 0x0B. For
  // example, 9 and 0xFFFFFFFF both send 0x700B.
  for (const auto& [parameter, mode] : {std::pair{0u, 0u}, {3u, 3u}, {7u, 7u}, {9u, 7u}, {0xFFFFFFFFu, 7u}}) {
    port->clear_trace();
    EXPECT_EQ(sd_init(context(), parameter), 0);
    EXPECT_EQ(nand_words(), std::vector<std::uint32_t>{0x000B | mode << 12}) << parameter;
    EXPECT_EQ(card->last_init_parameter(), mode);
  }
}

TEST_F(MediaOperations, OutOfRangeArgumentsAreRefusedBeforeSending) {
  start(1);
  select_chips({1});
  struct Case {
    const char* what;
    std::function<int()> call;
  };
  // Erase start and count allow up to 10'000'000. A read of length kTransferBufferSize is refused
  // because whole pages are read past the length, giving one page more than the buffer holds.
  const Case cases[] = {
      {"erase start", [&] { return erase_range(context(), 10'000'001, 1); }},
      {"erase count", [&] { return erase_range(context(), 0, 10'000'001); }},
      {"read start", [&] { context().start = 0x3FFFFC19, context().length = 1; return read_pages(context()); }},
      {"read length", [&] { context().start = 0, context().length = 0x3FFFFC19; return read_pages(context()); }},
      {"read beyond buffer", [&] { context().start = 0, context().length = wire::kTransferBufferSize; return read_pages(context()); }},
      {"sd read beyond buffer", [&] { context().start = 0, context().length = wire::kTransferBufferSize + 512; return sd_read(context()); }},
  };
  // Each refused call returns -1 and must leave the trace empty, so the checks happen before any
  // request is built.
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(), -1) << c.what;
    EXPECT_TRUE(port->trace().empty()) << c.what;
  }
  EXPECT_EQ(erase_range(context(), 10'000'000, 0), 1);  // the limit itself is allowed
}

TEST_F(MediaOperations, UnsupportedCpuTypeAndNullOutputs) {
  // Cpu type 5 has no read sequence. Each call below ends with a message and sends nothing.
  start(5);
  select_chips({1});
  std::uint16_t id = 0;
  std::uint32_t extended = 0;
  // A null extended-ID pointer gives 0 and the first of the three expected messages. The next two
  // calls each add the cpu-version message, and format_media returns -1 instead of 0.
  EXPECT_EQ(read_flash_id(context(), &id, nullptr), 0);
  EXPECT_EQ(read_flash_id(context(), &id, &extended), 0);
  EXPECT_EQ(format_media(context()), -1);
  EXPECT_EQ(messages.texts(), (std::vector<std::string>{"错误! 传入的指针为空.", "cpu id version error!",
                                                        "cpu id version error!"}));
  EXPECT_TRUE(port->trace().empty());
}

TEST_F(MediaOperations, The6210FormatsWithOperation9OnChip0) {
  start(0);
  // The 6210 formats with operation 9 on chip 0, even though the first selected chip is 2.
  select_chips({0, 0, 1});
  ASSERT_EQ(format_media(context()), 1);
  EXPECT_EQ(nand_words(), std::vector<std::uint32_t>{0x0009});
}

TEST_F(MediaOperations, SdReadFillsTheTransferBufferWithTheSectors) {
  start(3);
  select_chips({1});
  // Three 512-byte sectors are written at sector 40; the data-length request counts sectors, so
  // its argument is 3.
  const auto sectors = device_test::pattern_bytes(3 * 512, 5);
  card->put_sectors(40, sectors);
  context().start = 40;
  context().length = 3 * 512;
  ASSERT_EQ(sd_read(context()), 1);
  EXPECT_TRUE(std::equal(sectors.begin(), sectors.end(), context().transfer_buffer));
  EXPECT_EQ(arguments_of(wire::QV6210_USB_IOCTL_SET_DATA_LENGTH), std::vector<std::uint32_t>{3});
  // The final request is the data transfer itself; sd_read reads no status record after it.
  EXPECT_EQ(port->trace().back().status, std::nullopt);  // no status record after an SD read
}

TEST_F(MediaOperations, ReadPagesReadsWholePagesPastTheLength) {
  start(4);
  select_chips({1});
  const auto page = device_test::pattern_bytes(2048, 11);
  // Programs page 65 only, leaving page 64, where the read starts, erased.
  ASSERT_TRUE(nand->program_page(65, page, {}));
  context().start = 64;
  context().length = 2048;  // 2048 / 2048 + 1 = 2 pages
  ASSERT_EQ(read_pages(context()), 1);
  EXPECT_EQ(arguments_of(wire::QV6210_USB_IOCTL_SET_DATA_LENGTH), std::vector<std::uint32_t>{2});
  // Page 64 is still erased and reads as 0xFF, and page 65 follows it 2048 bytes later in the
  // buffer.
  EXPECT_TRUE(std::all_of(context().transfer_buffer, context().transfer_buffer + 2048,
                          [](std::uint8_t b) { return b == 0xFF; }));
  EXPECT_TRUE(std::equal(page.begin(), page.end(), context().transfer_buffer + 2048));
}

TEST_F(MediaOperations, EraseChipCoversTotalBlocksFromBlock0) {
  start(1);
  select_chips({1});
  // Page 64 * 5 = 320 is the first page of block 5, which lies inside the 16 blocks that
  // erase_chip covers from block 0.
  ASSERT_TRUE(nand->program_page(64 * 5, device_test::pattern_bytes(16, 1), {}));
  context().total_blocks = 16;
  ASSERT_EQ(erase_chip(context()), 1);
  EXPECT_EQ(arguments_of(wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS), std::vector<std::uint32_t>{0});
  EXPECT_EQ(arguments_of(wire::QV6210_USB_IOCTL_SET_DATA_LENGTH), std::vector<std::uint32_t>{16});
  EXPECT_TRUE(nand->is_erased(64 * 5));
}

TEST_F(MediaOperations, DeviceClockGetsLocalSecondsRoundedToTheNearestSecond) {
  start(4);
  select_chips({1});
  constexpr std::int64_t kSeconds = 1797070830;  // 2026-12-12 10:20:30 counted in local time
  // 499 ms is rounded down to the whole second and 500 ms is rounded up to the next one.
  for (const auto& [millisecond, expected] : {std::pair{499, kSeconds}, {500, kSeconds + 1}}) {
    const platform::FixedClock clock(platform::LocalTime{2026, 12, 12, 10, 20, 30, millisecond, 0});
    ASSERT_EQ(set_device_clock(context(), clock.local_time()), 1);
    EXPECT_EQ(port->device().clock_seconds(), expected);
  }
}

TEST_F(MediaOperations, RefusedRequestStopsTheSequence) {
  start(1);
  select_chips({1, 1});
  qvsim::FaultPlan faults;
  // Makes the device refuse the SET_DATA_LENGTH request that erase_range sends before its NAND
  // operation.
  faults.failing_requests.push_back({wire::QV6210_USB_IOCTL_SET_DATA_LENGTH, std::nullopt, 1});
  port->device().set_faults(faults);
  // erase_range stops at the refused request and returns -1 without sending the erase word.
  EXPECT_EQ(erase_range(context(), 0, 4), -1);
  EXPECT_TRUE(nand_words().empty());  // no erase at whatever count the device still held
  port->device().unplug();
  // With the device unplugged, sd_init fails and returns 1, its failure value.
  EXPECT_EQ(sd_init(context(), 0), 1);  // the callers report "API_SD_Init failed!"
}

}  // namespace
}  // namespace tarnbeck
