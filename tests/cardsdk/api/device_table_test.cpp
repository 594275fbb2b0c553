// The device table behind the exports: the index check, the back end a path
// selects, the open sequence with its settings merge and forced values, the
// card information of a simulated card and the texts each slot hands out.

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "cardsdk/api/back_end_choice.h"
#include "cardsdk/base/error_codes.h"
#include "cardsdk/base/tracer.h"
#include "platform/debug_output.h"
#include "tests/cardsdk/api/kavix_slot_fixture.h"
#include "tests/support/tracer_state.h"

namespace plessa::test {
namespace {

class DeviceTableTest : public KavixSlotFixture {};

TEST_F(DeviceTableTest, IndicesOutsideTheTableDoNothingAndReportMinusOne) {
  // Every export is tried on each index outside the table, including both extremes of int; each
  // must fail with -1 and the invalid-index text and return no strings.
  for (const int index : {-1, 8, 9, 100, INT_MIN, INT_MAX}) {
    std::uint8_t flag = 0;
    table_.OpenDeviceHandle(index, kSocPath);
    table_.GetCardInfo(index);
    table_.DoOpenCard(index, &flag);
    table_.CloseDeviceHandle(index);
    EXPECT_EQ(table_.GetErrorCode(index), -1) << index;
    EXPECT_STREQ(table_.GetErrorMsg(index), "SDLL : Kavix [Error] : Invalid device index.") << index;
    EXPECT_EQ(table_.GetFlashId(index), nullptr) << index;
    EXPECT_EQ(table_.GetControllerName(index), nullptr) << index;
  }
  // The slots themselves are untouched.
  for (int index = 0; index < CDeviceTable::kSlotCount; ++index) {
    // Afterwards every real slot still shows no error, the default controller name and no device
    // index, so none of the bad calls touched them.
    EXPECT_EQ(table_.GetErrorCode(index), 0);
    EXPECT_EQ(message(index), "NO ERROR");
    EXPECT_STREQ(table_.GetControllerName(index), "KX880R0P");
    EXPECT_EQ(table_.slot(index)->device_index(), -1);
  }
}

TEST(BackEndChoice, SpecAnywhereInThePathSelectsTheSocRoute) {
  struct Case {
    const wchar_t* path;
    BackEndKind kind;
  };
  // Only the exact, case-sensitive "SPEC::" chooses the SoC route, wherever it sits in the path;
  // lowercase, a single colon, any other path and the empty path all fall back to the card reader.
  const Case cases[] = {
      {L"SPEC::\\\\.\\USB#Vid_1234&Pid_5678#x", BackEndKind::soc},
      {L"\\\\.\\SPEC::USB#Vid_1234", BackEndKind::soc},
      {L"reader SPEC::", BackEndKind::soc},
      {L"\\\\.\\PhysicalDrive2", BackEndKind::card_reader},
      {L"spec::\\\\.\\USB#Vid_1234", BackEndKind::card_reader},
      {L"SPEC:\\\\.\\USB#Vid_1234", BackEndKind::card_reader},
      {L"", BackEndKind::card_reader},
  };
  for (const Case& c : cases) EXPECT_EQ(back_end_kind(c.path), c.kind) << platform::wide_to_utf8(c.path);
}

// A failed open sets -1 and a message ending in the path, leaves the slot without a device index
// and its disk closed.
TEST_F(DeviceTableTest, AnOpenThatFailsClosesTheDeviceAndNamesNoIndex) {
  table_.OpenDeviceHandle(3, L"/nowhere/reader");
  EXPECT_EQ(table_.GetErrorCode(3), -1);
  EXPECT_EQ(message(3), "SDLL : Kavix [Error] : Cannot open USB drive, /nowhere/reader");
  EXPECT_EQ(table_.slot(3)->device_index(), -1);
  EXPECT_FALSE(table_.slot(3)->channel().disk()->is_open());
  // A later export on the index still reports the open's failure when it
  // adds none of its own.
  EXPECT_STREQ(table_.GetControllerName(3), "KX880R0P");
  EXPECT_EQ(table_.GetErrorCode(3), -1);
  // A null path is a path that opens nothing.
  table_.OpenDeviceHandle(4, nullptr);
  EXPECT_EQ(message(4), "SDLL : Kavix [Error] : Cannot open USB drive, ");
}

TEST_F(DeviceTableTest, OpenMergesTheCardSystemFilesEarlierFileFirstAndForcesTheProductionValues) {
  // Four card-system files are written; each sets [Shared] k, and the first file's value must win
  // while keys found in only one file are still merged in.
  tree_.write_card_system_files(
      "[System]\nIni System Block = 1;\nDebug = 5;\nMMC Card En = 1;\n[Shared]\nk = comm;\n"
      "[CPRM]\nMKB File = Media.bin;\n[CID]\nYear = 1999;\n",
      "[Shared]\nk = vendor;\nv = 2;\n[Vendor]\na = 1;\n", "[Shared]\nk = std;\ns = 3;\n",
      "[Shared]\nk = system;\nsb = 4;\n");
  start_card();
  table_.OpenDeviceHandle(0, kSocPath);
  ASSERT_EQ(table_.GetErrorCode(0), 0) << message(0);
  EXPECT_EQ(message(0), "NO ERROR");
  const CCardInfo& slot = *table_.slot(0);
  EXPECT_EQ(slot.device_index(), 0);
  const CIniFile& s = slot.settings();
  EXPECT_EQ(s.read_string(L"Shared", L"k"), L"comm");
  EXPECT_EQ(s.read_string(L"Shared", L"v"), L"2");
  EXPECT_EQ(s.read_string(L"Shared", L"s"), L"3");
  EXPECT_EQ(s.read_string(L"Shared", L"sb"), L"4");
  EXPECT_EQ(s.read_string(L"Vendor", L"a"), L"1");

  const std::wstring root = tree_.root();
  struct Forced {
    const wchar_t* section;
    const wchar_t* key;
    std::wstring value;
  };
  // These values are imposed whatever the files say; for example, the first file's Year 1999,
  // Debug 5, MMC Card En 1 and MKB File Media.bin come back as 2011, 0, 0 and a path under the
  // configuration root.
  const Forced forced[] = {
      {L"CID", L"Product Serial Number", L"1"},
      {L"CID", L"Month", L"1"},
      {L"CID", L"Year", L"2011"},
      {L"CPRM", L"Device Key", root + L"\\Config\\dk.bin"},
      {L"CPRM", L"MKB File", root + L"\\MKB\\Media.bin"},
      {L"Firmware", L"File Path", root + L"\\CardFw\\Normal"},
      {L"System", L"MMC Card En", L"0"},
      {L"System", L"Debug", L"0"},
      {L"Power On Init", L"Check Erase Status", L"1"},
      {L"Power On Init", L"Check Program Status", L"1"},
  };
  for (const Forced& f : forced) {
    EXPECT_EQ(s.read_string(f.section, f.key), f.value) << platform::wide_to_utf8(f.key);
  }
}

TEST_F(DeviceTableTest, SystemBlockFileIsLeftOutWhenTheSettingsSaySo) {
  // With Ini System Block = 0, the fourth file, the only one with [Shared], is not merged, so that
  // section is absent.
  tree_.write_card_system_files("[System]\nIni System Block = 0;\n[CPRM]\nMKB File = m;\n", "[V]\nv = 1;\n",
                                "[S]\ns = 1;\n", "[Shared]\nsb = 4;\n");
  start_card();
  table_.OpenDeviceHandle(1, kSocPath);
  ASSERT_EQ(table_.GetErrorCode(1), 0) << message(1);
  EXPECT_EQ(table_.slot(1)->settings().sections().count(L"Shared"), 0u);
}

TEST_F(DeviceTableTest, MissingMediaKeyBlockNameFailsTheOpen) {
  // The [CPRM] section has no MKB File key, so the open fails with ini_key_missing and leaves the
  // device closed and unindexed.
  tree_.write_card_system_files("[System]\nIni System Block = 1;\n[CPRM]\nEnable = 0;\n", "[V]\nv = 1;\n",
                                "[S]\ns = 1;\n", "[B]\nb = 1;\n");
  start_card();
  table_.OpenDeviceHandle(2, kSocPath);
  EXPECT_EQ(table_.GetErrorCode(2), error_code::ini_key_missing);
  EXPECT_EQ(message(2).rfind("SDLL : Kavix [Ini File Error] ", 0), 0u) << message(2);
  EXPECT_NE(message(2).find("Cann't find \"MKB File\" in the [CPRM]."), std::string::npos) << message(2);
  EXPECT_EQ(table_.slot(2)->device_index(), -1);
  EXPECT_FALSE(table_.slot(2)->channel().disk()->is_open());
}

TEST_F(DeviceTableTest, CardInfoIdentifiesTheControllerAndTheFlashOfTheSimulatedCard) {
  start_card();
  table_.OpenDeviceHandle(0, kSocPath);
  table_.GetCardInfo(0);
  ASSERT_EQ(table_.GetErrorCode(0), 0) << message(0);
  EXPECT_STREQ(table_.GetControllerName(0), "KX883R0M");
  // The flash id text starts with eight spaces and has one line per chip with its six id bytes;
  // both chips of the simulated card answer the same bytes.
  const std::string flash_id = table_.GetFlashId(0);
  EXPECT_EQ(flash_id.rfind("        ", 0), 0u) << flash_id;
  EXPECT_NE(flash_id.find("Flash ID = 0 - ec da 10 95 44 ff"), std::string::npos) << flash_id;
  EXPECT_NE(flash_id.find("1 - ec da 10 95 44 ff"), std::string::npos) << flash_id;
  EXPECT_EQ(table_.slot(0)->chip_count(), 2);
  // Card info downloads two programs in this order: the generic one, then the access program named
  // for the detected controller.
  EXPECT_EQ(card_->state().downloads, (std::vector<std::string>{"GetUniISP", "KX883R0M/UniAccess"}));
}

TEST_F(DeviceTableTest, ControllerFailureDoesNotStopTheFlashIdentification) {
  qvsim::KavixSpec spec = two_chip_card();
  // This controller type makes the card report a KX864 instead of the KX880R0P the slot expects.
  spec.controller_type = 8;
  start_card(spec);
  std::vector<std::wstring> traced;
  // Debug output is captured only around the open and card-info calls; the sink and the tracer
  // state are reset right after, so later tests do not see it.
  platform::set_debug_sink([&](std::wstring_view text) { traced.emplace_back(text); });
  table_.OpenDeviceHandle(0, kSocPath);
  table_.GetCardInfo(0);
  platform::set_debug_sink({});
  test_support::restore_tracer_state_at_load();
  // The controller's failure is recorded and traced ...
  const auto traced_line = [&](const std::wstring& text) {
    for (const std::wstring& line : traced)
      if (line.find(text) != std::wstring::npos) return true;
    return false;
  };
  EXPECT_TRUE(traced_line(L"Msg = SDLL : Kavix Controller type is KX864, not KX880R0P.\n"));
  // ... and the flash identification still runs: under the id the slot kept,
  // the card refuses that model's program, so no flash answers, and that
  // later failure is the one the slot reports.
  EXPECT_TRUE(traced_line(L"Msg =  Read ID \n"));
  EXPECT_EQ(table_.GetErrorCode(0), error_code::flash_id_no_answer);
  EXPECT_EQ(message(0).rfind("SDLL : Kavix [Error] : Flash bus connection error or Flash ID error.", 0), 0u)
      << message(0);
  EXPECT_STREQ(table_.GetControllerName(0), "KX880R0P");
  // The card's refusal of the access download is declared as a problem this test expects.
  expected_problems_ = {"download refused: UniAccess for KX880R0P on a KX864"};
}

TEST_F(DeviceTableTest, TextsAreKeptPerSlotAndPerExportInTheAnsiCodePage) {
  table_.OpenDeviceHandle(0, L"/nowhere/\u5361");  // 卡
  table_.OpenDeviceHandle(1, L"/nowhere/other");
  // The first open fails on a path holding a non-ASCII character, which must come out as the two
  // bytes expected below in the ANSI code page.
  const char* message0 = table_.GetErrorMsg(0);
  const char* controller0 = table_.GetControllerName(0);
  const char* flash0 = table_.GetFlashId(0);
  EXPECT_STREQ(message0, "SDLL : Kavix [Error] : Cannot open USB drive, /nowhere/\xBF\xA8");
  // Other exports and other slots leave a returned text alone.
  EXPECT_STREQ(table_.GetErrorMsg(1), "SDLL : Kavix [Error] : Cannot open USB drive, /nowhere/other");
  table_.GetControllerName(1);
  table_.GetFlashId(1);
  // Each slot and each export keeps its own text buffer, so pointers returned earlier still read
  // their original text after calls on slot 1.
  EXPECT_STREQ(message0, "SDLL : Kavix [Error] : Cannot open USB drive, /nowhere/\xBF\xA8");
  EXPECT_STREQ(controller0, "KX880R0P");
  // A slot whose open failed still gives a flash id text, with all-zero id bytes for chip 0.
  EXPECT_NE(std::string(flash0).find("Flash ID = 0 - 00 00 00 00 00 00"), std::string::npos) << flash0;
  EXPECT_NE(static_cast<const void*>(message0), static_cast<const void*>(controller0));
  EXPECT_NE(static_cast<const void*>(message0), static_cast<const void*>(table_.GetErrorMsg(1)));
}

}  // namespace
}  // namespace plessa::test
