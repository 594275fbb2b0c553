// The installed program directory works on its own: `cmake --install` into a
// fresh prefix, then the linked `bin/tarnbeck --console` programs one
// simulated device from there, finding its kit beside the real executable.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/qvsim_process.h"
#include "tests/support/run_program.h"

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(Install, TheInstalledConsoleProgramsADevice) {
  qvsim::test::QvsimProcess sim({"--devices", "1", "--chip", "6325", "--media", "nand"});
  ASSERT_TRUE(sim.started());
  ASSERT_TRUE(sim.wait_for("ready"));

  const fs::path prefix = sim.directory() / "prefix";
  const fs::path install_log = sim.directory() / "install.out";
  // Installs the build tree into a fresh prefix. The command's output is kept so a failure can
  // show it.
  ASSERT_EQ(test_support::run_to_end({TARNBECK_CMAKE_COMMAND, "--install", TARNBECK_BUILD_DIR, "--prefix", prefix.string()},
                                     install_log),
            0)
      << read_file(install_log);
  const fs::path program_dir = prefix / "lib" / "tarnbeck";
  // bin/tarnbeck must be a link, so the run below starts through the link and not from the program
  // directory itself.
  ASSERT_TRUE(fs::is_symlink(prefix / "bin" / "tarnbeck"));
  // Each listed program and kit file must sit under lib/tarnbeck.
  for (const char* part : {"tarnbeck", "qvsim", "libplessa.so", "cardfmt", "plessa-settings", "kavix-probe", "plessa-open",
                           "tool_cfg/config.ini", "tool_cfg/Kavix/Flash/FlashTraits.ini",
                           "tool_cfg/Kavix/CardFw/Vendor/GetUniISP.dat.bin"})
    EXPECT_TRUE(fs::exists(program_dir / part)) << part;
  EXPECT_TRUE(fs::exists(prefix / "share" / "applications" / "tarnbeck.desktop"));

  fs::path board;
  // If several board files contain "NAND", the last one listed is the one used.
  for (const auto& entry : fs::directory_iterator(program_dir / "tool_cfg" / "user_board_setting"))
    if (entry.path().filename().string().find("NAND") != std::string::npos) board = entry.path();
  ASSERT_FALSE(board.empty());
  const fs::path image = sim.directory() / "nand.bin";
  // The image is 64 KiB of a single repeated byte.
  std::ofstream(image, std::ios::binary) << std::string(64 * 1024, '\x5a');

  const fs::path output = sim.directory() / "tarnbeck.out";
  // The board is given by file name only, so the tool must find it in the installed kit.
  const int status = test_support::run_to_end(
      {(prefix / "bin" / "tarnbeck").string(), "--console", "--lines", "--board", board.filename().string(),
       "--devices", "1", "--seconds", "60", "--poll-ms", "100", "--file", "1=" + image.string()},
      output);
  const std::string printed = read_file(output);
  EXPECT_EQ(status, 0) << printed;
  // The run must end with exactly one device passed and none failed.
  EXPECT_EQ(test_support::last_line(printed), "devices: 1 passed, 0 failed") << printed;
}

}  // namespace
