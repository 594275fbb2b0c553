#pragma once
// A device table over a scratch settings tree and a simulated Kavix card
// behind a SoC in this process, reached by the SoC route's "SPEC::" path.

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "cardsdk/api/device_table.h"
#include "sim/in_process.h"
#include "sim/kavix_card.h"
#include "sim/soc_device.h"
#include "tests/cardsdk/api/settings_tree.h"

namespace plessa::test {

inline constexpr const char* kSocLink =
    "\\\\?\\USB#Vid_1234&Pid_5678#kavix0#{198b2804-759e-4e55-afd9-9184d66f816a}";
inline constexpr const wchar_t* kSocPath =
    L"SPEC::\\\\.\\usb#vid_1234&pid_5678#kavix0#{198b2804-759e-4e55-afd9-9184d66f816a}";

inline qvsim::KavixSpec two_chip_card(const char* part = "K9F2G08U0B") {
  qvsim::KavixSpec spec;
  spec.chips[0] = *qvsim::find_nand_part(part);
  spec.chips[1] = *qvsim::find_nand_part(part);
  return spec;
}

class KavixSlotFixture : public ::testing::Test {
 protected:
  explicit KavixSlotFixture(CardOpenSteps& steps) : table_(tree_.root(), steps) {}
  KavixSlotFixture() : KavixSlotFixture(library_open_steps()) {}

  void start_card(qvsim::KavixSpec spec = two_chip_card()) {
    card_ = std::make_shared<qvsim::KavixCard>(std::move(spec));
    auto soc = std::make_shared<qvsim::SocDevice>(qvsim::Chip::qv6210, "port0");
    soc->start_in_stage_two(std::array<std::uint8_t, 92>{});
    soc->attach_card(card_);
    device_ = std::make_unique<qvsim::InProcessDevice>(kSocLink, soc);
  }
  void TearDown() override {
    for (int index = 0; index < CDeviceTable::kSlotCount; ++index) table_.CloseDeviceHandle(index);
    if (card_) {
      EXPECT_EQ(card_->protocol_problems(), expected_problems_);
    }
  }

  std::string message(int index) { return table_.GetErrorMsg(index); }

  SettingsTree tree_;
  CDeviceTable table_;
  std::shared_ptr<qvsim::KavixCard> card_;
  // What the card must have refused (a real controller refuses it too).
  std::vector<std::string> expected_problems_;
  std::unique_ptr<qvsim::InProcessDevice> device_;
};

}  // namespace plessa::test
