/*
 * Tests the debug channel. Text goes to a sink installed by the caller. With no sink, it goes to
 * the file named by PLESSA_DEBUG_OUTPUT, written as UTF-8. With neither, it is dropped.
 */
#include "platform/debug_output.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/scratch_directory.h"

namespace platform {
namespace {

TEST(DebugOutput, TestsCaptureTheChannel) {
  std::wstring captured;
  set_debug_sink([&](std::wstring_view text) { captured += text; });
  debug_output(L"Trace: ");
  debug_output(L"\x6D4B\n");
  // The sink is removed before checking, so later tests' output is not appended to `captured`.
  set_debug_sink({});
  EXPECT_EQ(captured, L"Trace: \x6D4B\n");
}

TEST(DebugOutput, EnvironmentSendsTheTextToAFile) {
  testing::ScratchDirectory scratch;
  const auto log = scratch / "debug.txt";
  ::setenv("PLESSA_DEBUG_OUTPUT", log.c_str(), 1);
  set_debug_sink({});  // re-reads the environment
  debug_output(L"first ");
  debug_output(L"\x6D4B\x8BD5");
  ::unsetenv("PLESSA_DEBUG_OUTPUT");
  set_debug_sink({});  // closes the file; silent again
  debug_output(L"dropped");
  // The file holds only what was written while the variable was set, with the wide characters
  // stored as UTF-8.
  EXPECT_EQ(testing::read_bytes(log), "first \xE6\xB5\x8B\xE8\xAF\x95");
}

}  // namespace
}  // namespace platform
