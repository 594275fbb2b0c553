// kavix-probe against the qvsim program's Kavix card, through the SoC route
// and through a simulated card reader, with the staged factory kit; the
// card's own account ("card N") must show the downloads in order and no
// protocol problems.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/kavix/probe_runner.h"
#include "tests/support/qvsim_process.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using kavix_probe_test::run_probe;

// The same name goes to the simulator's --reader and to the probe's --reader, and the reader's
// state is then requested with "card reader 0", so both sides must use the identical string.
constexpr const char* kReader = "\\\\.\\PhysicalDrive7";

// start adds no chips here, so each test passes its own chip list.
class KavixProbeEndToEnd : public ::testing::Test {
 protected:
  void start(std::vector<std::string> extra) {
    std::vector<std::string> args = {"--stage-two", "--card", "kavix", "--devices", "1"};
    args.insert(args.end(), extra.begin(), extra.end());
    sim_ = std::make_unique<qvsim::test::QvsimProcess>(args);
    ASSERT_TRUE(sim_->started());
    ASSERT_TRUE(sim_->wait_for("ready"));
  }
  // The card's state line after `command` ("card 0", "card reader 0").
  std::string card_state(const std::string& command) {
    sim_->send(command);
    while (const auto line = sim_->next_line()) {
      if (line->starts_with("{")) return *line;
    }
    return {};
  }
  void expect_no_protocol_problems(const std::string& state) {
    EXPECT_NE(state.find("\"protocol_problems\":[]"), std::string::npos) << state;
  }
  std::unique_ptr<qvsim::test::QvsimProcess> sim_;
};

TEST_F(KavixProbeEndToEnd, IdentifiesTwoChipsThroughTheSoc) {
  ASSERT_NO_FATAL_FAILURE(start({"--kavix-chips", "0,1"}));
  std::string output;
  ASSERT_EQ(run_probe({"identify", "--port", "0"}, sim_->directory(), output), 0) << output;
  EXPECT_NE(output.find("\"controller_type\":14,\"model\":\"KX883R0M\""), std::string::npos) << output;
  EXPECT_NE(output.find("\"part\":\"K9F2G08U0B\",\"flash_id\":\"ec da 10 95 44 ff\""), std::string::npos) << output;
  // Two chips, 0 and 1, give single_bus false; the one-chip reader test below expects true.
  EXPECT_NE(output.find("\"chips\":[0,1],\"single_bus\":false"), std::string::npos) << output;
  EXPECT_NE(output.find("\"parameter_sector\":\"012100400200805c07ec"), std::string::npos) << output;
  const std::string state = card_state("card 0");
  // The closing bracket makes this the whole list: exactly these two downloads, in this order.
  EXPECT_NE(state.find("\"downloads\":[\"GetUniISP\",\"KX883R0M/UniAccess\"]"), std::string::npos) << state;
  EXPECT_NE(state.find("\"parameter_sectors\":1"), std::string::npos) << state;
  expect_no_protocol_problems(state);
}

// Runs two simulators one after the other; `output` is reused because each probe run replaces it.
TEST_F(KavixProbeEndToEnd, UnsupportedControllerAndMixedMakersReportTheLibraryErrors) {
  ASSERT_NO_FATAL_FAILURE(start({"--kavix-chips", "0,1", "--kavix-controller", "8"}));
  std::string output;
  EXPECT_EQ(run_probe({"identify", "--port", "0"}, sim_->directory(), output), 1);
  EXPECT_EQ(output, "{\"error\":{\"code\":150994949,\"message\":\"Controller type is KX864, not KX880R0P.\"}}\n");
  expect_no_protocol_problems(card_state("card 0"));
  // Drops the first simulator before start creates the second.
  sim_.reset();

  // Chip 1 is given an ID of its own, unlike chip 0's, so identification must stop at the mixed-ID
  // error.
  ASSERT_NO_FATAL_FAILURE(start({"--kavix-chips", "0,1", "--kavix-id", "1=98DA109544"}));
  EXPECT_EQ(run_probe({"identify", "--port", "0"}, sim_->directory(), output), 1);
  EXPECT_EQ(output, "{\"error\":{\"code\":83886083,\"message\":\"[Error] : Mixed Flash ID.\"}}\n");
  expect_no_protocol_problems(card_state("card 0"));
}

TEST_F(KavixProbeEndToEnd, IdentifiesAndTunesThroughACardReader) {
  // A single chip 0 with a named part, reached only through the reader; the probe is given
  // --reader instead of --port.
  ASSERT_NO_FATAL_FAILURE(start({"--kavix-chips", "0=K9GBG08U0A", "--reader", kReader, "--kavix-timing-us", "20000"}));
  std::string output;
  ASSERT_EQ(run_probe({"identify", "--reader", kReader, "--tune"}, sim_->directory(), output), 0) << output;
  EXPECT_NE(output.find("\"part\":\"K9GBG08U0A\",\"flash_id\":\"ec d7 94 7a 54 43\""), std::string::npos) << output;
  EXPECT_NE(output.find("\"chips\":[0],\"single_bus\":true"), std::string::npos) << output;
  // Only the presence of the timing object and its clock_divider key is checked, not any value.
  EXPECT_NE(output.find("\"timing\":{\"clock_divider\":"), std::string::npos) << output;
  // The card behind the reader has its own state, read with "card reader 0" rather than "card 0".
  const std::string state = card_state("card reader 0");
  EXPECT_NE(state.find("\"downloads\":[\"GetUniISP\",\"KX883R0M/UniAccess\"]"), std::string::npos) << state;
  expect_no_protocol_problems(state);
}

}  // namespace
