// Whole jobs on simulated devices: from the boot ROM to the result, what the
// row, the production log, the counter, the device and its media saw.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "tests/support/captured_messages.h"
#include "tests/tool/jobs/station/job_bench.h"
#include "tool/device/requests.h"
#include "platform/dynamic_library.h"
#include "tests/fixtures/fake_plessa/fake_plessa.h"
#include "tool/jobs/cards/card_library.h"
#include "wire/requests.h"

namespace tarnbeck {
namespace {

using test_support::CapturedMessages;
using job_testing::JobBench;
using job_testing::ProgressEvent;
using job_testing::kZonePages;
using job_testing::small_part;

// Reads a whole image file back into a string, so a test can compare its bytes with what the
// simulated flash or card holds.
std::string file_bytes(const std::string& path) { return platform::testing::read_bytes(path); }

// Each test gets a fresh bench and a capture of the message boxes the job shows; boxes_ is
// declared first, so it is constructed before the bench and destroyed after it.
class NandJob : public ::testing::Test {
 protected:
  // Plugs a flash of the default small part into the port and returns the shared flash, so the
  // test can read its raw pages after the job.
  std::shared_ptr<qvsim::NandFlash> plug_nand(int port = 0) {
    auto nand = std::make_shared<qvsim::NandFlash>(small_part());
    bench_.plug(port, nand);
    return nand;
  }
  test_support::CapturedMessages boxes_;
  JobBench bench_;
};

// Runs one nand.bin job end to end and checks everything it leaves behind: the flash pages, the
// information and UID pages, six log lines, the counter, the device state, the sequence fields and
// the progress events.
TEST_F(NandJob, WritesTheImageAndTheServicePagesThenCountsAndResets) {
  auto nand = plug_nand();
  // 3 * 131072 + 5000 = 398216 bytes. With 2048-byte pages that is three full 64-page blocks (192
  // pages) plus 5000 bytes, so the file ends partway into page 194.
  const std::string image = bench_.image("nand.bin", 3 * 131072 + 5000);
  // 41 is the device number the job carries; it comes back in the sequence fields below.
  PortJob& job = bench_.prepare(0, {{0, image}}, 41);
  const std::int32_t count_before = bench_.board.programme_count();

  ASSERT_EQ(PortJobThread(job), 0) << ::testing::PrintToString(boxes_.texts());

  EXPECT_TRUE(boxes_.texts().empty()) << ::testing::PrintToString(boxes_.texts());
  // Mode 3: page data only; the file runs on from page 0 without a gap.
  const std::string bytes = file_bytes(image);
  // Page 64 is the first page of the second block and page 190 lies near the end. Each page is
  // wholly covered by the file (190 * 2048 + 2048 = 391168 < 398216), so a full 2048-byte compare
  // is valid.
  for (std::uint64_t page : {0u, 1u, 5u, 64u, 190u}) {
    const auto raw = nand->raw_page(page);
    EXPECT_EQ(0, std::memcmp(raw.data(), bytes.data() + page * 2048, 2048)) << "page " << page;
  }
  const std::uint32_t uid_page = static_cast<std::uint32_t>(bench_.board.snapshot().uid_page);
  // The information page holds little-endian words: page size at 0, spare size at 4 and pages per
  // block at 8. Only the low bytes are read here: 2048 from the first two bytes, and 64 for each
  // of the others.
  const auto info = nand->raw_page(static_cast<std::uint32_t>(bench_.board.snapshot().info_page_1));
  EXPECT_EQ(info[0] | info[1] << 8, 2048);
  EXPECT_EQ(info[4], 64);
  EXPECT_EQ(info[8], 64);
  const auto uid = nand->raw_page(uid_page);

  const std::vector<std::string> lines = bench_.log_lines();
  // Six lines: the success line, the page range, the two information pages, the UID page and the
  // reset.
  ASSERT_EQ(lines.size(), 6u);
  // Searching for ": " from position 9 skips the one inside "nandUID: " (nine characters), so the
  // prefix ends right after the UID groups.
  const std::string prefix = lines[0].substr(0, lines[0].find(": ", 9));
  EXPECT_EQ(prefix.rfind("nandUID: ", 0), 0u);
  // The template fixes only the length: eight groups of four hex digits after "nandUID:".
  EXPECT_EQ(prefix.size(), std::string("nandUID: 0000 0000 0000 0000 0000 0000 0000 0000").size());
  // The success line comes before the page-range line; only the start of the range is checked
  // here.
  EXPECT_EQ(lines[1].rfind(prefix + ": nand.bin Page from 0 to ", 0), 0u);
  EXPECT_EQ(lines[0], prefix + ": Update nand.bin succeeded!");
  EXPECT_EQ(lines[2], prefix + ": Write nand ifo1 to page " + std::to_string(bench_.board.snapshot().info_page_1) + " finished!");
  EXPECT_EQ(lines[3], prefix + ": Write nand info2 to page " + std::to_string(bench_.board.snapshot().info_page_2) + " finished!");
  EXPECT_EQ(lines[4], prefix + ": Write UID to page " + std::to_string(uid_page) + " finished!");
  EXPECT_EQ(lines[5], prefix + ": system reset!");
  // The UID page holds the UID that the prefix shows.
  std::string shown = "nandUID:";
  // Rebuilds the prefix from the first 16 bytes of the UID page, two bytes per group in lowercase
  // hex; bytes 0x1a and 0x2b, for example, give " 1a2b". A match means the log and the page carry
  // the same UID.
  for (int i = 0; i < 16; i += 2) {
    char pair[8];
    std::snprintf(pair, sizeof pair, " %02x%02x", uid[static_cast<std::size_t>(i)], uid[static_cast<std::size_t>(i) + 1]);
    shown += pair;
  }
  EXPECT_EQ(prefix, shown);

  // A successful job adds exactly one to the counter, resets the device once, leaves it in the
  // boot ROM and closes its handle (-1).
  EXPECT_EQ(bench_.board.programme_count(), count_before + 1);
  EXPECT_EQ(bench_.device(0).reset_count(), 1u);
  EXPECT_EQ(bench_.device(0).state(), qvsim::SocState::boot_rom);
  EXPECT_EQ(job.context.handle, -1);
  // The job keeps its number while it runs; the port's runner then uses it up.
  EXPECT_EQ(job.sequence(), (SequenceFields{1, 41}));
  // Settling with the success result 0 clears both fields. The failure table shows that settling
  // with -1 leaves state 2 and keeps the number.
  job.settle_sequence(0);
  EXPECT_EQ(job.sequence(), (SequenceFields{0, 0}));
  // The boot triple comes first, then a reset and stage pair before the first file, then one more
  // pair for nand.bin's slot 0. The success tail follows: 100, the final reset, then success 0.
  const std::vector<ProgressEvent> expected = {
      {DP_BOOT, 0},  {DP_BOOT, 50},  {DP_BOOT, 100},    {DP_RESET, 0}, {DP_STAGE, 0},
      {DP_RESET, 0}, {DP_STAGE, 0},  {DP_SUCCESS, 100}, {DP_RESET, 0}, {DP_SUCCESS, 0}};
  EXPECT_EQ(bench_.progress.steps(0), expected);
}

// Ticks slots 1 to 6 with small files, leaving slot 0 (nand.bin) empty, and checks that each file
// is written at its own zone start, logged in order and announced in the progress events.
TEST_F(NandJob, EveryTickedSlotIsWrittenAndAnnounced) {
  auto nand = plug_nand();
  std::map<int, std::string> files;
  const char* names[] = {"nand.bin", "loader.bin", "def_boot.bin", "img_boot.bin", "minios.bin", "res.bin",
                         "vfat.bin"};
  // Sizes run from 4196 to 4696 bytes. Each needs three 2048-byte pages, since 4096 bytes fill
  // only two.
  for (int slot = 1; slot < 7; ++slot) files[slot] = bench_.image(names[slot], 4096 + 100 * slot);
  PortJob& job = bench_.prepare(0, files);
  ASSERT_EQ(PortJobThread(job), 0) << ::testing::PrintToString(boxes_.texts());
  // Each file: its success line, then its page range from its start page
  // to the page after its last piece (a few pages on: the files are small).
  const std::vector<std::string> lines = bench_.log_lines();
  // Six pairs of lines plus the reset. With slot 0 unticked, no service-page lines appear and the
  // lines carry no UID prefix.
  ASSERT_EQ(lines.size(), 13u);
  for (int slot = 1; slot < 7; ++slot) {
    const std::string name = names[slot];
    const std::size_t at = static_cast<std::size_t>(2 * (slot - 1));
    EXPECT_EQ(lines[at], ": Update " + name + " succeeded!");
    const std::string range = ": " + name + " Page from " + std::to_string(slot * kZonePages) + " to ";
    ASSERT_EQ(lines[at + 1].rfind(range, 0), 0u) << lines[at + 1];
    const int end = std::stoi(lines[at + 1].substr(range.size()));
    // Each file fills three pages from slot * kZonePages, so the logged end must be at least three
    // pages past the zone start and at most six.
    EXPECT_GT(end, slot * kZonePages + 2);
    EXPECT_LE(end, slot * kZonePages + 6);
  }
  EXPECT_EQ(lines.back(), ": system reset!");
  // Same opening as a nand.bin job: the boot triple, then the reset and stage 0 pair that comes
  // before the first file.
  std::vector<ProgressEvent> steps = {{DP_BOOT, 0}, {DP_BOOT, 50}, {DP_BOOT, 100}, {DP_RESET, 0}, {DP_STAGE, 0}};
  for (int slot = 1; slot < 7; ++slot) {
    steps.push_back({DP_RESET, 0});
    steps.push_back({DP_STAGE, slot});  // vfat.bin announces itself too
  }
  // The success tail is the same as for nand.bin: 100, reset, then 0.
  steps.insert(steps.end(), {{DP_SUCCESS, 100}, {DP_RESET, 0}, {DP_SUCCESS, 0}});
  EXPECT_EQ(bench_.progress.steps(0), steps);
  // Spot-checks the last slot: vfat.bin's first page sits at the start of zone 6 (6 * kZonePages).
  const std::string vfat = file_bytes(files[6]);
  EXPECT_EQ(0, std::memcmp(nand->raw_page(6 * kZonePages).data(), vfat.data(), 2048));
}

// system_used = 1 drops both the UID prefix and the three service-page lines, leaving only the
// file's two lines and the reset.
TEST_F(NandJob, WithoutSystemTheLinesHaveNoUidPrefix) {
  plug_nand();
  bench_.board.edit([&](BoardSettings& b) { b.system_used = 1; });
  PortJob& job = bench_.prepare(0, {{0, bench_.image("nand.bin", 10000)}});
  ASSERT_EQ(PortJobThread(job), 0) << ::testing::PrintToString(boxes_.texts());
  EXPECT_EQ(bench_.log_lines(), (std::vector<std::string>{": Update nand.bin succeeded!",
                                                          ": nand.bin Page from 0 to 6.", ": system reset!"}));
}

// Removing the board file makes the save after programming fail. The device is already written, so
// the job still reports success and counts it, followed only by a warning.
TEST_F(NandJob, ABoardFileThatCannotBeSavedIsToldAfterTheDeviceIsReleased) {
  plug_nand();
  bench_.board.edit([&](BoardSettings& b) { b.system_used = 1; });
  const std::int32_t count_before = bench_.board.programme_count();
  // save_board refuses a board file that is no longer there (-2).
  ASSERT_TRUE(std::filesystem::remove(board_file_path(bench_.root(), bench_.board.snapshot().board_file)));
  PortJob& job = bench_.prepare(0, {{0, bench_.image("nand.bin", 10000)}});

  // The device is programmed: the job still succeeds and counts it.
  ASSERT_EQ(PortJobThread(job), 0);
  // The in-memory counter still rises by one although it could not be written to disk.
  EXPECT_EQ(bench_.board.programme_count(), count_before + 1);
  EXPECT_EQ(bench_.device(0).reset_count(), 1u);
  // The save failure is logged after the reset line, with save_board's -2 in the text.
  EXPECT_EQ(bench_.log_lines(),
            (std::vector<std::string>{": Update nand.bin succeeded!", ": nand.bin Page from 0 to 6.",
                                      ": system reset!",
                                      ": save board setting failed (-2), production counter not saved!"}));
  // Exactly one box is shown: a warning naming the board file.
  const auto boxes = boxes_.boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text,
            "Save board setting 6320_default.ini failed! The production counter in the board file is behind.");
  EXPECT_EQ(boxes[0].caption, "Warning");
  EXPECT_EQ(boxes[0].icon, platform::Icon::warning);
  // The progress events still end with the normal success tail, despite the warning.
  const std::vector<ProgressEvent> end = {{DP_SUCCESS, 100}, {DP_RESET, 0}, {DP_SUCCESS, 0}};
  const std::vector<ProgressEvent> steps = bench_.progress.steps(0);
  ASSERT_GE(steps.size(), end.size());
  EXPECT_EQ(std::vector<ProgressEvent>(steps.end() - 3, steps.end()), end);
}

// Switches the bench to storage_media 1 with eight file slots. Slot 1 starts at byte 0x100000,
// which is sector 0x800 with 512-byte sectors.
class SdJob : public ::testing::Test {
 protected:
  SdJob() {
    bench_.board.edit([&](BoardSettings& b) { b.storage_media = 1; });
    bench_.board.edit([&](BoardSettings& b) { b.max_file_count = 8; });
    bench_.board.edit([&](BoardSettings& b) { b.files[0].start_addr = 1024; });  // bytes: sector 2
    bench_.board.edit([&](BoardSettings& b) { b.files[1].start_addr = 0x100000; });
  }
  test_support::CapturedMessages boxes_;
  JobBench bench_;
};

// Writes three ticked slots (0, 1 and 7) to a card of 1 << 14 sectors and checks that each lands
// at its start sector.
TEST_F(SdJob, WritesEachTickedSlotToItsSectors) {
  auto card = std::make_shared<qvsim::SdCard>(1u << 14);
  bench_.plug(0, nullptr, card);
  const std::string first = bench_.image("system.img", 0x80000 + 700);
  const std::string second = bench_.image("data.img", 3000);
  // Slot 7 gets the same file as slot 1, so the two copies are told apart only by where they land.
  PortJob& job = bench_.prepare(0, {{0, first}, {1, second}, {7, second}});
  // This edit comes after prepare yet is still honoured: the check at sector 0x1000 (0x200000 /
  // 512) shows the job reads this start address when it runs.
  bench_.board.edit([&](BoardSettings& b) { b.files[7].start_addr = 0x200000; });

  ASSERT_EQ(PortJobThread(job), 0) << ::testing::PrintToString(boxes_.texts());
  EXPECT_TRUE(boxes_.texts().empty());
  const std::string first_bytes = file_bytes(first);
  // 0x80000 bytes are 1024 sectors and the 700 extra bytes spill into two more, so 1026 sectors
  // from sector 2 cover the file.
  const auto stored = card->sectors(2, 1026);
  EXPECT_EQ(0, std::memcmp(stored.data(), first_bytes.data(), first_bytes.size()));
  const std::string second_bytes = file_bytes(second);
  // 3000 bytes span six 512-byte sectors, the sixth holding 440 bytes. They are read from sector
  // 0x800 for slot 1 and 0x1000 for slot 7.
  EXPECT_EQ(0, std::memcmp(card->sectors(0x800, 6).data(), second_bytes.data(), second_bytes.size()));
  // Each logged range ends at the slot's start sector plus its sector count: 2 + 1026 = 1028,
  // 0x800 + 6 = 2054, 0x1000 + 6 = 4102.
  EXPECT_EQ(0, std::memcmp(card->sectors(0x1000, 6).data(), second_bytes.data(), second_bytes.size()));
  // The page-range line always names nand.bin and slot 0's start.
  EXPECT_EQ(bench_.log_lines(),
            (std::vector<std::string>{": SD program succeeded!", ": nand.bin Page from 1024 to 1028.",
                                      ": SD program succeeded!", ": nand.bin Page from 1024 to 2054.",
                                      ": SD program succeeded!", ": nand.bin Page from 1024 to 4102.",
                                      ": system reset!"}));
  // Unlike the NAND job, all eight slots are announced, ticked or not, with stage slot + 1, and
  // the tail has no 100 event.
  std::vector<ProgressEvent> steps = {{DP_BOOT, 0}, {DP_BOOT, 50}, {DP_BOOT, 100}};
  for (int slot = 0; slot < 8; ++slot) steps.insert(steps.end(), {{DP_RESET, 0}, {DP_STAGE, slot + 1}});
  steps.insert(steps.end(), {{DP_RESET, 0}, {DP_SUCCESS, 0}});
  EXPECT_EQ(bench_.progress.steps(0), steps);
  // One reset at the end and a closed handle, as for NAND.
  EXPECT_EQ(bench_.device(0).reset_count(), 1u);
  EXPECT_EQ(job.context.handle, -1);
}

// One row of the failure table: how the device or the operator's choice
// is set up, what the operator is shown and what the log says.
struct FailureCase {
  // Short description of the row; the suite names rows by index instead.
  const char* what;
  // Runs after the default flash is plugged and nand.bin is chosen, so it can replace the flash,
  // the files, the faults or the progress hook before the job is prepared.
  std::function<void(JobBench&, std::map<int, std::string>& files)> arrange;
  // Expected message box texts in the order shown; empty means no box.
  std::vector<std::string> boxes;
  std::vector<std::string> log;  // after the log prefix ("" before the UID)
  // Set when the log lines start with "nandUID: " and the UID, which the test strips before
  // comparing.
  bool uid_prefix = false;
};

class NandJobFailure : public ::testing::TestWithParam<FailureCase> {};

// Every row runs the same job and checks the shared failure outcome: result -1, its own boxes and
// log, an unchanged counter, a closed handle, sequence state 2, and a reset then DP_FAILURE as the
// last progress events.
TEST_P(NandJobFailure, EndsTheJobWithItsReport) {
  const FailureCase& c = GetParam();
  test_support::CapturedMessages boxes;
  JobBench bench;
  bench.plug(0, std::make_shared<qvsim::NandFlash>(small_part()));
  // 70000 bytes fill 35 pages of 2048: 34 full pages and 368 bytes.
  std::map<int, std::string> files = {{0, bench.image("nand.bin", 70000)}};
  c.arrange(bench, files);
  // Device number 9 comes back in the settled sequence {2, 9}.
  PortJob& job = bench.prepare(0, files, 9);
  const std::int32_t count_before = bench.board.programme_count();

  EXPECT_EQ(PortJobThread(job), -1);

  EXPECT_EQ(boxes.texts(), c.boxes);
  std::vector<std::string> log = bench.log_lines();
  if (c.uid_prefix) {
    for (auto& line : log) {
      ASSERT_EQ(line.rfind("nandUID: ", 0), 0u) << line;
      // Searching from position 9 passes the colon of "nandUID:" and finds the one after the UID,
      // so each line is cut to start with ": ".
      line = line.substr(line.find(':', 9));
    }
  }
  EXPECT_EQ(log, c.log);
  // A failed job must leave the counter where it was.
  EXPECT_EQ(bench.board.programme_count(), count_before);
  EXPECT_EQ(job.context.handle, -1) << "the handle is closed on every failure";
  // The sequence number is freed for the next device.
  job.settle_sequence(-1);
  EXPECT_EQ(job.sequence(), (SequenceFields{2, 9}));
  const auto steps = bench.progress.steps(0);
  ASSERT_GE(steps.size(), 2u);
  // In every row the reset event comes just before DP_FAILURE.
  EXPECT_EQ(steps[steps.size() - 2], (ProgressEvent{DP_RESET, 0}));
  EXPECT_EQ(steps.back(), (ProgressEvent{DP_FAILURE, 0}));
}

// Builds a fault plan with one failing request, matched by request code and, when given, by
// operation. The plan is installed on port 0's device only.
void fail_request(JobBench& bench, std::uint32_t code, std::optional<unsigned> operation = std::nullopt) {
  qvsim::FaultPlan plan;
  plan.failing_requests.push_back({code, operation, 1});
  bench.device(0).set_faults(plan);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, NandJobFailure,
    ::testing::Values(
        FailureCase{"boot",
                    [](JobBench& b, auto&) { fail_request(b, wire::QV6210_USB_IOCTL_PROG_START1); },
                    {"QV6210_USB_PROG_START1 fw.bin failed", "API_BootReg::Boot fail", "API_DwondLoad_FW faileed!"},
                    {}},
        FailureCase{"unknown flash",
                    [](JobBench& b, auto&) {
                      // Replaces port 0's flash with one whose ID the job does not recognise; the
                      // box quotes the ID it looked up.
                      qvsim::NandPart part = small_part();
                      part.id = {0x98, 0x01, 0x02, 0x03, 0x04};
                      b.plug(0, std::make_shared<qvsim::NandFlash>(part));
                    },
                    {"Check ID=0X9801,ExtID=0X40302.in NandInfo.cfg", "Please check nand_cfg.h file!"},
                    {}},
        FailureCase{"only slot 7 ticked",
                    [](JobBench& b, auto& files) { files = {{7, b.image("x.bin", 100)}}; },
                    {"USB 0::Please choose one file!"},
                    {}},
        FailureCase{"no path",
                    [](JobBench&, auto& files) { files = {{0, ""}, {3, ""}}; },
                    {"USB 0::Make sure that you choose a file!"},
                    {}},
        FailureCase{"missing file",
                    [](JobBench& b, auto& files) { files[0] = (b.root() / "images/none.bin").string(); },
                    {},
                    {": Open nand.bin failure!"},
                    true},
        FailureCase{"loader zone used up",
                    [](JobBench& b, auto& files) {
                      // The loader zone runs from page 640 to 1280, as the log shows. With 64
                      // pages per block that is blocks 10 to 19 (640 / 64 = 10, 1280 / 64 = 20),
                      // so failing every one of them leaves no good block for loader.bin.
                      files = {{1, b.image("loader.bin", 70000)}};
                      qvsim::FaultPlan plan;
                      for (std::uint32_t block = 10; block < 20; ++block) plan.program_fail_blocks.insert(block);
                      b.device(0).set_faults(plan);
                    },
                    {"File2 zone have too many bad blocks,Nand is not usable!"},
                    {": loader.bin write Error!", ": ERROR:loader.bin Page from 640 to 1280."}},
        FailureCase{"device gone during nand.bin",
                    [](JobBench& b, auto&) {
                      // Unplugs the device at the first percent event while the port is still
                      // marked live. Storing 0 keeps the hook from firing again.
                      b.progress.set_hook([&b](int port, int code, std::int32_t) {
                        if (code == DP_PERCENT && b.port_states[static_cast<std::size_t>(port)].load() != 0) {
                          b.device(port).unplug();
                          b.port_states[static_cast<std::size_t>(port)].store(0);
                        }
                      });
                    },
                    {},
                    {": nand.bin disconnected!"},
                    true}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return "row" + std::to_string(info.index); });

// SD rows also choose the card, through a factory that builds a new one for each run.
struct SdFailureCase {
  const char* what;
  std::function<std::shared_ptr<qvsim::Card>()> card;
  std::function<void(JobBench&, std::map<int, std::string>& files)> arrange;
  // Box texts may hold "{root}", which is replaced by the bench's root directory before comparing.
  std::vector<std::string> boxes;
  std::vector<std::string> log;
};

class SdJobFailure : public ::testing::TestWithParam<SdFailureCase> {};

// force_open_card starts on; rows that plug a plain SD card turn it off again in arrange.
TEST_P(SdJobFailure, EndsTheJobWithItsReport) {
  const SdFailureCase& c = GetParam();
  test_support::CapturedMessages boxes;
  JobBench bench;
  bench.board.edit([&](BoardSettings& b) { b.storage_media = 1; });
  bench.board.edit([&](BoardSettings& b) { b.max_file_count = 8; });
  bench.force_open_card = true;
  auto card = c.card();
  bench.plug(0, nullptr, card);
  std::map<int, std::string> files = {{0, bench.image("system.img", 5000)}};
  c.arrange(bench, files);
  PortJob& job = bench.prepare(0, files, 5);
  const std::int32_t count_before = bench.board.programme_count();

  EXPECT_EQ(PortJobThread(job), -1);

  std::vector<std::string> expected_boxes = c.boxes;
  for (auto& text : expected_boxes) {
    const auto at = text.find("{root}");
    // Only the first "{root}" in each text is replaced.
    if (at != std::string::npos) text.replace(at, 6, bench.root().string());
  }
  EXPECT_EQ(boxes.texts(), expected_boxes);
  EXPECT_EQ(bench.log_lines(), c.log);
  EXPECT_EQ(bench.board.programme_count(), count_before);
  EXPECT_EQ(job.context.handle, -1);
  job.settle_sequence(-1);
  // Only the state is checked; a failed job leaves it at 2.
  EXPECT_EQ(job.sequence().cid_state, 2);
  EXPECT_EQ(bench.progress.steps(0).back(), (ProgressEvent{DP_FAILURE, 0}));
}

// Builds a controller card from the "6633SD" identity and sets the results its card-information
// and open-card steps return. The rows pass 2 for the first or 11 for the second, each matched to
// its own box.
std::shared_ptr<qvsim::Card> skymedi_card(std::uint32_t info_result = 0, std::uint32_t open_result = 0) {
  auto card = std::make_shared<qvsim::ControllerCard>(*qvsim::skymedi_identity("6633SD"));
  card->set_card_info_result(info_result);
  card->set_open_card_result(open_result);
  return card;
}

void no_change(JobBench&, std::map<int, std::string>&) {}

INSTANTIATE_TEST_SUITE_P(
    Rows, SdJobFailure,
    ::testing::Values(
        SdFailureCase{"card information result 2", [] { return skymedi_card(2); }, no_change,
                      {"open card init ocr error !"}, {}},
        SdFailureCase{"skymedi opening result 11", [] { return skymedi_card(0, 11); }, no_change,
                      {"cannot open card !"}, {}},
        SdFailureCase{"skymedi files missing for the flash",
                      [] {
                        // Uses the "6617SD" identity with its first flash ID byte changed to 0x98;
                        // the box shows the full ID the tool searched for.
                        qvsim::ControllerIdentity id = *qvsim::skymedi_identity("6617SD");
                        id.flash_id[0] = 0x98;
                        return std::make_shared<qvsim::ControllerCard>(id);
                      },
                      no_change, {"FLASH ID:98D514B67400000000000000000000 open card file not exit"}, {}},
        SdFailureCase{"controller the tool cannot open",
                      [] { return std::make_shared<qvsim::ControllerCard>(qvsim::foreign_identity()); }, no_change,
                      {"This type card not support online open card !"}, {}},
        SdFailureCase{"Kavix card without the card library",
                      [] { return std::make_shared<qvsim::ControllerCard>(qvsim::kavix_identity()); }, no_change,
                      {"Please Load Kavix Plessa First!", "Kavix open card fail !"},
                      {": Kavix open card fail ! Please Load Kavix Plessa First!"}},
        SdFailureCase{"Kavix card the library fails to open",
                      [] { return std::make_shared<qvsim::ControllerCard>(qvsim::kavix_identity()); },
                      [](JobBench& b, auto&) {
                        // Loads the fake card library into the bench (1 means loaded), then opens
                        // the same library again only to reach its control function and give port
                        // 0 a script.
                        ASSERT_EQ(LoadCardLibrary(b.card_library, FAKE_PLESSA_PATH), 1);
                        platform::DynamicLibrary control(FAKE_PLESSA_PATH);
                        FakePlessaScript script;
                        script.after_card_info = 0x500000a;
                        // The job's log line carries this code in upper-case hex, followed by this
                        // message.
                        script.message = "SDLL : Kavix [Error] : Too many bad block.";
                        control.function<FakePlessaSetScript>("fake_plessa_set_script")(0, &script);
                      },
                      {"Kavix open card fail !"},
                      {": Kavix open card fail ! code 0x500000A: SDLL : Kavix [Error] : Too many bad block."}},
        SdFailureCase{"SD initialisation",
                      [] { return std::make_shared<qvsim::SdCard>(1u << 14); },
                      [](JobBench& b, auto&) {
                        // With card opening off, failing the NAND_OPS request with operation 11
                        // makes SD initialisation fail.
                        b.force_open_card = false;
                        fail_request(b, wire::QV6210_USB_IOCTL_NAND_OPS, 11);
                      },
                      {"API_SD_Init failed!"}, {}},
        SdFailureCase{"only slot 7 ticked",
                      [] { return std::make_shared<qvsim::SdCard>(1u << 14); },
                      [](JobBench& b, auto& files) {
                        // Slot 7 on its own is refused, as in the NAND table.
                        b.force_open_card = false;
                        files = {{7, b.image("x.bin", 100)}};
                      },
                      {"USB 0::Please choose one file!"}, {}},
        SdFailureCase{"missing file",
                      [] { return std::make_shared<qvsim::SdCard>(1u << 14); },
                      [](JobBench& b, auto& files) {
                        // The box quotes the missing path, with the bench root put in for {root}.
                        b.force_open_card = false;
                        files[0] = (b.root() / "images/none.img").string();
                      },
                      {"Program file:{root}/images/none.img  not exit"}, {}},
        SdFailureCase{"write error",
                      [] {
                        // Every write to sector 0 fails on this card.
                        auto card = std::make_shared<qvsim::SdCard>(1u << 14);
                        card->set_failing_sectors({0});
                        return card;
                      },
                      [](JobBench& b, auto&) {
                        // With read-back check off, the write failure ends the job with no box and
                        // no log line.
                        b.force_open_card = false;
                        b.board.edit([](BoardSettings& s) { s.read_back_check = 0; });
                      },
                      {}, {}}),
    [](const ::testing::TestParamInfo<SdFailureCase>& info) { return "row" + std::to_string(info.index); });

// Opens a "6811MMC" card with a single file slot and a model name, then checks that the package
// the card received carries the job's device number.
TEST(SdJobCardOpening, OpensASkymediCardThenWritesIt) {
  test_support::CapturedMessages boxes;
  JobBench bench;
  bench.board.edit([&](BoardSettings& b) { b.storage_media = 1; });
  bench.board.edit([&](BoardSettings& b) { b.max_file_count = 1; });
  bench.board.edit([&](BoardSettings& b) { b.cid_psn_model = "SD_MODEL"; });
  bench.force_open_card = true;
  auto card = std::make_shared<qvsim::ControllerCard>(*qvsim::skymedi_identity("6811MMC"));
  bench.plug(0, nullptr, card);
  PortJob& job = bench.prepare(0, {{0, bench.image("system.img", 5000)}}, 0x00C0FFEE);
  ASSERT_EQ(PortJobThread(job), 0) << ::testing::PrintToString(boxes.texts());
  // package_problem is printed when the card reports it was not opened.
  EXPECT_TRUE(card->opened()) << card->package_problem();
  const auto package = card->package();
  // The number 0x00C0FFEE goes in big-endian from byte 4096 + 9, so bytes 9, 10 and 12 hold 0x00,
  // 0xC0 and 0xEE.
  EXPECT_EQ(package[4096 + 9], 0x00);
  EXPECT_EQ(package[4096 + 10], 0xC0);
  EXPECT_EQ(package[4096 + 12], 0xEE);
  EXPECT_EQ(bench.log_lines().back(), ": system reset!");
}

// Opens a Kavix card on port 3 through the fake library: the port gets a default script, and the
// test reads back the calls the library recorded.
TEST(SdJobCardOpening, OpensAKavixCardThroughTheLibrary) {
  test_support::CapturedMessages boxes;
  JobBench bench;
  bench.board.edit([&](BoardSettings& b) { b.storage_media = 1; });
  bench.board.edit([&](BoardSettings& b) { b.max_file_count = 1; });
  bench.force_open_card = true;
  bench.plug(3, nullptr, std::make_shared<qvsim::ControllerCard>(qvsim::kavix_identity()));
  ASSERT_EQ(LoadCardLibrary(bench.card_library, FAKE_PLESSA_PATH), 1);
  platform::DynamicLibrary control(FAKE_PLESSA_PATH);
  FakePlessaScript script;
  control.function<FakePlessaSetScript>("fake_plessa_set_script")(3, &script);
  PortJob& job = bench.prepare(3, {{0, bench.image("system.img", 5000)}});
  EXPECT_EQ(PortJobThread(job), 0) << ::testing::PrintToString(boxes.texts());
  // The recorded calls start with opening a device path that ends in jobtestport3, the port's own
  // name, and include a "doopen 0" call.
  const std::string calls = control.function<FakePlessaCalls>("fake_plessa_calls")(3);
  EXPECT_EQ(calls.rfind("open SPEC::\\\\.\\USB#Vid_4255&Pid_1000#jobtestport3", 0), 0u) << calls;
  EXPECT_NE(calls.find("doopen 0\n"), std::string::npos) << calls;
}

}  // namespace
}  // namespace tarnbeck
