// The oscillator tuning's choices, driven by a table of rates rather than a
// controller: the algorithm only sees the numbers MeasureFlashTiming returns.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "cardsdk/base/error.h"
#include "cardsdk/io/oscillator.h"

namespace plessa {
namespace {

// Answers MeasureFlashTiming from a rate function and records each setting;
// every other operation is unused by the tuning and fails the test.
class RateTable : public CProducerCmd {
 public:
  explicit RateTable(std::function<double(unsigned, unsigned)> rate) : CProducerCmd(nullptr), rate_(std::move(rate)) {}
  int MeasureFlashTiming(std::uint8_t a, std::uint8_t b, std::uint8_t c) override {
    EXPECT_EQ(c, 0);
    settings.emplace_back(a, b);
    // measurement m with base x 200 / m == rate
    return static_cast<int>(kOscillatorBaseRate[a] * 200 / rate_(a, b));
  }
  void GetControllerType() override { ADD_FAILURE(); }
  bool LoadVendorFirmware(int, const std::wstring&) override { return fail(); }
  bool LoadVendorFirmware(int) override { return fail(); }
  void ReadFlashId(FlashIdRecord&) override { ADD_FAILURE(); }
  void WriteParameterSector() override { ADD_FAILURE(); }
  void WriteCommandSector(std::uint32_t, const std::uint8_t*, unsigned) override { ADD_FAILURE(); }
  void WriteSectors(std::uint32_t, std::uint32_t, const std::uint8_t*, unsigned) override { ADD_FAILURE(); }
  void ReadSectors(std::uint32_t, std::uint32_t, std::uint8_t*, unsigned) override { ADD_FAILURE(); }

  std::vector<std::pair<unsigned, unsigned>> settings;

 private:
  static bool fail() {
    ADD_FAILURE();
    return false;
  }
  std::function<double(unsigned, unsigned)> rate_;
};

// A clock that rises with the index and falls with the delay.
double plausible_rate(unsigned index, unsigned delay) { return kOscillatorBaseRate[index] / (0.9 + 0.15 * delay); }

FlashTimingRecord timing_with_speeds(int s1, int s2) {
  FlashTimingRecord timing;
  timing.speed_1 = s1;
  timing.speed_2 = s2;
  return timing;
}

TEST(OscillatorTest, FpgaModeSendsNothing) {
  RateTable table(plausible_rate);
  COscillator oscillator(timing_with_speeds(50, 50), table, true);
  oscillator.Tune();
  EXPECT_TRUE(table.settings.empty());
  FlashTimingRecord timing;
  oscillator.StoreResults(timing, 0x88);
  EXPECT_EQ(timing.clock_divider, 1);
  EXPECT_EQ(timing.clock_select, 0);
  EXPECT_EQ(timing.power_word, 0x89);
  EXPECT_TRUE(timing.capability_a);
  EXPECT_TRUE(timing.capability_b);
}

TEST(OscillatorTest, EqualSpeedsWithBothFlagsTuneBelowTheTarget) {
  RateTable table(plausible_rate);
  COscillator oscillator(timing_with_speeds(50, 50), table, false);
  oscillator.Tune();
  EXPECT_EQ(oscillator.divider(), 2u);
  EXPECT_DOUBLE_EQ(oscillator.target(), 39.5);
  EXPECT_LE(oscillator.achieved(), 39.5);
  EXPECT_GT(oscillator.achieved(), 0);
  EXPECT_DOUBLE_EQ(oscillator.achieved(), plausible_rate(oscillator.index(), oscillator.delay()));
  FlashTimingRecord timing;
  oscillator.StoreResults(timing, 0x80);
  EXPECT_EQ(timing.clock_select, static_cast<int>(kOscillatorClockSelect[oscillator.index()]));
  EXPECT_EQ(timing.power_word, static_cast<int>(0x80 | oscillator.delay()));
  EXPECT_EQ(timing.high_speed, 0);
}

TEST(OscillatorTest, FarApartSpeedsDropTheFasterFlag) {
  RateTable table(plausible_rate);
  COscillator slower_second(timing_with_speeds(40, 80), table, false);
  slower_second.Tune();  // 40 x 100 / 80 = 50 <= 60
  EXPECT_TRUE(slower_second.flag_a());
  EXPECT_FALSE(slower_second.flag_b());
  EXPECT_DOUBLE_EQ(slower_second.target(), 2 * 25 - 0.5);

  COscillator slower_first(timing_with_speeds(80, 40), table, false);
  slower_first.Tune();
  EXPECT_FALSE(slower_first.flag_a());
  EXPECT_TRUE(slower_first.flag_b());

  COscillator close(timing_with_speeds(40, 50), table, false);
  close.Tune();  // 80 %: tuned for the faster speed, both flags kept
  EXPECT_TRUE(close.flag_a());
  EXPECT_TRUE(close.flag_b());
  EXPECT_DOUBLE_EQ(close.target(), 2 * 20 - 0.5);
}

TEST(OscillatorTest, TooFastEverywhereDescendsWithTheDividerFour) {
  // Every setting runs faster than the target: the search fails at once and
  // the divider-4 descent walks down from the fastest setting to index 0.
  RateTable table([](unsigned index, unsigned delay) { return 400.0 + index * 10 - delay; });
  COscillator oscillator(timing_with_speeds(40, 40), table, false);
  oscillator.Tune();
  EXPECT_EQ(oscillator.divider(), 4u);
  EXPECT_DOUBLE_EQ(oscillator.target(), (2 * 25 - 0.5) * 2);
  EXPECT_EQ(oscillator.index(), 0u);
  ASSERT_GE(table.settings.size(), 3u);
  EXPECT_EQ(table.settings[0], std::make_pair(0u, 1u));  // the search's first look
  EXPECT_EQ(table.settings[1], std::make_pair(7u, 6u));  // the descent starts at the top
}

TEST(OscillatorTest, DescentStopsAtTheFirstSettingBelowTheTargetAndRaisesTheDelay) {
  // Too fast at index 0 delay 1 (the search fails), slow enough from index
  // 5 down with the delay at 3 or more.
  RateTable table([](unsigned index, unsigned delay) { return index <= 5 && delay >= 3 ? 90.0 : 500.0; });
  COscillator oscillator(timing_with_speeds(40, 40), table, false);
  oscillator.Tune();
  EXPECT_EQ(oscillator.divider(), 4u);
  EXPECT_EQ(oscillator.index(), 5u);
  EXPECT_EQ(oscillator.delay(), 6u);  // raised while it stays at or below the target
}

TEST(OscillatorTest, MeasurementOfZeroCountsAsTheBaseRate) {
  RateTable table([](unsigned, unsigned) { return 1e12; });  // m truncates to 0
  COscillator oscillator(timing_with_speeds(50, 50), table, false);
  // Every setting then runs at its base rate (39 at index 0), which the
  // search rejects against 39.5 only when it is above; 39 is below.
  oscillator.Tune();
  EXPECT_EQ(oscillator.achieved(), 39);
}

TEST(OscillatorTest, ASpeedOfZeroIsAnErrorNotADivision) {
  RateTable table(plausible_rate);
  for (const auto& [s1, s2] : {std::pair{0, 50}, std::pair{50, 0}}) {
    COscillator oscillator(timing_with_speeds(s1, s2), table, false);
    try {
      oscillator.Tune();
      ADD_FAILURE() << "no error";
    } catch (const CError& error) {
      EXPECT_EQ(error.code(), -1);
      EXPECT_EQ(error.message(), L"[Error] : Incorrect flash speed = 0.");
    }
    EXPECT_TRUE(table.settings.empty());
  }
}

}  // namespace
}  // namespace plessa
