// Identification of a simulated Kavix card through the SoC route: the
// command channel downloads the kit's vendor programs, the flash description
// reads the IDs and the kit's traits, and the parameter sector it sends is
// the one the simulated controller accepts for its flash.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "cardsdk/base/error.h"
#include "cardsdk/flash/flash.h"
#include "cardsdk/io/maker_cmd.h"
#include "cardsdk/io/morvane_disk.h"
#include "platform/codepage.h"
#include "sim/in_process.h"
#include "sim/kavix_card.h"
#include "sim/soc_device.h"

namespace plessa {
namespace {

constexpr const char* kLink = "\\\\?\\USB#Vid_1234&Pid_5678#kavix0#{198b2804-759e-4e55-afd9-9184d66f816a}";
constexpr const wchar_t* kToolPath = L"SPEC::\\\\.\\usb#vid_1234&pid_5678#kavix0#{198b2804-759e-4e55-afd9-9184d66f816a}";

std::wstring kit_root() {
  const char* bin = std::getenv("TARNBECK_BIN_DIR");
  return platform::utf8_to_wide((std::filesystem::path(bin ? bin : "bin") / "tool_cfg" / "Kavix").string());
}

qvsim::KavixSpec spec_with(std::initializer_list<std::pair<unsigned, const char*>> chips) {
  qvsim::KavixSpec spec;
  for (const auto& [position, part] : chips) spec.chips[position] = *qvsim::find_nand_part(part);
  return spec;
}

class KavixIdentifySimTest : public testing::Test {
 protected:
  void start(qvsim::KavixSpec spec) {
    channel_.set_disk(nullptr);
    device_.reset();
    card_ = std::make_shared<qvsim::KavixCard>(std::move(spec));
    auto soc = std::make_shared<qvsim::SocDevice>(qvsim::Chip::qv6210, "port0");
    soc->start_in_stage_two(std::array<std::uint8_t, 92>{});  // configured before: only the card matters
    soc->attach_card(card_);
    device_ = std::make_unique<qvsim::InProcessDevice>(kLink, soc);
    channel_.set_vendor_firmware_directory(kit_root() + L"\\CardFw\\Vendor");
    channel_.set_disk(std::make_unique<CMorvaneDisk>());
    channel_.disk()->open(kToolPath);
    support_list_.Load(kit_root() + L"\\Flash\\FlashSupportList.ini");
  }
  void TearDown() override {
    if (card_) {
      EXPECT_EQ(card_->protocol_problems(), std::vector<std::string>{});
    }
  }

  CFlash flash_;
  CMakerCmd channel_{&flash_};
  CFlashSupportList support_list_;
  std::shared_ptr<qvsim::KavixCard> card_;
  std::unique_ptr<qvsim::InProcessDevice> device_;
};

TEST_F(KavixIdentifySimTest, TwoChipsIdentifiedAndTheParameterSectorAccepted) {
  start(spec_with({{0, "K9GAG08U0M"}, {1, "K9GAG08U0M"}}));
  channel_.GetControllerType();
  EXPECT_EQ(channel_.hw_id().model_text(), L"KX883R0M");
  flash_.Identify(channel_, kit_root() + L"\\Flash", support_list_, 0);
  EXPECT_EQ(flash_.flash_id_key(), L"ec d5 14 b6 74 ff");
  EXPECT_EQ(flash_.first_part_name(), L"K9GAG08U0M");
  EXPECT_EQ(flash_.chip_count(), 2);
  EXPECT_FALSE(flash_.single_bus());
  channel_.WriteParameterSector();

  const qvsim::KavixCardState state = card_->state();
  EXPECT_EQ(state.downloads, (std::vector<std::string>{"GetUniISP", "KX883R0M/UniAccess"}));
  EXPECT_EQ(state.parameter_sectors, 1u);
  const CommandSector sent = flash_.parameter_sector();
  EXPECT_EQ(card_->last_parameter_sector(), std::vector<std::uint8_t>(sent.begin(), sent.end()));
}

TEST_F(KavixIdentifySimTest, EverySimulatedPartOnOnePosition) {
  for (const qvsim::NandPart& part : qvsim::nand_parts()) {
    SCOPED_TRACE(part.name);
    TearDown();
    start(spec_with({{2, part.name.c_str()}}));
    channel_.GetControllerType();
    flash_.Identify(channel_, kit_root() + L"\\Flash", support_list_, 0);
    EXPECT_EQ(flash_.reference_chip(), 2);
    EXPECT_TRUE(flash_.single_bus());
    channel_.WriteParameterSector();
    EXPECT_EQ(card_->state().parameter_sectors, 1u);
  }
}

TEST_F(KavixIdentifySimTest, ProgramsAreDownloadedOnlyWhenTheFoldedIdChanges) {
  start(spec_with({{0, "K9F2G08U0B"}}));
  channel_.GetControllerType();
  EXPECT_TRUE(channel_.LoadVendorFirmware(23));
  EXPECT_FALSE(channel_.LoadVendorFirmware(3));  // 3 folds to 23
  EXPECT_FALSE(channel_.LoadVendorFirmware(13, L"ignored.bin"));
  EXPECT_TRUE(channel_.LoadVendorFirmware(2));  // BadBlk
  EXPECT_TRUE(channel_.LoadVendorFirmware(4));  // UniAccess again
  EXPECT_EQ(card_->state().downloads, (std::vector<std::string>{"GetUniISP", "KX883R0M/UniAccess",
                                                                "KX883R0M/BadBlk", "KX883R0M/UniAccess"}));
}

TEST_F(KavixIdentifySimTest, UnsupportedControllerKeepsTheHardwareId) {
  qvsim::KavixSpec spec = spec_with({{0, "K9F2G08U0B"}});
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
  spec.id_overrides[1] = {0x98};
  start(spec);
  channel_.GetControllerType();
  try {
    flash_.Identify(channel_, kit_root() + L"\\Flash", support_list_, 0);
    ADD_FAILURE();
  } catch (const CError& error) {
    EXPECT_EQ(error.code(), 0x5000003);
    EXPECT_EQ(error.message(), L"[Error] : Mixed Flash ID.");
  }
}

TEST_F(KavixIdentifySimTest, FailedDownloadLeavesNoProgramMarkedLoaded) {
  start(spec_with({{0, "K9F2G08U0B"}}));
  channel_.GetControllerType();
  EXPECT_EQ(channel_.loaded_vendor_firmware(), 22);
  device_->device().unplug();
  EXPECT_THROW(channel_.LoadVendorFirmware(0), CError);
  // The next load must not be skipped: the controller never got the program.
  EXPECT_EQ(channel_.loaded_vendor_firmware(), -1);
  channel_.set_vendor_firmware_directory(L"/nonexistent");
  EXPECT_THROW(channel_.LoadVendorFirmware(2), COpenFileError);
  EXPECT_EQ(channel_.loaded_vendor_firmware(), -1);
}

TEST_F(KavixIdentifySimTest, TimingMeasurementsSucceedAndFallAsTheClockRises) {
  qvsim::KavixSpec spec = spec_with({{0, "K9F2G08U0B"}});
  spec.timing_unit_us = 20000;  // well above the scheduling noise of a loaded machine
  start(spec);
  channel_.GetControllerType();
  FlashIdRecord ids{};
  channel_.ReadFlashId(ids);
  const int slow = channel_.MeasureFlashTiming(0, 1, 0);
  const int fast = channel_.MeasureFlashTiming(7, 6, 0);
  EXPECT_GT(slow, fast);
  EXPECT_GT(fast, 0);
  EXPECT_EQ(card_->state().commands.at("TIMING"), 4u);
}

}  // namespace
}  // namespace plessa
