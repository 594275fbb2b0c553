// kavix-probe scan and erase against the qvsim program's Kavix card: the
// scan reports exactly the card's factory bad blocks, an injected erase
// failure comes back as a new bad block and the card lists it as grown, and
// a break after the first erase command ends with the user break; the
// card's own account shows no protocol problems after each run.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/kavix/probe_runner.h"
#include "tests/support/qvsim_process.h"

namespace {

// Each test starts its own simulator with one device and chips 0 and 1, so a scanned_mask of 3 in
// the probe's output means the bits of both chips are set.
class KavixProbeBlocks : public ::testing::Test {
 protected:
  // These ASSERTs end only this helper when they fail, so each test wraps the call in
  // ASSERT_NO_FATAL_FAILURE to stop the test too; `extra` goes after the fixed arguments.
  void start(std::vector<std::string> extra) {
    std::vector<std::string> args = {"--stage-two", "--card", "kavix", "--devices", "1", "--kavix-chips", "0,1"};
    args.insert(args.end(), extra.begin(), extra.end());
    sim_ = std::make_unique<qvsim::test::QvsimProcess>(args);
    ASSERT_TRUE(sim_->started());
    ASSERT_TRUE(sim_->wait_for("ready"));
  }
  // Sends "card 0" and returns the first reply line that starts with '{', skipping any others; if
  // the lines run out first it returns an empty string, so every find on it fails and prints the
  // empty state.
  std::string card_state() {
    sim_->send("card 0");
    while (const auto line = sim_->next_line()) {
      if (line->starts_with("{")) return *line;
    }
    return {};
  }
  // Matches an empty list literally: any recorded problem makes the find fail and prints the whole
  // state line.
  void expect_no_protocol_problems() {
    const std::string state = card_state();
    EXPECT_NE(state.find("\"protocol_problems\":[]"), std::string::npos) << state;
  }
  // The probe runs in the simulator's directory, and `output` receives what it printed; the tests
  // expect exit status 0 for success and 1 for a reported error.
  int probe(std::vector<std::string> args, std::string& output) {
    return kavix_probe_test::run_probe(std::move(args), sim_->directory(), output);
  }
  std::unique_ptr<qvsim::test::QvsimProcess> sim_;
};

TEST_F(KavixProbeBlocks, ScanReportsExactlyTheCardsBadBlocks) {
  // Each entry is chip:block, so chip 0 gets blocks 5 and 77 and chip 1 gets block 300, the same
  // per-chip lists the scan must print.
  ASSERT_NO_FATAL_FAILURE(start({"--kavix-bad", "0:5,0:77,1:300"}));
  std::string output;
  ASSERT_EQ(probe({"scan", "--port", "0"}, output), 0) << output;
  EXPECT_NE(output.find("{\"scanned_mask\":3,\"map_has_defects\":true,"
                        "\"chips\":[{\"chip\":0,\"bad_blocks\":[5,77],"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("{\"chip\":1,\"bad_blocks\":[300],"), std::string::npos) << output;
  EXPECT_NE(output.find("\"bad_mark_config\":1"), std::string::npos) << output;
  EXPECT_NE(output.find("\"scan\":8}"), std::string::npos) << "8 rounds of 256 blocks, both chips in each: " << output;
  expect_no_protocol_problems();
}

TEST_F(KavixProbeBlocks, AnInjectedEraseFailureBecomesAGrownBadBlock) {
  // The fault uses the same chip:block form, so block 40 of chip 1 fails its erase while chip 0
  // keeps only its factory block 5.
  ASSERT_NO_FATAL_FAILURE(start({"--kavix-bad", "0:5", "--fault", "kavix-erase-fail=1:40"}));
  std::string output;
  // A scan first: the next session starts on a card whose last answer is
  // the scan's four sectors.
  ASSERT_EQ(probe({"scan", "--port", "0"}, output), 0) << output;
  ASSERT_EQ(probe({"erase", "--type", "1", "--port", "0"}, output), 0) << output;
  EXPECT_NE(output.find("\"new_bad_blocks\":[{\"chip\":1,\"blocks\":[40]}]"), std::string::npos) << output;
  EXPECT_NE(output.find("{\"chip\":1,\"bad_blocks\":[40],"), std::string::npos) << output;
  const std::string state = card_state();
  // The card keeps factory and grown blocks apart: chip 0 still shows only factory block 5, and
  // chip 1's block 40 appears as grown, not as factory.
  EXPECT_NE(state.find("\"factory_bad_blocks\":[5],\"grown_bad_blocks\":[]"), std::string::npos) << state;
  EXPECT_NE(state.find("\"factory_bad_blocks\":[],\"grown_bad_blocks\":[40]"), std::string::npos) << state;
  EXPECT_NE(state.find("\"protocol_problems\":[]"), std::string::npos) << state;

  // This is a separate probe run, so block 40 here can only come from scanning the card.
  ASSERT_EQ(probe({"scan", "--port", "0"}, output), 0) << output;
  EXPECT_NE(output.find("{\"chip\":1,\"bad_blocks\":[40],"), std::string::npos) << "the next scan finds it: " << output;
  expect_no_protocol_problems();
}

TEST_F(KavixProbeBlocks, EraseAllScansAfterwardsAndFindsTheFailedBlock) {
  ASSERT_NO_FATAL_FAILURE(start({"--fault", "kavix-erase-fail=0:9"}));
  std::string output;
  ASSERT_EQ(probe({"erase", "--type", "2", "--port", "0"}, output), 0) << output;
  EXPECT_NE(output.find("\"scanned_mask\":3"), std::string::npos) << output;
  EXPECT_NE(output.find("{\"chip\":0,\"bad_blocks\":[9],"), std::string::npos) << output;
  EXPECT_NE(output.find("\"new_bad_blocks\":[{\"chip\":0,\"blocks\":[9]}]"), std::string::npos) << output;
  expect_no_protocol_problems();
}

TEST_F(KavixProbeBlocks, BreakAfterTheFirstEraseCommandIsAUserBreak) {
  ASSERT_NO_FATAL_FAILURE(start({}));
  std::string output;
  // The run must end with exit 1 and exactly this one error line, and the card must count exactly
  // one ERASE with no protocol problems.
  EXPECT_EQ(probe({"erase", "--type", "1", "--break-after", "1", "--port", "0"}, output), 1);
  EXPECT_EQ(output, "{\"error\":{\"code\":150994944,\"message\":\"[Error] : User break.\"}}\n");
  const std::string state = card_state();
  EXPECT_NE(state.find("\"ERASE\":1"), std::string::npos) << "one erase command went out: " << state;
  EXPECT_NE(state.find("\"protocol_problems\":[]"), std::string::npos) << state;
}

TEST_F(KavixProbeBlocks, AScanThatMakesNoProgressIsTheScanError) {
  // With the stall fault the scan cannot advance; the probe must end with exit 1 and the scan
  // error, and the card still records no protocol problems.
  ASSERT_NO_FATAL_FAILURE(start({"--fault", "kavix-scan-stall"}));
  std::string output;
  EXPECT_EQ(probe({"scan", "--port", "0"}, output), 1);
  EXPECT_EQ(output, "{\"error\":{\"code\":83886089,\"message\":\"[Error] : Scan bad block.\"}}\n");
  expect_no_protocol_problems();
}

}  // namespace
