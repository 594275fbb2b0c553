// Eight device threads tracing at once: every line reaches the channel whole.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cardsdk/base/error_record.h"
#include "cardsdk/base/tracer.h"
#include "platform/debug_output.h"
#include "tests/support/tracer_state.h"

namespace plessa {
namespace {

TEST(TracerConcurrencyTest, LinesOfDifferentDevicesNeverMix) {
  constexpr int kThreads = 8;
  constexpr int kLines = 300;
  std::vector<std::wstring> sent;
  // The sink appends to a plain vector with no lock of its own, so the count and shape checks
  // below hold only if the tracer hands the sink one line at a time.
  platform::set_debug_sink([&sent](std::wstring_view text) { sent.emplace_back(text); });
  test_support::restore_tracer_state_at_load();
  CTracer::instance().set_enabled(true);
  // In replace mode each traced line is sent alone and plain texts are not sent, so only
  // record_error produces output here.
  CTracer::instance().set_replace(1);

  std::vector<std::thread> threads;
  std::vector<CError> records(kThreads, no_error());
  for (int device = 0; device < kThreads; ++device) {
    threads.emplace_back([device, &records] {
      for (int i = 0; i < kLines; ++i) {
        CTracer::instance().trace_text(L" plain\n");
        record_error(records[device], CError(device, L"step " + std::to_wstring(i)), device);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  platform::set_debug_sink({});
  test_support::restore_tracer_state_at_load();

  // One line per record_error call, 8 x 300 = 2400; the plain-text calls add none.
  ASSERT_EQ(sent.size(), static_cast<std::size_t>(kThreads * kLines));
  for (const std::wstring& line : sent) {
    ASSERT_EQ(line.rfind(L"SDLL : DevIdx = ", 0), 0u) << std::string(line.begin(), line.end());
    // The only newline is the last character, so no two lines were merged or split.
    ASSERT_EQ(line.find(L'\n'), line.size() - 1);
  }
  for (int device = 0; device < kThreads; ++device) {
    // Each thread writes only its own record, so it ends with its last step under the prefix.
    EXPECT_EQ(records[device].message(), L"SDLL : Kavix step " + std::to_wstring(kLines - 1));
  }
}

}  // namespace
}  // namespace plessa
