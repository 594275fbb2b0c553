// The card library as shipped (libplessa.so loaded by name) against the
// qvsim program's Kavix card: plessa-open runs the operator program's call
// order, and the operator program's own Kavix route calls the real library
// instead of a stand-in. Both get through the card information, the bad
// blocks, the erase and the stored tables, and stop with the library's
// failure where its built layers end, never with a success.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/kavix/boot_device_link.h"
#include "tests/support/captured_messages.h"
#include "tests/support/qvsim_process.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_directory.h"
#include "tool/jobs/cards/card_library.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kOpened = "{\"code\":0,\"message\":\"NO ERROR\",\"controller\":\"KX883R0M\"";

fs::path bin_directory() {
  const char* bin = std::getenv("TARNBECK_BIN_DIR");
  return bin ? bin : "bin";
}

class PlessaEndToEnd : public ::testing::Test {
 protected:
  void start(std::vector<std::string> extra) {
    std::vector<std::string> args = {"--stage-two", "--card", "kavix", "--devices", "1", "--kavix-chips", "0,1"};
    args.insert(args.end(), extra.begin(), extra.end());
    sim_ = std::make_unique<qvsim::test::QvsimProcess>(args);
    ASSERT_TRUE(sim_->started());
    ASSERT_TRUE(sim_->wait_for("ready"));
    const auto link = e2e_kavix::first_linked_device();
    ASSERT_TRUE(link.has_value());
    link_ = *link;
  }
  std::string card_state() {
    sim_->send("card 0");
    while (const auto line = sim_->next_line()) {
      if (line->starts_with("{")) return *line;
    }
    return {};
  }
  // Runs plessa-open; its one output line.
  std::string plessa_open(std::vector<std::string> args, int& status) {
    args.insert(args.begin(), (bin_directory() / "plessa-open").string());
    const fs::path output = scratch_ / "plessa-open.txt";
    status = test_support::run_to_end(args, output);
    return test_support::last_line(test_support::read_bytes(output));
  }

  test_support::ScratchDirectory scratch_;
  std::unique_ptr<qvsim::test::QvsimProcess> sim_;
  std::string link_;
};

TEST_F(PlessaEndToEnd, PlessaOpenOpensTheCardAndTheCardBootsItsSystem) {
  ASSERT_NO_FATAL_FAILURE(start({"--kavix-bad", "0:5,0:77,1:300"}));
  int status = 0;
  const std::string json =
      plessa_open({"--index", "2", "--path", e2e_kavix::library_path_of(link_)}, status);
  EXPECT_EQ(status, 0) << json;
  EXPECT_EQ(json.rfind(kOpened, 0), 0u) << json;
  EXPECT_NE(json.find("\"flash_id\":\"        "), std::string::npos) << json;
  EXPECT_NE(json.find("Flash ID = 0 - ec da 10 95 44 ff"), std::string::npos) << json;
  EXPECT_NE(json.find("1 - ec da 10 95 44 ff"), std::string::npos) << json;
  const std::string state = card_state();
  EXPECT_NE(state.find("\"downloads\":[\"GetUniISP\",\"KX883R0M/UniAccess\",\"KX883R0M/BadBlk\""), std::string::npos)
      << state;
  EXPECT_NE(state.find("\"SCAN\":"), std::string::npos) << state;
  EXPECT_NE(state.find("\"ERASE\":"), std::string::npos) << state;
  EXPECT_NE(state.find("\"TABLE_WRITE\":2"), std::string::npos) << state;
  EXPECT_NE(state.find("\"bad_blocks\":[5,77],"), std::string::npos) << state;
  EXPECT_NE(state.find("\"bad_blocks\":[300],"), std::string::npos) << state;
  EXPECT_EQ(state.find("\"table\":null"), std::string::npos) << "a table on each chip: " << state;
  EXPECT_NE(state.find("\"CLOSE\":1"), std::string::npos) << state;
  EXPECT_NE(state.find("\"protocol_problems\":[]"), std::string::npos) << state;

  // Opened again (the card's boot of the written system is proven where
  // the test can power the card up): the stored tables spare a second scan
  // and stay where they are.
  const std::string again = plessa_open({"--index", "2", "--path", e2e_kavix::library_path_of(link_)}, status);
  EXPECT_EQ(status, 0) << again;
  const std::string reopened = card_state();
  EXPECT_NE(reopened.find("\"TABLE_WRITE\":2"), std::string::npos) << reopened;
  EXPECT_NE(reopened.find("\"CLOSE\":2"), std::string::npos) << reopened;
  EXPECT_NE(reopened.find("\"protocol_problems\":[]"), std::string::npos) << reopened;
}

// A part programmed two planes at a time: the kit knows it, the library
// lays the card system out over both planes and the card is closed, the
// system written, without a step the card refuses. (That the card boots
// it at its next power-up is proven where a test can power the card up.)
TEST_F(PlessaEndToEnd, PlessaOpenOpensATwoPlaneCard) {
  ASSERT_NO_FATAL_FAILURE(start({"--nand", "NX4G08U2P", "--kavix-bad", "0:5,0:200,1:1001"}));
  int status = 0;
  const std::string json =
      plessa_open({"--index", "1", "--path", e2e_kavix::library_path_of(link_)}, status);
  EXPECT_EQ(status, 0) << json;
  EXPECT_EQ(json.rfind(kOpened, 0), 0u) << json;
  EXPECT_NE(json.find("Flash ID = 0 - ec d3 55 9a 68"), std::string::npos) << json;
  EXPECT_NE(json.find("1 - ec d3 55 9a 68"), std::string::npos) << json;
  const std::string state = card_state();
  EXPECT_NE(state.find("\"bad_blocks\":[5,200],"), std::string::npos) << state;
  EXPECT_NE(state.find("\"bad_blocks\":[1001],"), std::string::npos) << state;
  EXPECT_NE(state.find("\"TABLE_WRITE\":2"), std::string::npos) << state;
  EXPECT_NE(state.find("\"CLOSE\":1"), std::string::npos) << state;
  EXPECT_NE(state.find("\"protocol_problems\":[]"), std::string::npos) << state;
}

TEST_F(PlessaEndToEnd, PlessaOpenReportsAnUnsupportedControllerAndABadIndex) {
  ASSERT_NO_FATAL_FAILURE(start({"--kavix-controller", "8"}));
  int status = 0;
  std::string json = plessa_open({"--index", "0", "--path", e2e_kavix::library_path_of(link_)}, status);
  EXPECT_EQ(status, 1) << json;
  // The flash identification after the failed controller identification
  // finds no flash answering the other model's program: that later failure
  // is the one reported.
  EXPECT_EQ(json.rfind("{\"code\":83886082,\"message\":\"SDLL : Kavix [Error] : Flash bus connection error", 0), 0u)
      << json;
  EXPECT_NE(json.find("\"controller\":\"KX880R0P\""), std::string::npos) << json;

  json = plessa_open({"--index", "8", "--path", e2e_kavix::library_path_of(link_)}, status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(json,
            "{\"code\":-1,\"message\":\"SDLL : Kavix [Error] : Invalid device index.\",\"controller\":null,"
            "\"flash_id\":null}");
  // A settings tree without the card system files fails the open itself.
  json = plessa_open({"--index", "0", "--path", e2e_kavix::library_path_of(link_), "--config-root",
                      (scratch_ / "empty").string()},
                     status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(json.rfind("{\"code\":100663296,\"message\":\"SDLL : Kavix [Error] : Cann't open file, ", 0), 0u) << json;
}

TEST_F(PlessaEndToEnd, APathWithoutSpecReachesTheCardThroughACardReader) {
  constexpr const char* kReader = "\\\\.\\PhysicalDrive7";
  ASSERT_NO_FATAL_FAILURE(start({"--reader", kReader}));
  int status = 0;
  const std::string json = plessa_open({"--index", "7", "--path", kReader}, status);
  EXPECT_EQ(status, 0) << json;
  EXPECT_EQ(json.rfind(kOpened, 0), 0u) << json;
  sim_->send("card reader 0");
  std::string state;
  while (const auto line = sim_->next_line()) {
    if (line->starts_with("{")) {
      state = *line;
      break;
    }
  }
  EXPECT_NE(state.find("\"TABLE_WRITE\":2"), std::string::npos) << state;
  EXPECT_NE(state.find("\"protocol_problems\":[]"), std::string::npos) << state;
}

TEST_F(PlessaEndToEnd, TheToolsKavixRouteOpensTheCardThroughTheRealLibrary) {
  ASSERT_NO_FATAL_FAILURE(start({}));
  // The library finds its settings beside the programs, not beside this test.
  ::setenv("PLESSA_CONFIG_ROOT", (bin_directory() / "tool_cfg" / "Kavix").c_str(), 1);
  test_support::CapturedMessages boxes;
  tarnbeck::CardLibrary loaded;
  ASSERT_EQ(tarnbeck::LoadCardLibrary(loaded, (bin_directory() / "libplessa.so").string()), 1);
  std::uint8_t flag = 0;
  EXPECT_EQ(tarnbeck::OpenKavixCard(loaded, 0, link_, &flag), 1);
  const tarnbeck::CardLibraryEntries& library = loaded.entries();
  EXPECT_EQ(library.get_error_code(0), 0);
  EXPECT_STREQ(library.get_error_msg(0), "NO ERROR");
  EXPECT_STREQ(library.get_controller_name(0), "KX883R0M");
  EXPECT_TRUE(boxes.boxes().empty());
  ::unsetenv("PLESSA_CONFIG_ROOT");
  const std::string state = card_state();
  EXPECT_NE(state.find("\"TABLE_WRITE\":2"), std::string::npos) << state;
  EXPECT_NE(state.find("\"protocol_problems\":[]"), std::string::npos) << state;
}

}  // namespace
