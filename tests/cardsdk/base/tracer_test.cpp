// The trace channel and the recorded error, observed on the debugger channel.
#include "cardsdk/base/tracer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cardsdk/base/error_record.h"
#include "platform/debug_output.h"
#include "tests/support/tracer_state.h"

namespace plessa {
namespace {

// Each test starts from the load-time tracer state with a capturing sink. TearDown detaches the
// sink before restoring that state, so neither leaks into later tests.
class TracerTest : public testing::Test {
 protected:
  void SetUp() override {
    test_support::restore_tracer_state_at_load();
    platform::set_debug_sink([this](std::wstring_view text) { sent_.emplace_back(text); });
  }
  void TearDown() override {
    platform::set_debug_sink({});
    test_support::restore_tracer_state_at_load();
  }
  // With replace 1 each line is sent alone; with 0 the lines collect in a buffer that is resent
  // whole after every trace.
  void switch_on(int replace) {
    CTracer::instance().set_enabled(true);
    CTracer::instance().set_replace(replace);
  }

  std::vector<std::wstring> sent_;
};

// Calls made before the tracer is on are dropped, not buffered, so only the later line arrives.
TEST_F(TracerTest, NothingIsSentWhileOff) {
  CTracer::instance().trace(0, L"OpenDeviceHandle");
  CTracer::instance().trace_text(L" Erase All Block\n");
  switch_on(1);
  CTracer::instance().trace(3, L"x");
  EXPECT_EQ(sent_, std::vector<std::wstring>{L"SDLL : DevIdx = 3, Msg = x\n"});
}

TEST_F(TracerTest, ReplaceModeSendsEachLineAloneAndDropsPlainTexts) {
  switch_on(1);
  CTracer::instance().trace(2, L"GetControllerType()");
  CTracer::instance().trace_text(L" Erase All Block\n");
  EXPECT_EQ(sent_.size(), 1u);  // a plain text is not sent by itself
  CTracer::instance().trace(-1, L"done...");
  EXPECT_EQ(sent_, (std::vector<std::wstring>{L"SDLL : DevIdx = 2, Msg = GetControllerType()\n",
                                              L"SDLL : DevIdx = -1, Msg = done...\n"}));
}

// The second send repeats line a and the plain text in front of line b, because append mode never
// clears the buffer.
TEST_F(TracerTest, AppendModeSendsTheGrowingBufferWithPlainTextsInFront) {
  switch_on(0);
  CTracer::instance().trace(0, L"a");
  CTracer::instance().trace_text(L" Erase All Good Block\n");
  CTracer::instance().trace(0, L"b");
  EXPECT_EQ(sent_, (std::vector<std::wstring>{
                       L"SDLL : DevIdx = 0, Msg = a\n",
                       L"SDLL : DevIdx = 0, Msg = a\n Erase All Good Block\nSDLL : DevIdx = 0, Msg = b\n"}));
}

TEST_F(TracerTest, RecordedErrorKeepsTheCodeAndPrefixesTheMessage) {
  switch_on(1);
  // A fresh record holds code 0 and the message NO ERROR.
  CError record = no_error();
  EXPECT_EQ(record.code(), 0);
  EXPECT_EQ(record.message(), L"NO ERROR");
  // record_error copies the code, prefixes the message and traces the prefixed message under the
  // given device index.
  record_error(record, CError(0x9000000, L"[Error] : User break."), 5);
  EXPECT_EQ(record.code(), 0x9000000);
  EXPECT_EQ(record.message(), L"SDLL : Kavix [Error] : User break.");
  EXPECT_EQ(sent_, std::vector<std::wstring>{L"SDLL : DevIdx = 5, Msg = SDLL : Kavix [Error] : User break.\n"});
}

}  // namespace
}  // namespace plessa
