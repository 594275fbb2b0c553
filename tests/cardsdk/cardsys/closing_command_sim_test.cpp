// The closing command after the card system is written, against a
// simulated Kavix card: the controller answers it and stops the vendor
// program; its next power-up boots whatever card system the NAND holds.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "cardsdk/cardsys/card_system_writer.h"
#include "cardsdk/flash/flash.h"
#include "cardsdk/io/maker_cmd.h"
#include "cardsdk/io/morvane_disk.h"
#include "platform/codepage.h"
#include "sim/in_process.h"
#include "sim/kavix_card.h"
#include "sim/soc_device.h"

namespace plessa {
namespace {

constexpr const char* kLink = "\\\\?\\USB#Vid_1234&Pid_5678#kavixclose#{198b2804-759e-4e55-afd9-9184d66f816a}";
constexpr const wchar_t* kToolPath =
    L"SPEC::\\\\.\\usb#vid_1234&pid_5678#kavixclose#{198b2804-759e-4e55-afd9-9184d66f816a}";

std::wstring kit_root() {
  // TARNBECK_BIN_DIR, when set, replaces the relative "bin" directory as the root of the tool
  // configuration.
  const char* bin = std::getenv("TARNBECK_BIN_DIR");
  return platform::utf8_to_wide((std::filesystem::path(bin ? bin : "bin") / "tool_cfg" / "Kavix").string());
}

TEST(ClosingCommand, AnsweredAndTheProgramStops) {
  qvsim::KavixSpec spec;
  // The simulated card has a NAND part fitted only in its first chip slot.
  spec.chips[0] = *qvsim::find_nand_part("K9F2G08U0B");
  auto card = std::make_shared<qvsim::KavixCard>(spec);
  auto soc = std::make_shared<qvsim::SocDevice>(qvsim::Chip::qv6210, "port0");
  soc->start_in_stage_two(std::array<std::uint8_t, 92>{});
  soc->attach_card(card);
  // The in-process device serves the simulated controller under kLink. The channel reaches it by
  // opening kToolPath.
  qvsim::InProcessDevice device(kLink, soc);
  CFlash flash;
  CMakerCmd channel(&flash);
  channel.set_vendor_firmware_directory(kit_root() + L"\\CardFw\\Vendor");
  channel.set_disk(std::make_unique<CMorvaneDisk>());
  channel.disk()->open(kToolPath);
  channel.GetControllerType();
  // The closing command is meant to stop the vendor program, so the program is loaded and running
  // before the command is sent.
  channel.LoadVendorFirmware(3);

  const auto answer = send_closing_command(channel);
  EXPECT_EQ(answer[0], 0x65);
  EXPECT_EQ(answer[1], 0);
  const auto state = card->state();
  // After the command, the card has entered the closed mode, and exactly one CLOSE was counted.
  EXPECT_EQ(state.mode, qvsim::KavixMode::closed);
  EXPECT_EQ(state.commands.at("CLOSE"), 1u);
  // Nothing was written to the NAND, so the next power-up finds no card system.
  EXPECT_EQ(state.boot, "no card system");
  // An empty list means the simulator saw no protocol problems during the exchange.
  EXPECT_EQ(card->protocol_problems(), std::vector<std::string>{});
}

}  // namespace
}  // namespace plessa
