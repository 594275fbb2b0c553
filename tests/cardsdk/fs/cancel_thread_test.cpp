// The cancel flag set by another thread while a format runs, as an operator's
// break button would.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <future>
#include <thread>

#include "cardsdk/base/error.h"
#include "cardsdk/base/progress.h"
#include "cardsdk/fs/file_system_factory.h"
#include "tests/cardsdk/fs/memory_disk.h"

namespace plessa {
namespace {

// At its first report past `at` the format hands control to the other thread
// and waits until that thread has set the flag, so the test does not depend
// on timing.
class HandOverProgress final : public CProgress {
 public:
  HandOverProgress(int at, std::promise<void>& reached, std::future<void>& flag_set)
      : at_(at), reached_(reached), flag_set_(flag_set) {}

 protected:
  void position_changed(int position) override {
    if (position < at_ || handed_over_) return;
    handed_over_ = true;
    reached_.set_value();
    flag_set_.wait();
  }

 private:
  int at_;
  std::promise<void>& reached_;
  std::future<void>& flag_set_;
  bool handed_over_ = false;
};

TEST(FormatCancel, FlagSetByAnotherThreadStopsTheFormat) {
  const std::uint32_t sectors = 8u * 1024 * 2048;  // 8 GiB, FAT32
  const auto fs = make_file_system(0, sectors, 1, "");
  test::MemoryDisk disk(sectors);
  std::uint8_t cancel = 0;
  std::promise<void> reached, flag_set;
  std::future<void> reached_future = reached.get_future();
  std::future<void> flag_set_future = flag_set.get_future();
  HandOverProgress progress(20, reached, flag_set_future);

  std::thread breaker([&] {
    reached_future.wait();
    std::atomic_ref<std::uint8_t>(cancel).store(1);
    flag_set.set_value();
  });
  try {
    fs->format(disk, progress, &cancel);
    ADD_FAILURE() << "format ran to the end";
  } catch (const CError& e) {
    EXPECT_EQ(e.code(), 0x9000000);
    EXPECT_EQ(e.message(), L"[Error] : User break.");
  }
  breaker.join();
  EXPECT_LT(progress.position(), 90);
}

}  // namespace
}  // namespace plessa
