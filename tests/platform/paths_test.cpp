/*
 * Tests path resolution. Windows-style relative paths are split on backslashes or slashes and
 * matched to existing entries without regard to case. Drive C maps to TARNBECK_DRIVE_C, or to HOME
 * when that is unset. Relative paths default to the executable's folder.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/scratch_directory.h"

namespace platform {
namespace {

using testing::ScratchDirectory;

TEST(Paths, WindowsStylePathsFindTheFilesWhateverTheirCase) {
  ScratchDirectory scratch;
  const auto base = scratch.path();
  testing::write_bytes(base / "tool_cfg" / "Default_Board_Setting" / "board.ini", "");
  // Two folders that differ only in case, to show which one a lookup picks.
  std::filesystem::create_directories(base / "Both");
  std::filesystem::create_directories(base / "both");

  const struct {
    const char* written;
    std::filesystem::path expected;
  } cases[] = {
      {"tool_cfg\\config.ini", base / "tool_cfg" / "config.ini"},
      {"TOOL_CFG\\default_board_setting\\BOARD.INI", base / "tool_cfg" / "Default_Board_Setting" / "board.ini"},
      {"tool_cfg//default_board_setting//board.ini", base / "tool_cfg" / "Default_Board_Setting" / "board.ini"},
      {".\\tool_cfg\\\\New Folder\\x.ini", base / "tool_cfg" / "New Folder" / "x.ini"},  // to be created
      {"both", base / "both"},  // an exact match beats a case-insensitive one
      {"BOTH", base / "Both"},  // the smallest of several spellings, deterministically
      {"/etc", "/etc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    // Parts that do not exist keep the spelling as written. Doubled separators and a leading "."
    // are dropped. An absolute path passes through unchanged.
    EXPECT_EQ(resolve_path(c.written, base), c.expected);
  }
}

TEST(Paths, DriveCIsRootedAtTheConfiguredFolder) {
  ScratchDirectory scratch;
  std::filesystem::create_directories(scratch / "pass");
  ::setenv("TARNBECK_DRIVE_C", scratch.path().c_str(), 1);
  EXPECT_EQ(drive_c_root(), scratch.path());
  // The trailing backslash is dropped and "PASS" matches the existing "pass". "FAIL" does not
  // exist, so it keeps its written case.
  EXPECT_EQ(resolve_path("c:\\PASS\\"), scratch / "pass");
  EXPECT_EQ(resolve_path("C:\\FAIL\\log.txt"), scratch / "FAIL" / "log.txt");
  ::unsetenv("TARNBECK_DRIVE_C");
  // With the variable unset, drive C falls back to the home folder.
  EXPECT_EQ(drive_c_root(), std::filesystem::path(std::getenv("HOME")));
}

TEST(Paths, ProgramDirectoryIsTheExecutablesFolderAndTheDefaultBase) {
  // The executable's real path is read through /proc/self/exe, which is the Linux way to find the
  // running program.
  const std::filesystem::path executable_folder = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  EXPECT_EQ(program_directory(), executable_folder);
  EXPECT_EQ(resolve_path("tool_cfg\\config.ini"), executable_folder / "tool_cfg" / "config.ini");
  ScratchDirectory scratch;  // another base is handed in
  // A base that is passed in replaces the program folder for relative paths.
  EXPECT_EQ(resolve_path("tool_cfg\\config.ini", scratch.path()), scratch / "tool_cfg" / "config.ini");
}

}  // namespace
}  // namespace platform
