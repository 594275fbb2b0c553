// Jobs on threads of their own: the dispatcher with the JobRunner, eight
// devices at once, jobs that fail and hand their numbers on.

#include "tool/console/core/job_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>

#include "tests/support/captured_messages.h"
#include "tests/tool/console/fake_console_backend.h"
#include "tool/console/core/dispatcher.h"
#include "wire/ports.h"

namespace tarnbeck {
namespace {

// Holds every job until the test releases it.
class Gate {
 public:
  // The predicate covers both spurious wakeups and a gate that was opened before a job reached
  // wait.
  void wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return open_; });
  }
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    // The notify comes after the lock is released, and notify_all frees every waiting job at once.
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

// An input with one ticked slot holding one path; each call builds a fresh copy.
DispatchInput one_ticked_slot() {
  DispatchInput input;
  input.max_file_count = 1;
  input.ticked[0] = true;
  input.paths[0] = "/kit/nand.bin";
  return input;
}

TEST(JobRunner, EightJobsAtOnceGetDistinctNumbersAndFailedOnesAreReused) {
  test_support::CapturedMessages messages;
  testing::FakeConsoleBackend slots;
  Gate gate;
  std::mutex mutex;
  std::vector<std::pair<int, std::uint32_t>> ran;  // port, number
  std::vector<std::pair<int, int>> finished;
  std::atomic<bool> odd_ports_fail{true};
  // The device opener returns 100 for any non-empty path. Every job blocks on the gate, records
  // its port and number under the mutex, and fails on odd ports while the flag is set. The third
  // callback logs each port's result.
  JobRunner runner(
      DeviceAccess{[](const std::string& path) { return path.empty() ? platform::invalid_device_handle : 100; }, {}},
      [&](PortJob& job) {
        gate.wait();
        std::lock_guard lock(mutex);
        ran.emplace_back(job.request.port, job.sequence().cid_number);
        return odd_ports_fail.load() && job.request.port % 2 == 1 ? -1 : 0;
      },
      [&](int port, int result) {
        std::lock_guard lock(mutex);
        finished.emplace_back(port, result);
      });
  Dispatcher dispatcher(slots, runner);
  for (int port = 0; port < wire::kPortCount; ++port) slots.plug(port, "dev" + std::to_string(port));
  dispatcher.tick(one_ticked_slot());
  // While the gate is closed, all eight jobs are still running.
  EXPECT_EQ(runner.running_count(), 8);
  gate.open();
  runner.wait_all();
  EXPECT_EQ(runner.running_count(), 0);
  EXPECT_EQ(finished.size(), 8u);
  std::set<std::uint32_t> numbers;
  for (auto [port, number] : ran) numbers.insert(number);
  // The dispatcher never had set_counter called, so it draws 1 to 8. They are compared as a set
  // because the threads record in any order.
  EXPECT_EQ(numbers, (std::set<std::uint32_t>{1, 2, 3, 4, 5, 6, 7, 8}));

  // The four failed numbers (ports 1, 3, 5, 7) go to the next four devices;
  // the fifth draws a new one.
  odd_ports_fail.store(false);
  for (int port = 0; port < wire::kPortCount; ++port) slots.unplug(port);
  // This tick sees every port empty, so the replugs that follow count as new devices.
  dispatcher.tick(one_ticked_slot());
  for (int port : {0, 2, 4, 6, 1}) slots.plug(port, "again" + std::to_string(port));
  dispatcher.tick(one_ticked_slot());
  runner.wait_all();
  std::vector<std::uint32_t> second;
  for (std::size_t i = 8; i < ran.size(); ++i) second.push_back(ran[i].second);
  std::sort(second.begin(), second.end());
  // Ports are started in order, so ports 1, 3, 5 and 7 held 2, 4, 6 and 8 and freed them. Four of
  // the five new devices take those numbers, and the fifth draws 9, which leaves the counter at 9.
  EXPECT_EQ(second, (std::vector<std::uint32_t>{2, 4, 6, 8, 9}));
  EXPECT_EQ(dispatcher.counter(), 9u);
  EXPECT_TRUE(messages.texts().empty());
}

TEST(JobRunner, ThePortsRecordIsNotRefilledWhileItsJobRuns) {
  test_support::CapturedMessages messages;
  testing::FakeConsoleBackend slots;
  Gate gate;
  std::string seen_path;
  std::int32_t seen_state = -1;
  // The job reads the port's path and state only after the gate opens, which is after the unplug
  // tick.
  JobRunner runner({}, [&](PortJob& job) {
    gate.wait();
    seen_path = job.request.file_path[0];
    seen_state = job.port_state->load();
    return 0;
  });
  Dispatcher dispatcher(slots, runner);
  slots.plug(0, "dev0");
  dispatcher.tick(one_ticked_slot());
  slots.unplug(0);  // pulled while the job still runs
  DispatchInput changed = one_ticked_slot();
  changed.paths[0] = "/other/nand.bin";
  dispatcher.tick(changed);
  slots.plug(0, "dev0b");
  dispatcher.tick(changed);
  // While the job runs, neither the change of path nor the replug refills the request or marks the
  // port busy.
  EXPECT_EQ(runner.request(0).file_path[0], "/kit/nand.bin");
  EXPECT_EQ(dispatcher.status()[0].busy.load(), 0);
  gate.open();
  runner.wait_all();
  EXPECT_EQ(seen_path, "/kit/nand.bin");
  EXPECT_EQ(seen_state, kPortEmpty);  // the job can tell that its device went away
  // The job has finished, so this tick refills the record with the new path and starts the
  // still-plugged device. The gate stays open, so that job runs through at once.
  dispatcher.tick(changed);
  EXPECT_EQ(runner.request(0).file_path[0], "/other/nand.bin");
  EXPECT_EQ(dispatcher.status()[0].state.load(), kPortRunning);
  runner.wait_all();
  EXPECT_EQ(seen_path, "/other/nand.bin");
}

}  // namespace
}  // namespace tarnbeck
