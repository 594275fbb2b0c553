/*
 * Drives SerialStation through timer ticks and entered text, using a RecordingView and a
 * StationDevice bound to a simulated device with a card. Each tick polls for a device; once one is
 * opened and booted, the station reads the serial sector. It then either asks for a number, or
 * reports a valid stored number and resets the device when overwrite is off. A valid entered
 * number is written to the sector, the device clock is set, the device is reset and a PASS or FAIL
 * report is written, after which the station waits again.
 */
#include "tool/jobs/station/serial_station.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "sim/faults.h"
#include "tests/tool/jobs/station/sn_test_support.h"
#include "tool/jobs/station/serial_number.h"

namespace tarnbeck {
namespace {

// Records every call the station makes, so tests can inspect the prompt, the whole status history
// and the timer settings. wait only adds up the requested time instead of sleeping.
class RecordingView : public StationView {
 public:
  void set_prompt(std::string_view text) override { prompt = text; }
  void set_status(std::string_view text) override { statuses.emplace_back(text); }
  void show_entry(bool visible) override { entry_visible = visible; }
  void focus_entry() override { entry_focused = true; }
  void clear_entry() override { entry_cleared = true; }
  bool overwrite_allowed() const override { return allow_overwrite; }
  void start_timer(unsigned interval_ms) override {
    timer_running = true;
    timer_interval = interval_ms;
  }
  void stop_timer() override { timer_running = false; }
  void wait(unsigned milliseconds) override { waited_ms += milliseconds; }

  std::string prompt;
  std::vector<std::string> statuses;
  bool entry_visible = true;
  bool entry_focused = false;
  bool entry_cleared = false;
  bool allow_overwrite = false;
  bool timer_running = false;
  unsigned timer_interval = 0;
  unsigned waited_ms = 0;
};

constexpr std::string_view kMask = "ABCDE*************";
constexpr std::string_view kNumber = "ABCDE0123456789012";

class SerialStationTest : public ::testing::Test {
 protected:
  // While linked is false, the finder reports no device; otherwise it hands over the simulated
  // device's path. device_link also takes boot.setup() and clock, which exist already because they
  // are declared before it.
  SerialStationTest()
      : device_link(
            [this](std::string& path) {
              if (!linked) return false;
              path = sim.path();
              return true;
            },
            sn_test::valid_template(), boot.setup(), clock),
        station(view, device_link) {
    // The report folders exist from the start, since WriteReport writes nothing without them.
    std::filesystem::create_directories(drive_c.root() / "PASS");
    std::filesystem::create_directories(drive_c.root() / "FAIL");
    // Initialising puts the station in the waiting state with its timer running, which the first
    // test checks.
    station.initialise(kMask);
  }

  void store_on_card(std::string_view number) {
    // The number goes into a zeroed sector, so the bytes after it are zero, just as
    // fill_serial_sector leaves them.
    std::vector<std::uint8_t> sector(kSectorBytes, 0);
    std::copy(number.begin(), number.end(), sector.begin());
    sim.card().put_sectors(kSerialSector, sector);
  }
  std::string card_number() const {
    const auto sector = sim.card().sectors(kSerialSector, 1);
    return stored_serial_text(sector.data());
  }
  std::filesystem::path report(const char* folder) const {
    return drive_c.root() / folder / (std::string(kNumber) + ".KRL");
  }

  sn_test::CapturedMessages messages;
  sn_test::DriveC drive_c;
  // The expected reports show this time as 11/30/2026 and 23/59. The device clock must equal it
  // counted as local seconds since 1970.
  const platform::FixedClock clock{platform::LocalTime{2026, 11, 30, 23, 59, 0, 0, 0}};
  sn_test::QuickBoot boot;
  sn_test::SimulatedDevice sim;
  bool linked = true;
  RecordingView view;
  StationDevice device_link;
  SerialStation station;
};

TEST_F(SerialStationTest, StartsWaitingForADeviceWithTheTimerRunning) {
  EXPECT_EQ(station.state(), SerialStation::kWaitingForDevice);
  EXPECT_EQ(view.prompt, "请接入设备。");
  EXPECT_FALSE(view.entry_visible);
  EXPECT_TRUE(view.timer_running);
  EXPECT_EQ(view.timer_interval, 800u);

  // With no device found, the tick leaves the state and timer alone, and no request reaches the
  // simulated device.
  linked = false;
  station.on_timer();
  EXPECT_EQ(station.state(), SerialStation::kWaitingForDevice);
  EXPECT_TRUE(view.timer_running);
  EXPECT_TRUE(sim.trace().empty());
}

TEST_F(SerialStationTest, BlankCardTakesAScannedNumberAndWritesAPassReport) {
  station.on_timer();
  ASSERT_EQ(station.state(), SerialStation::kWaitingForNumber);
  EXPECT_EQ(view.prompt, "请扫描序列号：");
  EXPECT_TRUE(view.entry_visible);
  EXPECT_TRUE(view.entry_focused);
  // The timer stops while a number is awaited, so there is no polling during entry.
  EXPECT_FALSE(view.timer_running);
  EXPECT_EQ(sim.card().last_init_parameter(), 1u);

  // These numbers are too short, too long, and wrong in the fixed part. Each one leaves the state
  // unchanged and the card and device clock untouched.
  for (std::string_view refused : {"ABCDE012345678901", "ABCDE01234567890123", "ABCDF0123456789012"}) {
    station.on_enter(refused);
    EXPECT_EQ(view.prompt, "SN号不合法，请重新扫描序列号:") << refused;
    EXPECT_EQ(station.state(), SerialStation::kWaitingForNumber);
  }
  EXPECT_EQ(card_number(), "");
  EXPECT_FALSE(sim.device().clock_seconds().has_value());

  station.on_enter(kNumber);
  EXPECT_EQ(card_number(), kNumber);
  EXPECT_EQ(sim.device().clock_seconds(), clock.local_seconds_since_1970());
  EXPECT_EQ(sim.device().state(), qvsim::SocState::boot_rom);  // reset
  EXPECT_EQ(sn_test::file_text(report("PASS")),
            "#|01.P/N:ABCDE0123456789012|02.DEVICE_NAME:NV480 |03.SYSTEM_DATE:11/30/2026|04.SYSTEM_TIME:23/59|"
            "05.SN PROGRAM:PASS |06.TIME SYNC:PASS |#");
  // The history starts with a blank entry. It then has one entry per step of writing, time sync,
  // reset and report generation, then another blank, then the final message.
  EXPECT_EQ(view.statuses, (std::vector<std::string>{"", "正在烧录序列号:ABCDE0123456789012，请稍候……", "序列号烧写完毕！",
                                                     "正在同步时间，请稍候……", "同步时间完成，正在复位",
                                                     "正在生成日志！", "", "完成！"}));
  EXPECT_EQ(view.prompt, "请接入设备。");
  EXPECT_FALSE(view.entry_visible);
  EXPECT_TRUE(view.timer_running);
  EXPECT_EQ(station.state(), SerialStation::kWaitingForDevice);
  // A handle of -1 shows the station closed its device before waiting again.
  EXPECT_EQ(device_link.context().handle, -1);  // let go before the next device
  EXPECT_TRUE(messages.texts().empty());
}

TEST_F(SerialStationTest, StoredNumberIsReportedWithoutAReportFile) {
  // A stored number that matches the mask makes the tick report it, sync the clock and reset the
  // device. No report file is written, and the station goes straight back to waiting.
  store_on_card(kNumber);
  station.on_timer();
  EXPECT_EQ(station.state(), SerialStation::kWaitingForDevice);
  ASSERT_FALSE(view.statuses.empty());
  EXPECT_EQ(view.statuses[1], "该设备序列号已烧过，序列号：ABCDE0123456789012");
  EXPECT_EQ(sim.device().clock_seconds(), clock.local_seconds_since_1970());
  EXPECT_EQ(sim.device().state(), qvsim::SocState::boot_rom);
  EXPECT_FALSE(std::filesystem::exists(report("PASS")));
  EXPECT_FALSE(std::filesystem::exists(report("FAIL")));
  EXPECT_EQ(view.prompt, "请接入设备。");
  EXPECT_TRUE(view.timer_running);
  EXPECT_EQ(card_number(), kNumber);
}

TEST_F(SerialStationTest, OverwriteAllowedAsksForANewNumberAndReplacesTheOld) {
  store_on_card("ABCDE9999999999999");
  // With overwrite allowed, a valid stored number is no reason to skip. The station shows the
  // re-scan prompt, and the scanned number replaces the old one.
  view.allow_overwrite = true;
  station.on_timer();
  ASSERT_EQ(station.state(), SerialStation::kWaitingForNumber);
  EXPECT_EQ(view.prompt, "请重新扫描序列号：");
  EXPECT_TRUE(view.entry_visible);

  station.on_enter(kNumber);
  EXPECT_EQ(card_number(), kNumber);
  EXPECT_TRUE(std::filesystem::exists(report("PASS")));
}

TEST_F(SerialStationTest, NumberNotMatchingTheMaskCountsAsUnprogrammed) {
  // ZZZZZ fails the fixed part of kMask, so the card is treated as blank and gets the ordinary
  // prompt.
  store_on_card("ZZZZZ0123456789012");
  station.on_timer();
  EXPECT_EQ(station.state(), SerialStation::kWaitingForNumber);
  EXPECT_EQ(view.prompt, "请扫描序列号：");
}

TEST_F(SerialStationTest, FailedSerialWriteGoesToTheFailFolder) {
  // The serial write fails while the time sync still succeeds. The report therefore goes to FAIL
  // with 05 FAIL and 06 PASS, and the station still returns to waiting.
  sim.card().set_failing_sectors({kSerialSector});
  station.on_timer();
  station.on_enter(kNumber);
  EXPECT_FALSE(std::filesystem::exists(report("PASS")));
  EXPECT_EQ(sn_test::file_text(report("FAIL")),
            "#|01.P/N:ABCDE0123456789012|02.DEVICE_NAME:NV480 |03.SYSTEM_DATE:11/30/2026|04.SYSTEM_TIME:23/59|"
            "05.SN PROGRAM:FAIL |06.TIME SYNC:PASS |#");
  EXPECT_EQ(station.state(), SerialStation::kWaitingForDevice);
}

// An unreadable serial sector says nothing about the card: the station asks
// for a number with an error line instead of skipping the device as written.
TEST_F(SerialStationTest, UnreadableSerialSectorIsNoValidNumberWithAnErrorLine) {
  struct Case {
    const char* name;
    const char* fault;
  };
  const Case cases[] = {
      {"sector read refused", "fail=0x22001C:13@1"},
      {"card initialisation refused", "fail=0x22001C:11@1"},
  };
  // Each case builds its own device, view, link and station, so the injected fault touches only
  // that run. The finder always returns this device, and an all-'*' mask accepts any readable
  // number.
  for (const Case& c : cases) {
    sn_test::SimulatedDevice device("\\\\?\\USB#Vid_sn#unreadable");
    qvsim::FaultPlan plan;
    // add_fault returns an empty string when it accepts the fault text.
    ASSERT_EQ(qvsim::add_fault(plan, c.fault), "") << c.name;
    device.device().set_faults(plan);
    RecordingView own_view;
    StationDevice own_link([&](std::string& path) { path = device.path(); return true; },
                           sn_test::valid_template(), boot.setup());
    SerialStation own_station(own_view, own_link);
    own_station.initialise(std::string(kSerialLength, '*'));
    own_station.on_timer();
    EXPECT_EQ(own_station.state(), SerialStation::kWaitingForNumber) << c.name;
    EXPECT_EQ(own_view.prompt, "请扫描序列号：") << c.name;
    EXPECT_EQ(own_view.statuses.back(), "ERROR: read SN sector failed!") << c.name;
    EXPECT_FALSE(device.device().clock_seconds().has_value()) << c.name;  // not reported as written
  }
}

TEST_F(SerialStationTest, BootFailureIsShownAndRetriedOnTheNextTick) {
  // A failed boot shows a message box and leaves the station waiting, with the timer on and the
  // handle released, so the next tick starts again from the beginning.
  qvsim::FaultPlan plan;
  qvsim::add_fault(plan, "fail=0x220010@1");  // the first PROG_START1
  sim.device().set_faults(plan);
  station.on_timer();
  EXPECT_EQ(messages.texts().back(), "SN API_DwondLoad_FW faileed!");
  EXPECT_EQ(station.state(), SerialStation::kWaitingForDevice);
  EXPECT_TRUE(view.timer_running);
  EXPECT_EQ(device_link.context().handle, -1);

  station.on_timer();  // the next tick boots the device
  EXPECT_EQ(station.state(), SerialStation::kWaitingForNumber);
}

TEST_F(SerialStationTest, OpenFailureIsShownAndRetriedOnTheNextTick) {
  // Unplugging makes the open fail. A message box appears, but the state, the timer and the status
  // history do not change.
  sim.device().unplug();
  station.on_timer();
  EXPECT_EQ(messages.texts().back(), "Open Device file!");
  EXPECT_EQ(station.state(), SerialStation::kWaitingForDevice);
  EXPECT_TRUE(view.timer_running);
  EXPECT_EQ(view.statuses, std::vector<std::string>{""});  // the status line is not changed
}

TEST_F(SerialStationTest, ClosingStopsTheTimer) {
  station.close();
  EXPECT_FALSE(view.timer_running);
}

}  // namespace
}  // namespace tarnbeck
