// The demo production line end to end: a qvsim process keeps eight ports
// populated and replaces each device shortly after its reset, 16 devices in
// all; a `tarnbeck --console` process on a private copy of the factory kit
// programs them with small images of the NAND sample board. Every device
// must pass, the log must record each device's reset and the board's
// production counter must rise by 16.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/profile.h"
#include "tests/support/qvsim_process.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_directory.h"

namespace {

namespace fs = std::filesystem;

constexpr int kDevices = 16;
const char* const kNandSlotNames[] = {"nand.bin",   "loader.bin", "def_boot.bin", "img_boot.bin",
                                      "minios.bin", "res.bin",    "vfat.bin"};

fs::path bin_directory() {
  const char* bin = std::getenv("TARNBECK_BIN_DIR");
  return bin ? fs::path(bin) : fs::current_path();
}

// The executable beside a copy of the tool's files, so that the counter,
// config.ini and the log are written in the test's own directory.
fs::path make_private_kit(const fs::path& directory) {
  const fs::path kit = directory / "kit";
  fs::create_directories(kit);
  const fs::path bin = bin_directory();
  fs::copy_file(bin / "tarnbeck", kit / "tarnbeck");
  test_support::copy_staged_kit(kit);
  return kit;
}

std::string make_image(const fs::path& file, std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string data(size, '\0');
  for (char& c : data) c = static_cast<char>(random());
  std::ofstream(file, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
  return file.string();
}

// The one file of `directory` whose name contains `part`.
fs::path find_file(const fs::path& directory, const std::string& part) {
  for (const auto& entry : fs::directory_iterator(directory)) {
    if (entry.path().filename().string().find(part) != std::string::npos) return entry.path();
  }
  return {};
}

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

TEST(DemoLine, SixteenDevicesOnEightPortsAllPassAndAreCounted) {
  // The port stays empty long enough for several polls of the tool, so no
  // replacement device is mistaken for the one before it.
  qvsim::test::QvsimProcess line({"--line", "8", "--stop-after", std::to_string(kDevices), "--chip", "6325",
                                  "--media", "nand", "--replace-delay", "50", "--absent", "1500"});
  ASSERT_TRUE(line.started());
  ASSERT_TRUE(line.wait_for("ready"));

  const fs::path kit = make_private_kit(line.directory());
  const fs::path board_file = find_file(kit / "tool_cfg" / "user_board_setting", "NAND");
  ASSERT_FALSE(board_file.empty());
  const int counter_before = platform::profile_read_int(board_file, "UserSetting", "ProgrammeCount", -1);
  ASSERT_GE(counter_before, 0);

  std::vector<std::string> args = {(kit / "tarnbeck").string(), "--console", "--lines",
                                   "--board", board_file.filename().string(), "--devices",
                                   std::to_string(kDevices), "--seconds", "90", "--poll-ms", "100"};
  for (unsigned slot = 0; slot < std::size(kNandSlotNames); ++slot) {
    const std::string image = make_image(line.directory() / kNandSlotNames[slot], 96 * 1024 + slot * 4096, slot + 1);
    args.push_back("--file");
    args.push_back(std::to_string(slot + 1) + "=" + image);
  }
  const fs::path output = line.directory() / "tarnbeck.out";
  ASSERT_EQ(test_support::run_to_end(args, output), 0) << read_file(output);

  const std::string printed = read_file(output);
  EXPECT_EQ(test_support::last_line(printed), "devices: 16 passed, 0 failed") << printed;

  const fs::path log = find_file(kit, "log.txt");
  ASSERT_FALSE(log.empty()) << printed;
  const std::string log_text = read_file(log);
  EXPECT_EQ(count_of(log_text, ": system reset!"), kDevices) << log_text;
  EXPECT_EQ(count_of(log_text, ": Update vfat.bin succeeded!"), kDevices);
  EXPECT_EQ(count_of(log_text, "write Error!"), 0);

  EXPECT_EQ(platform::profile_read_int(board_file, "UserSetting", "ProgrammeCount", -1), counter_before + kDevices);
}

// The Kavix line: every device carries a card of two NAND chips behind a
// Kavix controller, which the tool opens through the card library (up to
// eight openings at once, one library slot per port) before it writes the
// board's two files.
TEST(DemoLine, SixteenKavixCardsOnEightPortsAreOpenedAndWritten) {
  test_support::ScratchDirectory scratch;
  const fs::path trace = scratch.path() / "trace.jsonl";
  // The library times the controller's answers on this machine's clock; a
  // long timing trial keeps eight openings at once from upsetting it.
  qvsim::test::QvsimProcess line({"--line", "8", "--stop-after", std::to_string(kDevices), "--chip", "6325",
                                  "--card", "kavix", "--kavix-chips", "0,1", "--kavix-bad", "0:5,1:300",
                                  "--kavix-timing-us", "100000", "--replace-delay", "50", "--absent", "1500",
                                  "--trace", trace.string()});
  ASSERT_TRUE(line.started());
  ASSERT_TRUE(line.wait_for("ready"));

  const fs::path kit = make_private_kit(line.directory());
  fs::copy_file(bin_directory() / "libplessa.so", kit / "libplessa.so");
  const fs::path board_file = find_file(kit / "tool_cfg" / "user_board_setting", "KAVIX");
  ASSERT_FALSE(board_file.empty());

  std::vector<std::string> args = {(kit / "tarnbeck").string(), "--console", "--lines",
                                   "--board", board_file.filename().string(), "--devices",
                                   std::to_string(kDevices), "--seconds", "120", "--poll-ms", "100",
                                   "--file", "1=" + make_image(line.directory() / "boot.img", 64 * 1024, 1),
                                   "--file", "2=" + make_image(line.directory() / "system.img", 96 * 1024, 2)};
  const fs::path output = line.directory() / "tarnbeck.out";
  ASSERT_EQ(test_support::run_to_end(args, output), 0) << read_file(output);

  const std::string printed = read_file(output);
  EXPECT_EQ(test_support::last_line(printed), "devices: 16 passed, 0 failed") << printed;
  EXPECT_EQ(count_of(printed, "Kavix open card fail !"), 0) << printed;
  const fs::path log = find_file(kit, "log.txt");
  ASSERT_FALSE(log.empty()) << printed;
  const std::string log_text = read_file(log);
  EXPECT_EQ(count_of(log_text, ": system reset!"), kDevices) << log_text;
  EXPECT_EQ(count_of(log_text, ": SD program succeeded!"), 2 * kDevices) << log_text;
  // The cards leave a note on the requests they served, and say so in it
  // when they refused one.
  const std::string traced = read_file(trace);
  EXPECT_GT(count_of(traced, "kavix power-up"), kDevices);
  EXPECT_EQ(count_of(traced, "protocol problem"), 0);
}

}  // namespace
