// The Kavix card as the card library meets it: power-up, the vendor-program
// downloads, identification, ID record, parameter sector, timing command and
// close, through the SoC's tunnel and through a card reader; and what it
// refuses as protocol problems.

#include "sim/kavix_card.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string_view>

#include "sim/card_reader.h"
#include "sim/device_factory.h"
#include "sim/in_process.h"
#include "sim/kavix_state_json.h"
#include "tests/sim/kavix_host.h"

namespace qvsim {
namespace {

using test::command_sector;
using test::TunnelHost;

// Every name passed must be a part that find_nand_part knows, because its result is dereferenced
// as it is.
const NandPart& part(std::string_view name) { return *find_nand_part(name); }

// Two identical chips sit at positions 0 and 1, and positions 2 and 3 stay empty. The 400 µs unit
// is the one the latency checks below pass to kavix_trial_latency_us.
KavixSpec two_chip_spec() {
  KavixSpec spec;
  spec.chips[0] = part("K9F2G08U0B");
  spec.chips[1] = part("K9F2G08U0B");
  spec.timing_unit_us = 400;
  return spec;
}

// Reads a kit file relative to the vendor folder and wraps it in a download block, the form in
// which the card takes a vendor program.
std::vector<std::uint8_t> kit_download(const std::string& relative) {
  return download_block(test::file_bytes(test::kit_vendor_folder() / relative));
}

// A device in stage two with a Kavix card, reached through the tunnel.
struct KavixDevice {
  // Members are built in declaration order: the card, the device, the registration under
  // "kavix-device", and only then the host that opens that name. The host therefore finds the
  // device already registered.
  explicit KavixDevice(KavixSpec spec = two_chip_spec())
      : card(std::make_shared<KavixCard>(std::move(spec))),
        device(std::make_shared<SocDevice>(Chip::qv6430, "kavix")),
        registration("kavix-device", device),
        host("kavix-device") {
    // The card is attached before stage two starts.
    device->attach_card(card);
    device->start_in_stage_two(std::array<std::uint8_t, 92>{});  // configured before: only the card matters
  }
  // The library's identification: read and write back sector 0, download
  // GetUniISP, read the answer.
  std::optional<std::vector<std::uint8_t>> identify() {
    // Any failed request or nonzero write status yields nullopt. The card counts the unchanged
    // write-back of sector 0 as WRITE_BACK.
    const auto first = host.read();
    if (!first || host.write(*first) != 0u || host.write(kit_download("GetUniISP.dat.bin")) != 0u) return std::nullopt;
    return host.read();
  }
  std::shared_ptr<KavixCard> card;
  std::shared_ptr<SocDevice> device;
  InProcessDevice registration;
  TunnelHost host;
};

TEST(KavixCard, IdentificationThroughTheTunnelAnswersUniModeAndTheType) {
  KavixDevice d;
  ASSERT_TRUE(d.host.sd_init());
  const auto answer = d.identify();
  ASSERT_TRUE(answer);
  // Bytes 0–14 of the answer hold the ready text, and byte 16 holds the controller type.
  EXPECT_EQ(std::string(answer->begin(), answer->begin() + 15), "UniModeIsReady.");
  EXPECT_EQ((*answer)[16], default_kavix_controller_type);
  const KavixCardState s = d.card->state();
  EXPECT_EQ(s.mode, KavixMode::vendor);
  EXPECT_EQ(s.downloads, std::vector<std::string>{"GetUniISP"});
  EXPECT_EQ(s.commands.at("WRITE_BACK"), 1u);
  EXPECT_EQ(s.power_ups, 2u) << "made, then the SD init";
  // The streamed message is built only when the check fails, so front() is reached only when a
  // problem is on record.
  EXPECT_TRUE(s.protocol_problems.empty()) << s.protocol_problems.front();
}

TEST(KavixCard, WholeIdentificationSequenceLeavesNoProblems) {
  KavixDevice d;
  ASSERT_TRUE(d.host.sd_init());
  ASSERT_TRUE(d.identify());
  ASSERT_EQ(d.host.write(kit_download("KX883R0M/UniAccess.bin")), 0u);
  const auto ids = d.host.read();
  ASSERT_TRUE(ids);
  // The ID record holds six bytes per chip position. Both K9F2G08U0B chips give the same six bytes
  // at offsets 0 and 6, and the empty positions 2 and 3 read as 0xFF through byte 23.
  const std::vector<std::uint8_t> chip = {0xEC, 0xDA, 0x10, 0x95, 0x44, 0xFF};
  EXPECT_TRUE(std::equal(chip.begin(), chip.end(), ids->begin()));
  EXPECT_TRUE(std::equal(chip.begin(), chip.end(), ids->begin() + 6));
  EXPECT_TRUE(std::all_of(ids->begin() + 12, ids->begin() + 24, [](std::uint8_t b) { return b == 0xFF; }));

  // Bytes 16 (maker flag) and 9 (chip count mode) of the parameter sector follow the view's second
  // and third fields, as the parameter sector tests below show.
  const KavixFlashView view{part("K9F2G08U0B"), 0xEC, 2};
  ASSERT_EQ(d.host.write(expected_parameter_sector(view)), 0u);
  // Each run sends a mode 0 timing command and a mode 3 trial (c 0, select 4, delay 2), and reads
  // the answer after each. Three runs make the six TIMING counts checked later.
  for (int run = 0; run < 3; ++run) {
    ASSERT_EQ(d.host.write(command_sector({0x10, 0})), 0u);
    ASSERT_TRUE(d.host.read());
    ASSERT_EQ(d.host.write(command_sector({0x10, 3, 0, 4, 2})), 0u);
    ASSERT_TRUE(d.host.read());
  }
  // 0x65 closes the vendor program. Its answer echoes the command in byte 0, and the card is left
  // in closed mode.
  ASSERT_EQ(d.host.write(command_sector({0x65})), 0u);
  const auto closed = d.host.read();
  ASSERT_TRUE(closed);
  EXPECT_EQ((*closed)[0], 0x65);

  const KavixCardState s = d.card->state();
  EXPECT_EQ(s.downloads, (std::vector<std::string>{"GetUniISP", "KX883R0M/UniAccess"}));
  EXPECT_EQ(s.parameter_sectors, 1u);
  // The card keeps the last parameter sector byte for byte.
  EXPECT_EQ(d.card->last_parameter_sector(), expected_parameter_sector(view));
  EXPECT_EQ(s.commands.at("TIMING"), 6u);
  EXPECT_EQ(s.commands.at("CLOSE"), 1u);
  EXPECT_EQ(s.mode, KavixMode::closed);
  EXPECT_TRUE(s.protocol_problems.empty()) << s.protocol_problems.front();
  // The JSON text carries the same state: the downloads in order and an empty problem list.
  const std::string json = d.card->state_json();
  EXPECT_NE(json.find(R"("downloads":["GetUniISP","KX883R0M/UniAccess"])"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("protocol_problems":[])"), std::string::npos) << json;
}

TEST(KavixCard, SdInitPowersUpOutOfVendorMode) {
  KavixDevice d;
  // Identification works without a prior sd_init, since the power-up when the card is made is
  // enough.
  ASSERT_TRUE(d.identify());
  ASSERT_EQ(d.card->state().mode, KavixMode::vendor);
  // A new SD init is a power-up, and it ends vendor mode.
  ASSERT_TRUE(d.host.sd_init());
  EXPECT_EQ(d.card->state().mode, KavixMode::normal);
  EXPECT_EQ(d.host.read(), std::vector<std::uint8_t>(512, 0)) << "no card system: sector 0 reads zeros";
  EXPECT_TRUE(d.card->protocol_problems().empty());
}

TEST(KavixCard, AWriteBackOfTheLastAnswerChangesNothingInVendorMode) {
  KavixDevice d;
  ASSERT_TRUE(d.identify());
  ASSERT_EQ(d.host.write(kit_download("KX883R0M/UniAccess.bin")), 0u);
  const auto ids = d.host.read();
  ASSERT_TRUE(ids);
  ASSERT_EQ(d.host.write(*ids), 0u) << "the ID record starts with 0xEC, no command";
  // The answer after the write-back is the same ID record, so the write changed nothing.
  EXPECT_EQ(d.host.read(), ids);
  EXPECT_EQ(d.card->state().commands.at("WRITE_BACK"), 2u) << "one before identification, one here";
  EXPECT_TRUE(d.card->protocol_problems().empty());
}

TEST(KavixCard, IdRecordFollowsChipPositionsAndOverrides) {
  KavixSpec spec;
  // Only positions 2 and 3 hold chips. An override replaces the leading bytes of a position's ID,
  // even where that position has no chip.
  spec.chips[2] = part("K9GBG08U0A");
  spec.chips[3] = part("K9GAG08U0M");
  spec.id_overrides[3] = {0x98};
  spec.id_overrides[0] = {0x2C, 0x00};
  const KavixCard card(spec);
  const auto record = card.id_record();
  // Four six-byte positions followed by five zero bytes, 29 bytes in all.
  const std::vector<std::uint8_t> want = {
      0x2C, 0x00, 0xFF, 0xFF, 0xFF, 0xFF,  // no chip; two bytes overridden
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // no chip
      0xEC, 0xD7, 0x94, 0x7A, 0x54, 0x43,  // 6-byte ID
      0x98, 0xD5, 0x14, 0xB6, 0x74, 0xFF,  // maker overridden, 5-byte ID padded
      0, 0, 0, 0, 0};
  EXPECT_EQ(std::vector<std::uint8_t>(record.begin(), record.end()), want);
}

TEST(KavixCard, ReportsTheConfiguredControllerType) {
  KavixSpec spec = two_chip_spec();
  // The type is passed through as given, even 200, which names no known model.
  spec.controller_type = 200;
  KavixDevice d(spec);
  const auto answer = d.identify();
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)[16], 200);
  EXPECT_TRUE(d.card->protocol_problems().empty());
}

TEST(KavixCard, ATrialAnswersNoSoonerThanItsModelledTime) {
  KavixDevice d;
  ASSERT_TRUE(d.identify());
  ASSERT_EQ(d.host.write(kit_download("KX883R0M/UniAccess.bin")), 0u);
  // A mode 3 trial with c 0, select 0 and delay 0, the slowest setting.
  ASSERT_EQ(d.host.write(command_sector({0x10, 3, 0, 0, 0})), 0u);
  // The clock starts after the write, so the time measured is what the read of the answer waits.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(d.host.read());
  // With a unit of 400, select 0 and delay 0 give 400 µs, since kavix_trial_latency_us(0, 0, u)
  // equals u.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::microseconds(kavix_trial_latency_us(0, 0, 400)));
  EXPECT_TRUE(d.card->protocol_problems().empty());
}

TEST(KavixTiming, TrialTimeFallsAsClockSelectAndDelayRise) {
  // For every delay 0–15 and select 0–7, the latency falls strictly when either one rises by one
  // step.
  for (unsigned delay = 0; delay < 16; ++delay) {
    for (unsigned select = 1; select < 8; ++select)
      EXPECT_LT(kavix_trial_latency_us(select, delay, 3000), kavix_trial_latency_us(select - 1, delay, 3000));
    for (unsigned select = 0; select < 8; ++select)
      EXPECT_LT(kavix_trial_latency_us(select, delay + 1, 3000), kavix_trial_latency_us(select, delay, 3000));
  }
  // Select 0 and delay 0 give exactly the unit, and selects above 7 count as 7.
  EXPECT_EQ(kavix_trial_latency_us(0, 0, 3000), 3000u);
  EXPECT_GT(kavix_trial_latency_us(7, 6, 3000), 1000u) << "stays measurable at the fastest usual setting";
  EXPECT_EQ(kavix_trial_latency_us(9, 0, 3000), kavix_trial_latency_us(7, 0, 3000));
}

// What the controller refuses, one sequence each after power-up.
struct Refusal {
  // The case label shown when the case fails.
  const char* what;
  // The host sequence that is expected to end in the card's refusal.
  std::function<void(TunnelHost&)> steps;
  std::string problem;  // a part of the recorded problem
};

// Parameterised by the table below, one test per Refusal.
class KavixRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(KavixRefusal, IsRecordedAsAProtocolProblem) {
  // Each case starts from a fresh device, so the single problem recorded is the one its own steps
  // caused.
  KavixDevice d;
  GetParam().steps(d.host);
  const auto problems = d.card->protocol_problems();
  ASSERT_EQ(problems.size(), 1u) << GetParam().what;
  EXPECT_NE(problems[0].find(GetParam().problem), std::string::npos) << problems[0];
  // The problem must also appear in the card's JSON state.
  EXPECT_NE(d.card->state_json().find(GetParam().problem), std::string::npos);
}

// An ASSERT that fails here returns only from this helper, and the case's remaining steps still
// run.
void enter_uni_access(TunnelHost& host) {
  ASSERT_EQ(host.write(kit_download("GetUniISP.dat.bin")), 0u);
  ASSERT_EQ(host.write(kit_download("KX883R0M/UniAccess.bin")), 0u);
}

// Each refused write returns status 1. The cases are named case0, case1 and so on by their index.
INSTANTIATE_TEST_SUITE_P(
    Table, KavixRefusal,
    ::testing::Values(
        Refusal{"command outside vendor mode", [](TunnelHost& h) { EXPECT_EQ(h.write(command_sector({0x10})), 1u); },
                "outside vendor mode"},
        Refusal{"program for another controller",
                [](TunnelHost& h) { EXPECT_EQ(h.write(kit_download("KX886R1V/UniAccess.bin")), 1u); },
                "UniAccess for KX886R1V on a KX883R0M"},
        Refusal{"not a placeholder",
                [](TunnelHost& h) {
                  // A download block around 4096 bytes of 0x5A, which do not start with the
                  // placeholder header.
                  EXPECT_EQ(h.write(download_block(std::vector<std::uint8_t>(4096, 0x5A))), 1u);
                },
                "no placeholder header"},
        Refusal{"bytes between the markers",
                [](TunnelHost& h) {
                  auto block = kit_download("GetUniISP.dat.bin");
                  // A change to byte 100 of an otherwise valid GetUniISP block is refused with
                  // that byte named.
                  block[100] = 1;
                  EXPECT_EQ(h.write(block), 1u);
                },
                "byte 100 between the markers"},
        Refusal{"command GetUniISP does not take",
                [](TunnelHost& h) {
                  // GetUniISP loads but does not take TIMING.
                  ASSERT_EQ(h.write(kit_download("GetUniISP.dat.bin")), 0u);
                  EXPECT_EQ(h.write(command_sector({0x10, 0})), 1u);
                },
                "TIMING is not taken by GetUniISP"},
        Refusal{"timing under BadBlk",
                [](TunnelHost& h) {
                  // The BadBlk download is taken even as the first download, but it still refuses
                  // TIMING.
                  ASSERT_EQ(h.write(kit_download("KX883R0M/BadBlk.bin")), 0u);
                  EXPECT_EQ(h.write(command_sector({0x10, 0})), 1u);
                },
                "TIMING is not taken by BadBlk"},
        Refusal{"unknown command",
                [](TunnelHost& h) {
                  enter_uni_access(h);
                  EXPECT_EQ(h.write(command_sector({0x42})), 1u);
                },
                "unknown command 0x42"},
        Refusal{"page transfer before a parameter sector",
                [](TunnelHost& h) {
                  enter_uni_access(h);
                  // 0x09, a page transfer, needs a parameter sector written since the last
                  // download.
                  EXPECT_EQ(h.write(command_sector({0x09})), 1u);
                },
                "page transfer without a parameter sector since the download"},
        Refusal{"timing mode",
                [](TunnelHost& h) {
                  enter_uni_access(h);
                  // The other tests use only timing modes 0 and 3, and mode 2 is refused.
                  EXPECT_EQ(h.write(command_sector({0x10, 2})), 1u);
                },
                "timing command with mode 2"},
        Refusal{"clock select beyond 7",
                [](TunnelHost& h) {
                  enter_uni_access(h);
                  // Clock select runs from 0 to 7, so 8 is refused.
                  EXPECT_EQ(h.write(command_sector({0x10, 3, 0, 8, 1})), 1u);
                },
                "clock select 8"},
        Refusal{"parameter sector of another geometry",
                [](TunnelHost& h) {
                  enter_uni_access(h);
                  // A sector built for K9GAG08U0M carries geometry 0x26, while the card's
                  // K9F2G08U0B chips need 0x21.
                  EXPECT_EQ(h.write(expected_parameter_sector({part("K9GAG08U0M"), 0xEC, 2})), 1u);
                },
                "parameter sector refused: geometry code (byte 1) is 0x26, the flash needs 0x21"},
        Refusal{"command after the close",
                [](TunnelHost& h) {
                  enter_uni_access(h);
                  // Once the close (0x65) is taken, any further command is refused.
                  ASSERT_EQ(h.write(command_sector({0x65})), 0u);
                  EXPECT_EQ(h.write(command_sector({0x10, 0})), 1u);
                },
                "TIMING after the close"},
        Refusal{"two sectors that are no command",
                [](TunnelHost& h) {
                  enter_uni_access(h);
                  // A two-sector write that is too short to be a download is refused, even though
                  // its byte 0 is a command byte.
                  EXPECT_EQ(h.write(std::vector<std::uint8_t>(1024, 0x10)), 1u);
                },
                "write of 2 sectors that is no command"},
        Refusal{"longer read of an answer",
                [](TunnelHost& h) {
                  enter_uni_access(h);
                  // The two-sector read still returns data, and the card records it as a problem.
                  EXPECT_TRUE(h.read(2));
                },
                "read of 2 sectors"}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return "case" + std::to_string(info.index); });

// Vendor-mode transfers away from sector 0 reach the card only through a reader.
TEST(KavixCard, ThroughACardReader) {
  // The reader is given the card and its sector count.
  auto card = std::make_shared<KavixCard>(two_chip_spec());
  auto reader = std::make_shared<CardReader>(card, card->sector_count());
  auto trace = std::make_shared<MemoryTrace>();
  reader->set_trace(trace);
  // The reader is reached through a device path registered with the platform layer and opened as a
  // disk.
  platform::register_device_endpoint("\\\\.\\PhysicalDrive8", reader);
  const auto handle = platform::device_open("\\\\.\\PhysicalDrive8", nullptr);
  ASSERT_NE(handle, platform::invalid_device_handle);
  // Builds a SCSI READ(10) (0x28) or WRITE(10) (0x2A) block. The LBA goes big-endian in bytes 2–5
  // and the sector count in byte 8, so one transfer carries at most 255 sectors. Data flows in
  // only for 0x28.
  const auto scsi = [&](std::uint8_t opcode, std::uint32_t lba, std::vector<std::uint8_t>& data) {
    std::uint8_t cdb[10] = {opcode, 0, static_cast<std::uint8_t>(lba >> 24), static_cast<std::uint8_t>(lba >> 16),
                            static_cast<std::uint8_t>(lba >> 8), static_cast<std::uint8_t>(lba), 0, 0,
                            static_cast<std::uint8_t>(data.size() / 512), 0};
    // The status stays 0xFF until the device sets it, so an unset status fails the checks.
    std::uint8_t status = 0xFF;
    EXPECT_TRUE(platform::device_scsi(handle, cdb, 10, data.data(), data.size(), opcode == 0x28, &status));
    return status;
  };
  std::vector<std::uint8_t> sector(512);
  // Reads and writes back sector 0, downloads GetUniISP, then reads the answer, the same steps as
  // the tunnel identification.
  EXPECT_EQ(scsi(0x28, 0, sector), 0);
  EXPECT_EQ(scsi(0x2A, 0, sector), 0);
  auto block = kit_download("GetUniISP.dat.bin");
  EXPECT_EQ(scsi(0x2A, 0, block), 0);
  EXPECT_EQ(scsi(0x28, 0, sector), 0);
  EXPECT_EQ(std::string(sector.begin(), sector.begin() + 15), "UniModeIsReady.");
  EXPECT_TRUE(card->protocol_problems().empty());
  // The read of sector 5 is refused in vendor mode, yet the SCSI status is still 0; the card only
  // records the problem.
  EXPECT_EQ(scsi(0x28, 5, sector), 0);
  EXPECT_EQ(card->protocol_problems(), std::vector<std::string>{"read at sector 5 in vendor mode"});
  const auto records = trace->records();
  // One trace record per transfer, in order.
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(records[1].note, "kavix write-back of the last answer");
  EXPECT_EQ(records[2].note, "kavix DOWNLOAD GetUniISP");
  // The answer is noted by its first byte, the 'U' that starts the ready text.
  EXPECT_EQ(records[3].note, "kavix ANSWER 0x55");
  platform::device_close(handle);
  // The endpoint is removed so that the name can be registered again.
  platform::unregister_device_endpoint("\\\\.\\PhysicalDrive8");
}

TEST(KavixCard, TheTunnelTracesTheCommandNames) {
  KavixDevice d;
  auto trace = std::make_shared<MemoryTrace>();
  // The trace is set on the SoC device, so tunnelled transfers are traced together with the card's
  // notes.
  d.device->set_trace(trace);
  enter_uni_access(d.host);
  // A trial with select 7, delay 6 and c 0, named in that order in the note.
  ASSERT_EQ(d.host.write(command_sector({0x10, 3, 0, 7, 6})), 0u);
  ASSERT_TRUE(d.host.read());
  // Records without a note are left out, so only the four card notes are compared.
  std::vector<std::string> notes;
  for (const auto& r : trace->records())
    if (!r.note.empty()) notes.push_back(r.note);
  // The latency in both notes comes from the same function with the fixture's 400 µs unit.
  const std::string trial = "kavix TIMING trial select=7 delay=6 c=0 " +
                            std::to_string(kavix_trial_latency_us(7, 6, 400)) + "us";
  EXPECT_EQ(notes, (std::vector<std::string>{"kavix DOWNLOAD GetUniISP", "kavix DOWNLOAD KX883R0M/UniAccess", trial,
                                             "kavix ANSWER 0x10 after " +
                                                 std::to_string(kavix_trial_latency_us(7, 6, 400)) + "us"}));
}

TEST(KavixParameterSector, ExpectedFieldsOfTheSimulatedParts) {
  struct Case {
    const char* part;
    std::uint8_t geometry;
    unsigned segments, ecc_bits;
    bool single_level;
  };
  // The expected fields for each simulated part: the geometry code in byte 1 and the segments per
  // page in byte 4. ECC correctable bits sit big-endian in bytes 14–15, and bit 0x10 of byte 7 is
  // set for single-level flash.
  for (const Case c : {Case{"K9F2G08U0B", 0x21, 2, 16, true}, Case{"K9GAG08U0M", 0x26, 4, 16, false},
                       Case{"K9GBG08U0A", 0x27, 8, 24, false}}) {
    const auto sector = expected_parameter_sector({part(c.part), 0xEC, 1});
    EXPECT_EQ(sector[1], c.geometry) << c.part;
    EXPECT_EQ(sector[4], c.segments) << c.part;
    EXPECT_EQ(unsigned{sector[14]} << 8 | sector[15], c.ecc_bits) << c.part;
    EXPECT_EQ((sector[7] & 0x10) != 0, c.single_level) << c.part;
    // With a chip count of 1, byte 9 is 0xEA.
    EXPECT_EQ(sector[9], 0xEA) << c.part;
  }
  // A maker other than 0xEC sets the maker flag in byte 16 to 1, and a chip count of 2 makes byte
  // 9 0xEC.
  EXPECT_EQ(expected_parameter_sector({part("K9F2G08U0B"), 0x45, 2})[16], 1);
  EXPECT_EQ(expected_parameter_sector({part("K9F2G08U0B"), 0xEC, 2})[9], 0xEC);
}

TEST(KavixParameterSector, EachWrongFieldIsNamed) {
  const KavixFlashView view{part("K9GAG08U0M"), 0xEC, 1};
  struct Case {
    std::size_t byte;
    std::uint8_t value;
    const char* named;
  };
  // Each case changes one byte of the expected sector. Exactly one problem must follow, naming
  // that field, or the byte number for unnamed bytes.
  for (const Case c : {Case{2, 1, "pages per block"}, Case{4, 2, "segments per page"}, Case{6, 1, "units per block"},
                       Case{7, 0x54, "flash mode"}, Case{8, 6, "byte 8"}, Case{9, 0xEC, "chip count mode"},
                       Case{13, 1, "byte 13"}, Case{15, 24, "ECC correctable bits"}, Case{16, 1, "maker flag"},
                       Case{17, 2, "byte 17"}, Case{300, 1, "byte 300 is not zero"}}) {
    auto sector = expected_parameter_sector(view);
    sector[c.byte] = c.value;
    const auto problems = parameter_sector_problems(sector, view);
    ASSERT_EQ(problems.size(), 1u) << c.named;
    EXPECT_NE(problems[0].find(c.named), std::string::npos) << problems[0];
  }
  auto sector = expected_parameter_sector(view);
  // Bytes 10–12 take any value and byte 17 takes 1, although a 2 in byte 17 is refused above.
  sector[10] = 9, sector[11] = 58, sector[12] = 47, sector[17] = 1;
  EXPECT_TRUE(parameter_sector_problems(sector, view).empty()) << "timing bytes and byte 17 are free";
}

TEST(KavixDownload, KitPlaceholdersNameTheirKindAndFolder) {
  const auto folder = test::kit_vendor_folder();
  std::string problem;
  // parse_vendor_program writes problem when it refuses, and the same string is reused across the
  // calls.
  const auto top = parse_vendor_program(test::file_bytes(folder / "GetUniISP.dat.bin"), problem);
  ASSERT_TRUE(top) << problem;
  EXPECT_EQ(top->kind, VendorProgramKind::get_uni_isp);
  unsigned folders = 0;
  // Each subfolder is a controller model, and plain files such as GetUniISP.dat.bin are skipped.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (!entry.is_directory()) continue;
    ++folders;
    const std::string model = entry.path().filename().string();
    // A folder name must map to a type, and that type must be supported.
    ASSERT_TRUE(kavix_type_of_model(model)) << model;
    EXPECT_TRUE(kavix_type_supported(*kavix_type_of_model(model))) << model;
    // Each model folder holds a UniAccess and a BadBlk placeholder. Each is exactly
    // vendor_program_bytes long and names its kind and the folder's model.
    for (const auto& [file, kind] : {std::pair{"UniAccess.bin", VendorProgramKind::uni_access},
                                     std::pair{"BadBlk.bin", VendorProgramKind::bad_blk}}) {
      const auto bytes = test::file_bytes(entry.path() / file);
      EXPECT_EQ(bytes.size(), vendor_program_bytes) << model << "/" << file;
      const auto program = parse_vendor_program(bytes, problem);
      ASSERT_TRUE(program) << model << "/" << file << ": " << problem;
      EXPECT_EQ(program->kind, kind);
      EXPECT_EQ(program->model, model);
    }
  }
  // The kit holds six model folders.
  EXPECT_EQ(folders, 6u);
}

TEST(KavixDownload, MalformedPlaceholdersAreRefused) {
  // Pads the text with zeros to the full program size, so trailing zeros count as the end of the
  // text.
  const auto text = [](std::string body) {
    std::vector<std::uint8_t> bytes(body.begin(), body.end());
    bytes.resize(vendor_program_bytes, 0);
    return bytes;
  };
  struct Case {
    std::vector<std::uint8_t> program;
    const char* problem;
  };
  // The cases are a missing model line, an unknown kind, the model 'any', GetUniISP naming a
  // model, a model with path characters, text after the last line, and bodies too short or empty
  // for the header.
  const Case cases[] = {
      {text("Kavix vendor program placeholder\nkind: UniAccess\n"), "without its kind and model"},
      {text("Kavix vendor program placeholder\nkind: Other\nmodel: KX883R0M\n"), "unknown kind 'Other'"},
      {text("Kavix vendor program placeholder\nkind: UniAccess\nmodel: any\n"), "UniAccess with model 'any'"},
      {text("Kavix vendor program placeholder\nkind: GetUniISP\nmodel: KX883R0M\n"), "GetUniISP with model"},
      {text("Kavix vendor program placeholder\nkind: BadBlk\nmodel: ../x\n"), "unreadable model"},
      {text("Kavix vendor program placeholder\nkind: BadBlk\nmodel: KX883R0M\nmore"), "bytes after its text"},
      {std::vector<std::uint8_t>(10, 'K'), "no placeholder header"},
      {{}, "no placeholder header"},
  };
  for (const Case& c : cases) {
    std::string problem;
    EXPECT_FALSE(parse_vendor_program(c.program, problem));
    EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
  }
  // The block around the padded text is cut to eight sectors, one short of the nine a download
  // needs.
  std::vector<std::uint8_t> short_block = download_block(text("x"));
  short_block.resize(8 * 512);
  EXPECT_FALSE(is_download_block(short_block)) << "a download is at least nine sectors";
}

TEST(KavixModels, TypesAndModelTexts) {
  EXPECT_EQ(kavix_model_text(14), "KX883R0M");
  EXPECT_EQ(kavix_model_text(17), "KX891R0K");
  // Type 17 has a model text but is not supported.
  EXPECT_FALSE(kavix_type_supported(17));
  EXPECT_TRUE(kavix_type_supported(2));
  EXPECT_FALSE(kavix_model_text(200));
  // Model lookup ignores letter case.
  EXPECT_EQ(kavix_type_of_model("kx886r1v"), 2);
}

}  // namespace
}  // namespace qvsim
