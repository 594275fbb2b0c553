// Card opening against simulated cards: the controller-information step
// and the skymedi opening with its package.

#include <gtest/gtest.h>

#include <cstring>

#include "sim/controller_card.h"
#include "tests/support/captured_messages.h"
#include "tests/tool/jobs/station/sim_device.h"
#include "tests/tool/jobs/cards/skymedi_folder.h"
#include "tool/jobs/cards/card_info.h"
#include "tool/jobs/cards/card_open_skymedi.h"
#include "tool/jobs/cards/cid.h"

namespace tarnbeck {
namespace {

using test_support::CapturedMessages;
using job_testing::OpenedSimDevice;
using job_testing::SkymediFolder;

// The model must be one that skymedi_identity knows, since its result is dereferenced directly.
std::shared_ptr<qvsim::ControllerCard> skymedi_card(std::string_view model) {
  return std::make_shared<qvsim::ControllerCard>(*qvsim::skymedi_identity(model));
}

struct ModelCase {
  const char* model;
  std::uint8_t model_code;
};

class ControllerInfoModels : public ::testing::TestWithParam<ModelCase> {};

// The first settings field, 7, is added to 4096 in the selector the card receives. On success the
// controller type is written to settings and to block byte 15.
TEST_P(ControllerInfoModels, TheReportedCardBecomesItsModel) {
  test_support::CapturedMessages boxes;
  auto card = skymedi_card(GetParam().model);
  OpenedSimDevice device(card);
  device.context.cid_number = 0x01020304;
  OpenCardSettings settings{7, 1, 0, "SD_MODEL"};
  CardInfoBlock block{};
  ASSERT_EQ(ReadCardControllerInfo(device.context, settings, block), 0);
  EXPECT_EQ(card->last_info_selector(), 4096u + 7u);
  EXPECT_EQ(settings.card_type, kSkymediController);
  // Byte 34 holds the model code that the card reported, which is what makes the card's model
  // known.
  EXPECT_EQ(block[34], GetParam().model_code);
  EXPECT_EQ(block[15], kSkymediController);
  EXPECT_EQ(block[17], kCidLayoutSd);
  // The SD layout writes the CID number 0x01020304 high byte first into bytes 24 to 27.
  EXPECT_EQ(block[24], 0x01);
  EXPECT_EQ(block[27], 0x04);
  EXPECT_EQ(block[29], 0) << "the controller type is cleared after use";
  // Bytes 0 to 14 of the block hold the card's flash ID.
  EXPECT_EQ(std::memcmp(block.data(), qvsim::skymedi_flash_id.data(), 15), 0);
  EXPECT_TRUE(boxes.texts().empty());
}

INSTANTIATE_TEST_SUITE_P(Skymedi, ControllerInfoModels,
                         ::testing::Values(ModelCase{"6617SD", kModel6617Sd}, ModelCase{"6633SD", kModel6633Sd},
                                           ModelCase{"6633MMC", kModel6633Mmc},
                                           ModelCase{"6811MMC", kModel6811Mmc}));

TEST(ControllerInfo, CidLayoutFollowsTheExactModelText) {
  struct Case {
    const char* psn_model;
    std::uint8_t layout;
    std::array<std::uint8_t, 6> bytes_23_to_28;
  };
  // MMC_MODEL puts the number into bytes 25 to 28 and SD_MODEL into 24 to 27. The name must match
  // exactly: a trailing space or an empty name gives no layout and leaves the bytes zero.
  const Case cases[] = {
      {"MMC_MODEL", kCidLayoutMmc, {0, 0, 0xA1, 0xB2, 0xC3, 0xD4}},
      {"SD_MODEL", kCidLayoutSd, {0, 0xA1, 0xB2, 0xC3, 0xD4, 0}},
      {"MMC_MODEL ", kCidLayoutNone, {0, 0, 0, 0, 0, 0}},
      {"", kCidLayoutNone, {0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    OpenedSimDevice device(skymedi_card("6633SD"));
    device.context.cid_number = 0xA1B2C3D4;
    OpenCardSettings settings{0, 0, 0, c.psn_model};
    CardInfoBlock block{};
    ASSERT_EQ(ReadCardControllerInfo(device.context, settings, block), 0) << c.psn_model;
    EXPECT_EQ(block[17], c.layout) << c.psn_model;
    EXPECT_EQ(0, std::memcmp(&block[23], c.bytes_23_to_28.data(), 6)) << c.psn_model;
  }
}

TEST(ControllerInfo, ImpossibleModelsGiveFiveSilently) {
  struct Case {
    std::uint8_t high, low, card_type;
  };
  // Two combinations of model bytes and card type that the simulated cards never report; each must
  // give 5 without a message box.
  const Case cases[] = {{1, 7, 1}, {0, 13, 0}};
  for (const Case& c : cases) {
    test_support::CapturedMessages boxes;
    qvsim::ControllerIdentity id = *qvsim::skymedi_identity("6617SD");
    id.model_high = c.high;
    id.model_low = c.low;
    id.card_type = c.card_type;
    OpenedSimDevice device(std::make_shared<qvsim::ControllerCard>(id));
    OpenCardSettings settings;
    CardInfoBlock block{};
    EXPECT_EQ(ReadCardControllerInfo(device.context, settings, block), 5);
    EXPECT_TRUE(boxes.texts().empty());
  }
}

TEST(ControllerInfo, ResultCodesShowTheirMessage) {
  // Only the low 16 bits of the status are returned: 0x10000 | 3 gives 3 and its check-ready
  // message. An unlisted status such as 40 gets the general message.
  const std::pair<std::uint32_t, const char*> cases[] = {
      {2, "open card init ocr error !"}, {11, "cannot open card !"}, {0x10000 | 3, "open card check ready error !"},
      {40, "open card error !"}};
  for (const auto& [status, message] : cases) {
    test_support::CapturedMessages boxes;
    auto card = std::make_shared<qvsim::ControllerCard>(qvsim::kavix_identity());
    card->set_card_info_result(status);
    OpenedSimDevice device(card);
    OpenCardSettings settings;
    CardInfoBlock block{};
    EXPECT_EQ(ReadCardControllerInfo(device.context, settings, block), static_cast<int>(status & 0xFFFF));
    // The controller type is still written to the settings even when the card reports an error.
    EXPECT_EQ(settings.card_type, kKavixController);
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{message});
  }
}

TEST(ControllerInfo, NeedsASelectedChipAndAnAnsweringDevice) {
  test_support::CapturedMessages boxes;
  OpenedSimDevice device(skymedi_card("6617SD"));
  OpenCardSettings settings;
  CardInfoBlock block{};
  // With chip 0 unselected the call returns 1 silently; with the device unplugged it also returns
  // 1 but shows the general message.
  device.context.chip_select[0] = 0;
  EXPECT_EQ(ReadCardControllerInfo(device.context, settings, block), 1);
  EXPECT_TRUE(boxes.texts().empty());
  device.context.chip_select[0] = 1;
  device.registration.device().unplug();
  EXPECT_EQ(ReadCardControllerInfo(device.context, settings, block), 1);
  EXPECT_EQ(boxes.texts(), std::vector<std::string>{"open card error !"});
}

// File names and sizes for the test skymedi folder that OpenSkymediCard packs for the controller.
const std::map<std::string, std::size_t> kSmallFiles = {
    {"FDM", 300}, {"LLF", 200}, {"File2", 1000}, {"File0", 1536}, {"File1", 700}};

class SkymediOpening : public ::testing::Test {
 protected:
  // Reads the controller information and opens the card with the folder.
  int open(std::string_view model, std::uint32_t open_result = 0) {
    // Each call replaces the card and device, so a loop over models or results starts fresh every
    // time.
    card_ = skymedi_card(model);
    card_->set_open_card_result(open_result);
    device_ = std::make_unique<OpenedSimDevice>(card_);
    device_->context.cid_number = 77;
    OpenCardSettings settings{0, 0, 0, "SD_MODEL"};
    EXPECT_EQ(ReadCardControllerInfo(device_->context, settings, block_), 0);
    // The block from the information step carries the flash ID and model that choose the folder's
    // files.
    return OpenSkymediCard(device_->context, folder_.path(), block_);
  }

  test_support::CapturedMessages boxes_;
  SkymediFolder folder_{kSmallFiles, qvsim::skymedi_flash_id};
  std::shared_ptr<qvsim::ControllerCard> card_;
  std::unique_ptr<OpenedSimDevice> device_;
  CardInfoBlock block_{};
};

TEST_F(SkymediOpening, SendsAPackageTheControllerAccepts) {
  const char* models[] = {"6617SD", "6633SD", "6633MMC", "6811MMC"};
  for (const char* model : models) {
    ASSERT_EQ(open(model), 0) << model;
    EXPECT_TRUE(card_->opened()) << card_->package_problem();
    const auto entries = card_->package_entries();
    ASSERT_FALSE(entries.empty());
    // The package starts with the CID file, which is rebuilt from this card's block.
    EXPECT_EQ(entries.front().name, "CID");
    // The CID file went out with this card's serial number and CRC.
    const auto package = card_->package();
    EXPECT_EQ(package[4096], kSkymediController);
    EXPECT_EQ(package[4096 + 12], 77);
    // Byte 15 of the CID holds the CRC7 of its first 15 bytes shifted left one place, with the low
    // bit set.
    EXPECT_EQ(package[4096 + 15], static_cast<std::uint8_t>(crc7(std::span(package).subspan(4096, 15)) << 1 | 1));
  }
  EXPECT_TRUE(boxes_.texts().empty());
}

TEST_F(SkymediOpening, ReportsTheControllersResult) {
  // Results 6 and 11 are returned unchanged with their own messages; 12 is returned as 1 with the
  // general message.
  const std::pair<std::uint32_t, int> cases[] = {{6, 6}, {11, 11}, {12, 1}};
  for (const auto& [result, returned] : cases) {
    EXPECT_EQ(open("6633SD", result), returned);
  }
  EXPECT_EQ(boxes_.texts(),
            (std::vector<std::string>{"open card read time out !", "cannot open card !", "open card error !"}));
}

TEST_F(SkymediOpening, AFlashWithoutFilesGivesTwo) {
  card_ = std::make_shared<qvsim::ControllerCard>(*qvsim::skymedi_identity("6617SD"));
  OpenedSimDevice device(card_);
  CardInfoBlock block = job_testing::skymedi_block(kModel6617Sd);
  // Changing byte 0 of the flash ID gives a flash the folder has no files for, so the call returns
  // 2 before anything reaches the card.
  block[0] = 0x12;  // a flash the settings file does not list
  EXPECT_EQ(OpenSkymediCard(device.context, folder_.path(), block), 2);
  EXPECT_EQ(boxes_.texts(), std::vector<std::string>{"FLASH ID:12A1A2A3A4A5A6A7A8A9AAABACADAE open card file not exit"});
  EXPECT_EQ(card_->open_count(), 0u);
}

TEST_F(SkymediOpening, AMissingFileSendsNothing) {
  // Removing one listed file makes building the package fail. The call returns 1 after two
  // messages, and the controller receives no package.
  std::filesystem::remove(folder_.path() / SkymediFolder::file_name("File1"));
  EXPECT_EQ(open("6617SD"), 1);
  EXPECT_EQ(card_->open_count(), 0u);
  const auto texts = boxes_.texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].rfind("append open card file: ", 0), 0u);
  EXPECT_EQ(texts[1], "open card error !");
}

}  // namespace
}  // namespace tarnbeck

namespace tarnbeck {
namespace {

// The factory kit's skymedi folder opens every model of the simulated cards.
TEST(FactoryKitSkymedi, OpensEveryModelOfTheSimulatedCards) {
  // The test needs the source tree's location in this environment variable and fails without it.
  const char* source = std::getenv("TARNBECK_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  platform::testing::ScratchDirectory copy;
  // The CID file is rewritten by every opening: work on a copy of the folder.
  std::filesystem::copy(std::filesystem::path(source) / "factory-kit/tool_cfg/skymedi", copy.path(),
                        std::filesystem::copy_options::recursive);
  test_support::CapturedMessages boxes;
  for (const char* model : {"6617SD", "6633SD", "6633MMC", "6811MMC"}) {
    auto card = std::make_shared<qvsim::ControllerCard>(*qvsim::skymedi_identity(model));
    OpenedSimDevice device(card);
    // Reads with the MMC layout, unlike the SD layout used by the folder tests above.
    OpenCardSettings settings{0, 0, 0, "MMC_MODEL"};
    CardInfoBlock block{};
    ASSERT_EQ(ReadCardControllerInfo(device.context, settings, block), 0) << model;
    EXPECT_EQ(OpenSkymediCard(device.context, copy.path(), block), 0) << model;
    EXPECT_TRUE(card->opened()) << model << ": " << card->package_problem();
  }
  EXPECT_TRUE(boxes.texts().empty());
}

}  // namespace
}  // namespace tarnbeck

#include "sim/device_factory.h"
#include "sim/options.h"

namespace tarnbeck {
namespace {

// The simulator's command line chooses the card kinds the tool opens.
TEST(SimulatorCardOptions, MakeDevicesWithTheChosenController) {
  struct Case {
    std::vector<std::string> args;
    std::uint8_t controller_type;
    std::uint8_t model_byte;  // block byte 34 after the information step
  };
  // Model names are matched without regard to case, as skymedi-6811mmc shows, and non-skymedi
  // cards leave block byte 34 at 0.
  const Case cases[] = {
      {{"--card", "skymedi-6633MMC"}, kSkymediController, kModel6633Mmc},
      {{"--card", "skymedi-6811mmc"}, kSkymediController, kModel6811Mmc},
      {{"--card", "kavix"}, kKavixController, 0},
      {{"--card", "other"}, 33, 0},
  };
  for (const Case& c : cases) {
    std::string error;
    auto options = qvsim::parse_options(c.args, error);
    ASSERT_TRUE(options.has_value()) << error;
    // Starting in stage two skips the boot, so only the handoff below is needed before the card is
    // served.
    options->bay.spec.start_in_stage_two = true;
    auto device = qvsim::make_device(options->bay.spec, "card");
    qvsim::InProcessDevice registration(job_testing::unique_device_path("options"), device);
    DeviceBuffers buffers;
    DeviceContext context = buffers.new_context(FirstChip::selected);
    context.handle = platform::device_open(registration.path(), nullptr);
    // Stage two serves its card once it has a record.
    ASSERT_EQ(send_handoff(context, HandoffCheck::never), 1);
    OpenCardSettings settings;
    CardInfoBlock block{};
    EXPECT_EQ(ReadCardControllerInfo(context, settings, block), 0) << c.args[1];
    EXPECT_EQ(settings.card_type, c.controller_type) << c.args[1];
    EXPECT_EQ(block[34], c.model_byte) << c.args[1];
    platform::device_close(context.handle);
  }
  std::string error;
  // An unknown skymedi model is rejected, and the error text names the --card option.
  EXPECT_FALSE(qvsim::parse_options({"--card", "skymedi-6699SD"}, error).has_value());
  EXPECT_NE(error.find("--card"), std::string::npos);
  // --card-info-result sets the status that the card reports for the information step.
  auto options = qvsim::parse_options({"--card", "skymedi-6617SD", "--card-info-result", "4"}, error);
  ASSERT_TRUE(options.has_value()) << error;
  EXPECT_EQ(options->bay.spec.card_info_result, 4u);
}

}  // namespace
}  // namespace tarnbeck
