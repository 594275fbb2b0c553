// The Kavix SD line end to end through the shipped programs: `tarnbeck
// --console` on the kit's Kavix board (SD/MMC, card opening ticked) against
// the qvsim program's Kavix card, with the real libplessa.so beside the tool.
// The card is opened (bad block scan, erases, stored tables, card system
// records) and the board's files are written; after a power-cycle the card
// boots the system it was given and serves the files back. A second opening
// finds the stored tables and scans nothing; a controller the library cannot
// open fails the device with the library's reason in the production log.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/support/qvsim_process.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_directory.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kBoard = "产线C_KAVIX.ini";

fs::path bin_directory() {
  const char* bin = std::getenv("TARNBECK_BIN_DIR");
  return bin ? fs::path(bin) : fs::current_path();
}

std::string random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string data(size, '\0');
  for (char& c : data) c = static_cast<char>(random());
  return data;
}

// The number after `"name":` in a JSON line, or -1.
long json_number(const std::string& line, const std::string& name) {
  const std::string key = "\"" + name + "\":";
  const auto at = line.find(key);
  return at == std::string::npos ? -1 : std::strtol(line.c_str() + at + key.size(), nullptr, 10);
}

// The one file of `directory` whose name contains `part`.
fs::path find_file(const fs::path& directory, const std::string& part) {
  for (const auto& entry : fs::directory_iterator(directory)) {
    if (entry.path().filename().string().find(part) != std::string::npos) return entry.path();
  }
  return {};
}

class KavixLine : public ::testing::Test {
 protected:
  // The tool and the card library beside a private copy of the kit: the
  // runs write the board's counter and the production log there.
  void SetUp() override {
    kit_ = scratch_.path() / "kit";
    fs::create_directories(kit_);
    for (const char* program : {"tarnbeck", "libplessa.so"}) fs::copy_file(bin_directory() / program, kit_ / program);
    test_support::copy_staged_kit(kit_);
  }

  void start(std::vector<std::string> extra) {
    // The oscillator tuning times the controller's answers on this machine's
    // clock; a longer trial keeps a busy machine's own delays from swamping it.
    std::vector<std::string> args = {"--chip",        "6325", "--card",           "kavix", "--devices", "1",
                                     "--kavix-chips", "0,1",  "--kavix-timing-us", "100000"};
    args.insert(args.end(), extra.begin(), extra.end());
    sim_ = std::make_unique<qvsim::test::QvsimProcess>(args);
    ASSERT_TRUE(sim_->started());
    ASSERT_TRUE(sim_->wait_for("ready"));
  }

  // Writes an image file of the line; its path.
  std::string image(const std::string& name, const std::string& bytes) {
    const fs::path file = scratch_.path() / name;
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file.string();
  }

  // `tarnbeck --console` with `args`; its output, its exit status in `status`.
  std::string tarnbeck(std::vector<std::string> args, int& status) {
    args.insert(args.begin(), {(kit_ / "tarnbeck").string(), "--console", "--lines"});
    const fs::path output = scratch_.path() / "tarnbeck.out";
    status = test_support::run_to_end(args, output);
    return test_support::read_bytes(output);
  }

  // One device through the Kavix board with the two files.
  std::string run_line(int& status) {
    return tarnbeck({"--board", kBoard, "--devices", "1", "--seconds", "60", "--poll-ms", "50", "--file",
                     "1=" + boot_, "--file", "2=" + system_},
                    status);
  }

  std::string ask(const std::string& command) {
    sim_->send(command);
    while (const auto line = sim_->next_line()) {
      if (line->starts_with("{") || line->starts_with("ok") || line->starts_with("error")) return *line;
    }
    return {};
  }

  std::string log_text() {
    const fs::path log = find_file(kit_, "log.txt");
    return log.empty() ? std::string() : test_support::read_bytes(log);
  }

  test_support::ScratchDirectory scratch_;
  fs::path kit_;
  std::unique_ptr<qvsim::test::QvsimProcess> sim_;
  std::string boot_bytes_ = random_bytes(70 * 1024 + 512, 1);
  std::string boot_ = image("boot.img", boot_bytes_);
  std::string system_ = image("system.img", random_bytes(33 * 1024, 2));
};

TEST_F(KavixLine, TheCardIsOpenedWrittenAndBootsItsSystem) {
  ASSERT_NO_FATAL_FAILURE(start({"--kavix-bad", "0:5,1:300"}));
  int status = -1;
  std::string printed = run_line(status);
  EXPECT_EQ(status, 0) << printed;
  EXPECT_EQ(test_support::last_line(printed), "devices: 1 passed, 0 failed") << printed;
  EXPECT_EQ(printed.find("Kavix open card fail !"), std::string::npos) << printed;

  const std::string opened = ask("card 0");
  EXPECT_NE(opened.find(R"("bad_blocks":[5],)"), std::string::npos) << opened;
  EXPECT_NE(opened.find(R"("bad_blocks":[300],)"), std::string::npos) << opened;
  EXPECT_NE(opened.find(R"("TABLE_WRITE":2)"), std::string::npos) << opened;
  const long scans = json_number(opened, "SCAN");
  EXPECT_GT(scans, 0) << opened;

  // Switched off and on, the card boots the system the opening wrote and
  // presents the capacity its CSD gives, room for both files.
  ASSERT_EQ(ask("power-cycle 0"), "ok");
  const std::string booted = ask("card 0");
  EXPECT_NE(booted.find(R"("boot":"ok")"), std::string::npos) << booted;
  EXPECT_GE(json_number(booted, "capacity"), 4194304 + 33 * 1024) << booted;
  EXPECT_NE(booted.find(R"("protocol_problems":[]})"), std::string::npos) << booted;

  // The board's first file reads back from the card byte for byte.
  const fs::path read_back = scratch_.path() / "read-back";
  fs::create_directories(read_back);
  // The range names its first and last sector.
  const auto last_sector = std::to_string(boot_bytes_.size() / 512 - 1);
  printed = tarnbeck({"--read-sectors", "0", last_sector, read_back.string()}, status);
  EXPECT_EQ(status, 0) << printed;
  EXPECT_EQ(test_support::read_bytes(read_back / "demo.bin"), boot_bytes_) << printed;

  // Opened again: the stored tables stand for the bad blocks, nothing is
  // scanned and no table rewritten.
  printed = run_line(status);
  EXPECT_EQ(test_support::last_line(printed), "devices: 1 passed, 0 failed") << printed;
  const std::string reopened = ask("card 0");
  EXPECT_EQ(json_number(reopened, "SCAN"), scans) << reopened;
  EXPECT_NE(reopened.find(R"("TABLE_WRITE":2)"), std::string::npos) << reopened;
  EXPECT_NE(reopened.find(R"("boot":"ok")"), std::string::npos) << reopened;
  EXPECT_NE(reopened.find(R"("protocol_problems":[]})"), std::string::npos) << reopened;

  const std::string log = log_text();
  EXPECT_EQ(log.find("Kavix open card fail"), std::string::npos) << log;
  EXPECT_NE(log.find(": SD program succeeded!"), std::string::npos) << log;
}

// A part driven two planes at a time: the opening lays its system out over
// plane pairs, and the controller boots it all the same.
TEST_F(KavixLine, ATwoPlaneCardIsOpenedWrittenAndBootsItsSystem) {
  ASSERT_NO_FATAL_FAILURE(start({"--nand", "NX4G08U2P", "--kavix-bad", "0:9"}));
  int status = -1;
  const std::string printed = run_line(status);
  EXPECT_EQ(status, 0) << printed;
  EXPECT_EQ(test_support::last_line(printed), "devices: 1 passed, 0 failed") << printed;

  ASSERT_EQ(ask("power-cycle 0"), "ok");
  const std::string booted = ask("card 0");
  EXPECT_NE(booted.find(R"("bad_blocks":[9],)"), std::string::npos) << booted;
  EXPECT_NE(booted.find(R"("boot":"ok")"), std::string::npos) << booted;
  EXPECT_GE(json_number(booted, "capacity"), 4194304 + 33 * 1024) << booted;
  EXPECT_NE(booted.find(R"("protocol_problems":[]})"), std::string::npos) << booted;
}

TEST_F(KavixLine, AControllerTheLibraryCannotOpenFailsTheDeviceWithTheLibrarysReason) {
  ASSERT_NO_FATAL_FAILURE(start({"--kavix-controller", "8"}));
  int status = -1;
  const std::string printed = run_line(status);
  EXPECT_EQ(status, 1) << printed;
  EXPECT_NE(printed.find("] Kavix open card fail !"), std::string::npos) << printed;
  EXPECT_EQ(test_support::last_line(printed), "devices: 0 passed, 1 failed") << printed;
  // The box only says that it failed; the production log keeps the
  // library's code and message.
  const std::string log = log_text();
  EXPECT_NE(log.find(": Kavix open card fail ! code 0x5000002: SDLL : Kavix [Error] : "), std::string::npos) << log;
  EXPECT_EQ(log.find(": SD program succeeded!"), std::string::npos) << log;
  // The library, not knowing the controller, goes on with the program of
  // the model it assumes; the controller refuses that program and nothing
  // else happened to it.
  const std::string state = ask("card 0");
  EXPECT_NE(state.find(R"("protocol_problems":["download refused: UniAccess for KX880R0P on a KX864"]})"),
            std::string::npos)
      << state;
  EXPECT_NE(state.find(R"("boot":"no card system")"), std::string::npos) << state;
}

}  // namespace
