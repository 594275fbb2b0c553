// libplessa.so as the operator program sees it: exactly the eight exports
// are visible, each binds by name, and the index check holds through them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "cardsdk/api/exports.h"
#include "platform/dynamic_library.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_directory.h"

namespace {

// Reads the folder from TARNBECK_BIN_DIR when it is set, else uses a relative "bin", so the test
// finds the built library wherever the runner has staged it.
std::filesystem::path library_path() {
  const char* bin = std::getenv("TARNBECK_BIN_DIR");
  return std::filesystem::path(bin ? bin : "bin") / "libplessa.so";
}

TEST(ExportedSymbols, TheLibraryExportsExactlyTheEightFunctions) {
  test_support::ScratchDirectory scratch;
  const std::filesystem::path listing = scratch / "nm.txt";
  // Lists only the symbols the library defines in its dynamic table, and writes them to a scratch
  // file; a nonzero exit fails the test and prints what nm wrote.
  ASSERT_EQ(test_support::run_to_end({"/usr/bin/env", "nm", "-D", "--defined-only", library_path().string()}, listing),
            0)
      << test_support::read_bytes(listing);
  std::set<std::string> names;
  std::istringstream lines(test_support::read_bytes(listing));
  for (std::string line; std::getline(lines, line);) {
    // An nm line ends with the symbol name after its last space, e.g. "0000000000001234 T
    // _GetErrorCode" gives "_GetErrorCode"; a line with no space is skipped.
    const std::size_t blank = line.rfind(' ');
    if (blank != std::string::npos) names.insert(line.substr(blank + 1));
  }
  const std::set<std::string> expected(std::begin(kPlessaExportNames), std::end(kPlessaExportNames));
  // Checks the header's own list, since a name added to or dropped from it would change both sides
  // of the next comparison.
  EXPECT_EQ(expected.size(), 8u);
  EXPECT_EQ(names, expected) << test_support::read_bytes(listing);
}

TEST(ExportedSymbols, EveryExportBindsByNameAndChecksTheIndex) {
  platform::DynamicLibrary library;
  ASSERT_TRUE(library.open(library_path().string())) << library.error();
  for (const char* name : kPlessaExportNames) EXPECT_NE(library.symbol(name), nullptr) << name;
  auto* code = library.function<PlessaGetErrorCode>("_GetErrorCode");
  auto* message = library.function<PlessaGetErrorMsg>("_GetErrorMsg");
  auto* controller = library.function<PlessaGetControllerName>("_GetControllerName");
  ASSERT_NE(code, nullptr);
  ASSERT_NE(message, nullptr);
  ASSERT_NE(controller, nullptr);
  // Indices 0 through 7 are answered; 8 and -1 lie outside, so the error code is -1 and the
  // controller name is null.
  EXPECT_EQ(code(0), 0);
  EXPECT_STREQ(message(0), "NO ERROR");
  EXPECT_STREQ(controller(7), "KX880R0P");
  EXPECT_EQ(code(8), -1);
  EXPECT_EQ(code(-1), -1);
  EXPECT_EQ(controller(8), nullptr);
}

}  // namespace
