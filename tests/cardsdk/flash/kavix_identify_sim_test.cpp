// Identification of a simulated Kavix card through the SoC route: the
// command channel downloads the kit's vendor programs, the flash description
// reads the IDs and the kit's traits, and the parameter sector it sends is
// the one the simulated controller accepts for its flash.
#include <gtest/gtest.h>

#include <memory>

#include "cardsdk/base/error.h"
#include "cardsdk/flash/flash.h"
#include "cardsdk/io/maker_cmd.h"
#include "sim/kavix_card.h"
#include "tests/cardsdk/flash/kavix_sim_fixture.h"

namespace plessa {
namespace {

// Puts the named simulated NAND part at each given chip position of a default spec.
qvsim::KavixSpec spec_with(std::initializer_list<std::pair<unsigned, const char*>> chips) {
  qvsim::KavixSpec spec;
  for (const auto& [position, part] : chips) spec.chips[position] = *qvsim::find_nand_part(part);
  return spec;
}

class KavixIdentifySimTest : public test::KavixSimTest {
 protected:
  void start(qvsim::KavixSpec spec) { connect(std::move(spec)); }
};

TEST_F(KavixIdentifySimTest, TwoChipsIdentifiedAndTheParameterSectorAccepted) {
  start(spec_with({{0, "K9GAG08U0M"}, {1, "K9GAG08U0M"}}));
  // The downloads checked below are filed under this same model text.
  channel_.GetControllerType();
  EXPECT_EQ(channel_.hw_id().model_text(), L"KX883R0M");
  flash_.Identify(channel_, test::kit_flash_dir(), support_list_, 0);
  EXPECT_EQ(flash_.flash_id_key(), L"ec d5 14 b6 74 ff");
  EXPECT_EQ(flash_.first_part_name(), L"K9GAG08U0M");
  EXPECT_EQ(flash_.chip_count(), 2);
  // Two positions are populated, so single_bus is false.
  EXPECT_FALSE(flash_.single_bus());
  channel_.WriteParameterSector();

  const qvsim::KavixCardState state = card_->state();
  // By this point the card has received exactly these two programs, in this order.
  EXPECT_EQ(state.downloads, (std::vector<std::string>{"GetUniISP", "KX883R0M/UniAccess"}));
  EXPECT_EQ(state.parameter_sectors, 1u);
  const CommandSector sent = flash_.parameter_sector();
  // The sector the card last accepted is, byte for byte, the one the flash description builds.
  EXPECT_EQ(card_->last_parameter_sector(), std::vector<std::uint8_t>(sent.begin(), sent.end()));
}

TEST_F(KavixIdentifySimTest, EverySimulatedPartOnOnePosition) {
  for (const qvsim::NandPart& part : qvsim::nand_parts()) {
    SCOPED_TRACE(part.name);
    // TearDown runs here so that each part's card is checked for protocol problems before connect
    // replaces it.
    TearDown();
    start(spec_with({{2, part.name.c_str()}}));
    channel_.GetControllerType();
    flash_.Identify(channel_, test::kit_flash_dir(), support_list_, 0);
    // Only position 2 carries a chip, so it is the reference chip and the bus counts as single.
    EXPECT_EQ(flash_.reference_chip(), 2);
    EXPECT_TRUE(flash_.single_bus());
    channel_.WriteParameterSector();
    EXPECT_EQ(card_->state().parameter_sectors, 1u);
  }
}

TEST_F(KavixIdentifySimTest, ProgramsAreDownloadedOnlyWhenTheFoldedIdChanges) {
  start(spec_with({{0, "K9F2G08U0B"}}));
  channel_.GetControllerType();
  // A true result means a program went to the card. 23 sends UniAccess, while 3 and 13 send
  // nothing, even with a file name given.
  EXPECT_TRUE(channel_.LoadVendorFirmware(23));
  EXPECT_FALSE(channel_.LoadVendorFirmware(3));  // 3 folds to 23
  EXPECT_FALSE(channel_.LoadVendorFirmware(13, L"ignored.bin"));
  // 2 sends BadBlk, and 4 afterwards sends UniAccess again, so a repeat is skipped only against
  // the program loaded last.
  EXPECT_TRUE(channel_.LoadVendorFirmware(2));  // BadBlk
  EXPECT_TRUE(channel_.LoadVendorFirmware(4));  // UniAccess again
  EXPECT_EQ(card_->state().downloads, (std::vector<std::string>{"GetUniISP", "KX883R0M/UniAccess",
                                                                "KX883R0M/BadBlk", "KX883R0M/UniAccess"}));
}

TEST_F(KavixIdentifySimTest, UnsupportedControllerKeepsTheHardwareId) {
  qvsim::KavixSpec spec = spec_with({{0, "K9F2G08U0B"}});
  // Controller type 17 is refused, but the hardware ID read on the way stays set.
  spec.controller_type = 17;
  start(spec);
  try {
    channel_.GetControllerType();
    ADD_FAILURE();
  } catch (const CError& error) {
    EXPECT_EQ(error.code(), 0x9000005);
    EXPECT_EQ(error.message(), L"Controller type is KX891R0K, not KX880R0P.");
  }
  EXPECT_EQ(channel_.hw_id().model_text(), L"KX880R0P");
}

TEST_F(KavixIdentifySimTest, MixedMakersFail) {
  qvsim::KavixSpec spec = spec_with({{0, "K9F2G08U0B"}, {1, "K9F2G08U0B"}});
  // Position 1 answers with an overridden ID, so the chips disagree and Identify stops with
  // 0x5000003.
  spec.id_overrides[1] = {0x98};
  start(spec);
  channel_.GetControllerType();
  try {
    flash_.Identify(channel_, test::kit_flash_dir(), support_list_, 0);
    ADD_FAILURE();
  } catch (const CError& error) {
    EXPECT_EQ(error.code(), 0x5000003);
    EXPECT_EQ(error.message(), L"[Error] : Mixed Flash ID.");
  }
}

TEST_F(KavixIdentifySimTest, FailedDownloadLeavesNoProgramMarkedLoaded) {
  start(spec_with({{0, "K9F2G08U0B"}}));
  channel_.GetControllerType();
  // Right after GetControllerType, the loaded program number is 22.
  EXPECT_EQ(channel_.loaded_vendor_firmware(), 22);
  device_->device().unplug();
  // With the device unplugged the download throws, and the loaded number becomes −1 rather than
  // staying at 22.
  EXPECT_THROW(channel_.LoadVendorFirmware(0), CError);
  // The next load must not be skipped: the controller never got the program.
  EXPECT_EQ(channel_.loaded_vendor_firmware(), -1);
  channel_.set_vendor_firmware_directory(L"/nonexistent");
  // A missing program directory fails with COpenFileError and also leaves −1.
  EXPECT_THROW(channel_.LoadVendorFirmware(2), COpenFileError);
  EXPECT_EQ(channel_.loaded_vendor_firmware(), -1);
}

TEST_F(KavixIdentifySimTest, TimingMeasurementsSucceedAndFallAsTheClockRises) {
  qvsim::KavixSpec spec = spec_with({{0, "K9F2G08U0B"}});
  spec.timing_unit_us = 20000;  // well above the scheduling noise of a loaded machine
  start(spec);
  channel_.GetControllerType();
  FlashIdRecord ids{};
  // The IDs are read before any measurement.
  channel_.ReadFlashId(ids);
  const int slow = channel_.MeasureFlashTiming(0, 1, 0);
  const int fast = channel_.MeasureFlashTiming(7, 6, 0);
  // Settings 0, 1 measure slower than 7, 6, and both results are positive. The two measurements
  // reach the card as four TIMING commands.
  EXPECT_GT(slow, fast);
  EXPECT_GT(fast, 0);
  EXPECT_EQ(card_->state().commands.at("TIMING"), 4u);
}

}  // namespace
}  // namespace plessa
