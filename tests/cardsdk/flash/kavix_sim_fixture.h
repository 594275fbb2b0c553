#pragma once
// A simulated Kavix card behind a stage-two QV6210 on an in-process link,
// reached through the card SDK's own channel with the staged kit's settings:
// the common ground of the flash layer's tests against the simulator. Every
// test ends by checking that the card saw no protocol problem.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cardsdk/flash/flash.h"
#include "cardsdk/io/maker_cmd.h"
#include "cardsdk/io/morvane_disk.h"
#include "platform/codepage.h"
#include "sim/in_process.h"
#include "sim/kavix_card.h"
#include "sim/soc_device.h"

namespace plessa::test {

// The staged kit's card SDK configuration root.
inline std::wstring kit_root() {
  const char* bin = std::getenv("TARNBECK_BIN_DIR");
  return platform::utf8_to_wide((std::filesystem::path(bin ? bin : "bin") / "tool_cfg" / "Kavix").string());
}

inline std::wstring kit_flash_dir() { return kit_root() + L"\\Flash"; }

class KavixSimTest : public testing::Test {
 protected:
  // Both positions 0 and 1 carry `part`.
  static qvsim::KavixSpec two_chips(qvsim::KavixSpec spec, const char* part = "K9F2G08U0B") {
    spec.chips[0] = *qvsim::find_nand_part(part);
    spec.chips[1] = *qvsim::find_nand_part(part);
    return spec;
  }

  // Plugs in a card built from `spec` (replacing any earlier one) and opens
  // the channel to it; the controller is not asked anything yet.
  void connect(qvsim::KavixSpec spec) {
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

  // connect, then the controller type, the flash identified and the
  // parameter sector written, as an opening does before any flash work.
  void connect_and_identify(qvsim::KavixSpec spec) {
    connect(std::move(spec));
    channel_.GetControllerType();
    flash_.Identify(channel_, kit_flash_dir(), support_list_, 0);
    channel_.WriteParameterSector();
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

 private:
  static constexpr const char* kLink =
      "\\\\?\\USB#Vid_1234&Pid_5678#kavixflash#{198b2804-759e-4e55-afd9-9184d66f816a}";
  static constexpr const wchar_t* kToolPath =
      L"SPEC::\\\\.\\usb#vid_1234&pid_5678#kavixflash#{198b2804-759e-4e55-afd9-9184d66f816a}";
};

}  // namespace plessa::test
