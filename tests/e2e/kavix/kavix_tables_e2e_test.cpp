// kavix-probe tables against the qvsim program's Kavix card: the tables
// written after a scan read back with the same bad blocks, the card finds
// them in its own pages, and a second write replaces them cleanly.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/kavix/probe_runner.h"
#include "tests/support/qvsim_process.h"

namespace {

using kavix_probe_test::run_probe;

// Each test passes its own chips, bad blocks or faults to start; the probe's exit status is 0 on
// success and 2 for a command line it refuses.
class KavixTablesEndToEnd : public ::testing::Test {
 protected:
  void start(std::vector<std::string> extra) {
    std::vector<std::string> args = {"--stage-two", "--card", "kavix", "--devices", "1"};
    args.insert(args.end(), extra.begin(), extra.end());
    sim_ = std::make_unique<qvsim::test::QvsimProcess>(args);
    ASSERT_TRUE(sim_->started());
    ASSERT_TRUE(sim_->wait_for("ready"));
  }
  // Returns the first '{' line of the reply to "card 0", or an empty string if none arrives, which
  // then fails the checks that follow.
  std::string card_state() {
    sim_->send("card 0");
    while (const auto line = sim_->next_line()) {
      if (line->starts_with("{")) return *line;
    }
    return {};
  }
  std::unique_ptr<qvsim::test::QvsimProcess> sim_;
};

TEST_F(KavixTablesEndToEnd, WrittenTablesReadBackAndTheCardFindsThem) {
  ASSERT_NO_FATAL_FAILURE(start({"--kavix-chips", "0,1"}));
  std::string output;
  // Before any write, both chips lack a table: missing_chip_mask 3 holds the bits of chips 0 and
  // 1, and the chip list is empty.
  ASSERT_EQ(run_probe({"tables", "read", "--port", "0"}, sim_->directory(), output), 0) << output;
  EXPECT_EQ(output, "{\"command\":\"tables read\",\"missing_chip_mask\":3,\"chips\":[]}\n");

  ASSERT_EQ(run_probe({"tables", "write", "--port", "0"}, sim_->directory(), output), 0) << output;
  EXPECT_NE(output.find("\"scanned_chip_mask\":3,\"chips\":[{\"chip\":0,\"table_block\":"), std::string::npos)
      << output;
  const auto block_at = output.find("\"table_block\":");
  ASSERT_NE(block_at, std::string::npos);
  // The key "table_block": is 14 characters long, so the number starts at block_at + 14 and runs
  // to the next comma; for "table_block":1023, the result is "1023". It belongs to the first
  // entry, chip 0.
  const std::string table_block = output.substr(block_at + 14, output.find(',', block_at) - block_at - 14);
  EXPECT_NE(output.find("\"verify_failures\":0,\"bad_blocks\":[]}"), std::string::npos) << output;

  // Reading back must now find no chip without a table, with chip 0's table at the block the write
  // reported.
  ASSERT_EQ(run_probe({"tables", "read", "--port", "0"}, sim_->directory(), output), 0) << output;
  EXPECT_NE(output.find("\"missing_chip_mask\":0,\"chips\":[{\"chip\":0,\"table_block\":" + table_block),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("{\"chip\":1,"), std::string::npos) << output;
  std::string state = card_state();
  // The card's own state must name the same block, so the table sits where the card itself finds
  // it.
  EXPECT_NE(state.find("\"table\":{\"block\":" + table_block), std::string::npos) << state;
  EXPECT_NE(state.find("\"protocol_problems\":[]"), std::string::npos) << state;

  ASSERT_EQ(run_probe({"tables", "write", "--port", "0"}, sim_->directory(), output), 0) << output;
  // The trailing comma makes the number match exactly; a second write must keep chip 0's table in
  // the same block.
  EXPECT_NE(output.find("\"table_block\":" + table_block + ","), std::string::npos) << output;
  state = card_state();
  EXPECT_NE(state.find("\"protocol_problems\":[]"), std::string::npos) << state;
}

TEST_F(KavixTablesEndToEnd, AScanThatReadsTheTablesScansNoChipAndKnowsTheSameBlocks) {
  ASSERT_NO_FATAL_FAILURE(start({"--kavix-chips", "0,1", "--kavix-bad", "0:5,0:77,1:300"}));
  std::string output;
  ASSERT_EQ(run_probe({"scan", "--read-tables", "--port", "0"}, sim_->directory(), output), 0) << output;
  // rfind with position 0 returning 0 means the output begins with this text: with no tables yet,
  // --read-tables still scans both chips.
  EXPECT_EQ(output.rfind("{\"scanned_mask\":3,", 0), 0u) << "no tables yet: " << output;
  ASSERT_EQ(run_probe({"tables", "write", "--port", "0"}, sim_->directory(), output), 0) << output;

  ASSERT_EQ(run_probe({"scan", "--read-tables", "--port", "0"}, sim_->directory(), output), 0) << output;
  // After the write, the same bad-block lists come from the tables, and scanned_mask 0 means no
  // chip was scanned.
  EXPECT_NE(output.find("{\"scanned_mask\":0,\"map_has_defects\":true,"
                        "\"chips\":[{\"chip\":0,\"bad_blocks\":[5,77],"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("{\"chip\":1,\"bad_blocks\":[300],"), std::string::npos) << output;
  EXPECT_EQ(output.find("\"scan\":"), std::string::npos) << "no scan command: " << output;
  // Without --read-tables every chip is scanned again.
  ASSERT_EQ(run_probe({"scan", "--port", "0"}, sim_->directory(), output), 0) << output;
  EXPECT_EQ(output.rfind("{\"scanned_mask\":3,", 0), 0u) << output;
  const std::string state = card_state();
  EXPECT_NE(state.find("\"protocol_problems\":[]"), std::string::npos) << state;
}

TEST_F(KavixTablesEndToEnd, AProgramFailureMovesTheTableToTheNextCandidateAndMarksItsBlockBad) {
  // Block 0 is chip 0's first table candidate on this part.
  ASSERT_NO_FATAL_FAILURE(start({"--kavix-chips", "0,1", "--fault", "kavix-program-fail=0:0"}));
  std::string output;
  ASSERT_EQ(run_probe({"tables", "write", "--port", "0"}, sim_->directory(), output), 0) << output;
  EXPECT_NE(output.find("{\"chip\":0,\"table_block\":"), std::string::npos) << output;
  // With its comma, this would match a table left at block 0; instead the write must land on
  // candidate 1 after one failed verify and list block 0 as bad.
  EXPECT_EQ(output.find("{\"chip\":0,\"table_block\":0,"), std::string::npos) << output;
  EXPECT_NE(output.find("\"candidate\":1,\"verify_failures\":1,\"bad_blocks\":[0]}"), std::string::npos) << output;
  // The next scan takes the tables instead of scanning, and already knows chip 0's block 0 as bad.
  ASSERT_EQ(run_probe({"scan", "--read-tables", "--port", "0"}, sim_->directory(), output), 0) << output;
  EXPECT_NE(output.find("{\"scanned_mask\":0,"), std::string::npos) << output;
  EXPECT_NE(output.find("{\"chip\":0,\"bad_blocks\":[0],"), std::string::npos) << output;
  const std::string state = card_state();
  EXPECT_NE(state.find("\"protocol_problems\":[]"), std::string::npos) << state;
}

TEST_F(KavixTablesEndToEnd, ABadCommandLineExitsWithTwo) {
  ASSERT_NO_FATAL_FAILURE(start({"--kavix-chips", "0"}));
  std::string output;
  // An unknown tables subcommand, and a read given no --port, must both exit with 2.
  EXPECT_EQ(run_probe({"tables", "rewrite", "--port", "0"}, sim_->directory(), output), 2);
  EXPECT_EQ(run_probe({"tables", "read"}, sim_->directory(), output), 2);
}

}  // namespace
