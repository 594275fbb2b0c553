// The command line of the Kavix card: which card, which chips at which
// positions, ID overrides, controller type, and what is refused.

#include <gtest/gtest.h>

#include "sim/options.h"

namespace qvsim {
namespace {

// A thin wrapper so that the tests can pass a braced list of arguments.
std::optional<Options> parse(std::vector<std::string> args, std::string& error) { return parse_options(args, error); }

TEST(KavixOptions, ChipsPartsIdsAndControllerReachTheSpec) {
  std::string error;
  // Position 0 names no part, so it takes the --nand part, while position 2 names its own.
  const auto options = parse({"--nand", "K9GAG08U0M", "--card", "kavix", "--kavix-chips", "0,2=K9GBG08U0A",
                              "--kavix-id", "1=98DA1095", "--kavix-controller", "KX886R1V", "--kavix-timing-us", "50"},
                             error);
  ASSERT_TRUE(options) << error;
  const auto& spec = options->bay.spec;
  ASSERT_TRUE(spec.kavix);
  EXPECT_EQ(spec.media, Media::sd);
  EXPECT_FALSE(spec.card_controller);
  EXPECT_EQ(spec.kavix->chips[0]->name, "K9GAG08U0M") << "the --nand part";
  EXPECT_FALSE(spec.kavix->chips[1]);
  EXPECT_EQ(spec.kavix->chips[2]->name, "K9GBG08U0A");
  EXPECT_FALSE(spec.kavix->chips[3]);
  // The ID text is read as hex, two digits per byte.
  EXPECT_EQ(spec.kavix->id_overrides[1], (std::vector<std::uint8_t>{0x98, 0xDA, 0x10, 0x95}));
  // A controller given by model name is stored as its type.
  EXPECT_EQ(spec.kavix->controller_type, 2);
  EXPECT_EQ(spec.kavix->timing_unit_us, 50u);
}

TEST(KavixOptions, BadBlocksAndBlockFaultsReachTheirChips) {
  std::string error;
  // --kavix-bad takes comma-separated chip:block pairs, and block faults take chip:block after the
  // fault name.
  const auto options =
      parse({"--card", "kavix", "--kavix-chips", "0,1", "--kavix-bad", "0:5,0:77,1:300", "--fault",
             "kavix-erase-fail=1:12", "--fault", "kavix-program-fail=0:640", "--fault", "kavix-scan-stall"},
            error);
  ASSERT_TRUE(options) << error;
  const KavixSpec& spec = *options->bay.spec.kavix;
  EXPECT_EQ(spec.bad_blocks[0], (std::set<std::uint32_t>{5, 77}));
  EXPECT_EQ(spec.bad_blocks[1], (std::set<std::uint32_t>{300}));
  EXPECT_EQ(spec.erase_failures[1], (std::set<std::uint32_t>{12}));
  EXPECT_EQ(spec.program_failures[0], (std::set<std::uint32_t>{640}));
  EXPECT_TRUE(spec.scan_stall);
  EXPECT_TRUE(options->bay.spec.faults.erase_fail_blocks.empty()) << "the card's faults, not the SoC's NAND";
}

TEST(KavixOptions, DefaultsAndTheAnswerOnlyCard) {
  std::string error;
  auto options = parse({"--card", "kavix", "--kavix-controller", "4"}, error);
  ASSERT_TRUE(options) << error;
  ASSERT_TRUE(options->bay.spec.kavix);
  // Without --kavix-chips, position 0 holds K9F2G08U0B and the other positions stay empty.
  EXPECT_EQ(options->bay.spec.kavix->chips[0]->name, "K9F2G08U0B");
  EXPECT_FALSE(options->bay.spec.kavix->chips[1]);
  EXPECT_EQ(options->bay.spec.kavix->controller_type, 4);
  // kavix-info makes an answer-only controller with the default type instead of a Kavix card.
  options = parse({"--card", "kavix-info"}, error);
  ASSERT_TRUE(options) << error;
  EXPECT_FALSE(options->bay.spec.kavix);
  ASSERT_TRUE(options->bay.spec.card_controller);
  EXPECT_EQ(options->bay.spec.card_controller->controller_type, kavix_controller_type);
}

TEST(KavixOptions, BadValuesAreRefusedWithTheirOption) {
  // Each of these is refused: out-of-range positions, unknown parts and models, malformed lists
  // and hex, values past a byte, and bad blocks or faults on chips the card lacks. Kavix options
  // without --card kavix, or followed by another card or a card serial, are refused too.
  const std::vector<std::vector<std::string>> cases = {
      {"--card", "kavix", "--kavix-chips", "4"},
      {"--card", "kavix", "--kavix-chips", "0=K9XX"},
      {"--card", "kavix", "--kavix-chips", "0,"},
      {"--card", "kavix", "--kavix-id", "1=9"},
      {"--card", "kavix", "--kavix-id", "1=98DA109544AABB"},
      {"--card", "kavix", "--kavix-id", "5=98"},
      {"--card", "kavix", "--kavix-id", "1=ZZ"},
      {"--card", "kavix", "--kavix-controller", "256"},
      {"--card", "kavix", "--kavix-controller", "KX999"},
      {"--kavix-chips", "0"},
      {"--card", "kavix", "--kavix-id", "0=EC", "--card", "sd"},
      {"--card", "kavix", "--card-serial", "QV6430-1"},
      {"--card", "kavix", "--kavix-bad", "5"},
      {"--card", "kavix", "--kavix-bad", "4:5"},
      {"--card", "kavix", "--kavix-bad", "0:5,"},
      {"--card", "kavix", "--kavix-bad", "1:5"},
      {"--card", "kavix", "--kavix-bad", "0:2048"},
      {"--card", "kavix", "--fault", "kavix-erase-fail=0"},
      {"--card", "kavix", "--fault", "kavix-program-fail=0:x"},
      {"--card", "kavix", "--fault", "kavix-erase-fail=2:1"},
      {"--card", "kavix", "--fault", "kavix-stall"},
      {"--kavix-bad", "0:5"},
      {"--fault", "kavix-scan-stall"},
  };
  for (const auto& args : cases) {
    std::string error;
    // The last argument is streamed so the failing case can be told apart, and every error must
    // mention kavix.
    EXPECT_FALSE(parse(args, error)) << args[args.size() - 1];
    EXPECT_NE(error.find("kavix"), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace qvsim
