// Dispatch rules of timer 0, with the job records held in a plain table: which
// devices are taken up, in which order, with which sequence numbers.

#include "tool/console/core/dispatcher.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/captured_messages.h"
#include "tests/tool/console/fake_console_backend.h"
#include "wire/ports.h"

namespace tarnbeck {
namespace {

// Stands in for the job side with plain per-port arrays. The dispatcher writes requests and
// sequence fields into them, and the tests read them back, along with the start order and the
// number each start saw.
class TableJobs final : public JobPorts {
 public:
  std::array<JobRequest, wire::kPortCount> setups{};
  std::array<SequenceFields, wire::kPortCount> seq{};
  std::array<bool, wire::kPortCount> running{};
  std::vector<int> started;  // ports in start order
  std::vector<std::uint32_t> numbers;
  std::vector<std::string> opened;
  bool open_ok = true;
  bool start_ok = true;

  // The request is stored for inspection only; nothing here checks whether the port has a device.
  void prepare(int port, const JobRequest& s) override { setups[static_cast<std::size_t>(port)] = s; }
  // Every path the dispatcher opens is logged, whatever the port, and the result is open_ok.
  bool open_device(int, const std::string& path) override {
    opened.push_back(path);
    return open_ok;
  }
  SequenceFields sequence(int port) const override { return seq[static_cast<std::size_t>(port)]; }
  void set_sequence(int port, SequenceFields f) override { seq[static_cast<std::size_t>(port)] = f; }
  // A refused start records nothing. Otherwise the recorded number is the cid_number the
  // dispatcher put in the port's sequence fields before it called start_job.
  bool start_job(int port) override {
    if (!start_ok) return false;
    started.push_back(port);
    numbers.push_back(seq[static_cast<std::size_t>(port)].cid_number);
    return true;
  }
  bool job_running(int port) const override { return running[static_cast<std::size_t>(port)]; }

  // What the job does when it ends: a success uses the number up, a failure frees it.
  void finish(int port, bool ok) {
    auto& s = seq[static_cast<std::size_t>(port)];
    // A success resets the fields to their default. A failure leaves {2, number}, which marks the
    // number as free for the dispatcher to hand to the next device.
    s = ok ? SequenceFields{} : SequenceFields{2, s.cid_number};
  }
};

// Each test gets a dispatcher wired to the fake slots and TableJobs, and message_box texts are
// collected by CapturedMessages.
class DispatcherTest : public ::testing::Test {
 protected:
  testing::FakeConsoleBackend slots;
  TableJobs jobs;
  Dispatcher dispatcher{slots, jobs};
  test_support::CapturedMessages messages;
  DispatchInput input;

  void SetUp() override {
    input.max_file_count = 3;
    input.ticked = {true, false, false};
    // The entries at /old lie beyond max_file_count, so a refilled record must clear them;
    // RunningRecordsAreLeftAloneAndHighSlotsAreCleared checks this.
    input.paths = {"/f/nand.bin", "/f/loader.bin", "/f/def_boot.bin", "/old/x", "/old/y", "", "", ""};
    // Counter 10 means the first device draws number 11.
    dispatcher.set_counter(10);
  }
  // Both helpers read the dispatcher's atomic per-port status, the same one the jobs would see.
  int state(int port) const { return dispatcher.status()[static_cast<std::size_t>(port)].state.load(); }
  int busy(int port) const { return dispatcher.status()[static_cast<std::size_t>(port)].busy.load(); }
};

TEST_F(DispatcherTest, NothingHappensWithoutATickedSlot) {
  input.ticked = {false, false, false, true};  // slot 3 is beyond max_file_count
  slots.plug(0, "dev0");
  dispatcher.tick(input);
  // With no usable ticked slot, the dispatcher does not even ask the backend to refresh its slots.
  EXPECT_EQ(slots.updates, 0);
  EXPECT_TRUE(jobs.started.empty());
  EXPECT_EQ(state(0), kPortEmpty);
}

TEST_F(DispatcherTest, TwoDevicesInOneTickStartInPortOrderWithConsecutiveNumbers) {
  // The plug order is 5 and then 2, but the dispatcher scans ports in ascending order, so it
  // starts 2 and then 5 and draws 11 and 12 from the counter at 10.
  slots.plug(5, "dev5");
  slots.plug(2, "dev2");
  dispatcher.tick(input);
  EXPECT_EQ(jobs.started, (std::vector<int>{2, 5}));
  EXPECT_EQ(jobs.numbers, (std::vector<std::uint32_t>{11, 12}));
  EXPECT_EQ(jobs.opened, (std::vector<std::string>{"dev2", "dev5"}));
  EXPECT_EQ(dispatcher.counter(), 12u);
  for (int port : {2, 5}) {
    EXPECT_EQ(state(port), kPortRunning);
    EXPECT_EQ(busy(port), 1);
  }
  // The fields are set to {1, number} before the start, which is why start_job sees the number.
  EXPECT_EQ(jobs.seq[2], (SequenceFields{1, 11}));
}

// A device that stays plugged after a successful job is skipped on later ticks. Only an unplug
// tick followed by a replug restarts the port, and the replug draws 12 because the success used up
// 11.
TEST_F(DispatcherTest, ADeviceThatStaysIsNotRunAgainButAReplugIs) {
  slots.plug(1, "dev1");
  dispatcher.tick(input);
  jobs.finish(1, true);
  dispatcher.tick(input);
  dispatcher.tick(input);
  EXPECT_EQ(jobs.started.size(), 1u);

  slots.unplug(1);
  dispatcher.tick(input);
  EXPECT_EQ(state(1), kPortEmpty);
  EXPECT_EQ(busy(1), 0);
  slots.plug(1, "dev1");
  dispatcher.tick(input);
  EXPECT_EQ(jobs.started, (std::vector<int>{1, 1}));
  EXPECT_EQ(jobs.numbers, (std::vector<std::uint32_t>{11, 12}));
}

// Port 3's failure leaves {2, 11}. The next device, on port 0, takes 11 without advancing the
// counter, and port 3's record goes back to default. A later device on port 7 then draws 12.
TEST_F(DispatcherTest, AFailedJobsNumberGoesToTheNextDeviceOnAnyPort) {
  slots.plug(3, "dev3");
  dispatcher.tick(input);
  jobs.finish(3, false);
  slots.plug(0, "dev0");
  dispatcher.tick(input);
  EXPECT_EQ(jobs.numbers, (std::vector<std::uint32_t>{11, 11}));
  EXPECT_EQ(dispatcher.counter(), 11u);
  EXPECT_EQ(jobs.seq[3], SequenceFields{});
  EXPECT_EQ(jobs.seq[0], (SequenceFields{1, 11}));
  slots.plug(7, "dev7");
  dispatcher.tick(input);
  EXPECT_EQ(jobs.numbers.back(), 12u);
}

TEST_F(DispatcherTest, ANumberStillInUseOnThePortIsReportedAndKept) {
  // Port 4 already holds an unfinished number 99 before any job. The dispatcher reports this,
  // keeps the fields and still starts the job, and draws nothing from the counter.
  jobs.seq[4] = {1, 99};
  slots.plug(4, "dev4");
  dispatcher.tick(input);
  EXPECT_EQ(messages.texts(), (std::vector<std::string>{"USB TOOL HAVE ERROR AT CID WRITE"}));
  EXPECT_EQ(jobs.seq[4], (SequenceFields{1, 99}));
  EXPECT_EQ(jobs.started, (std::vector<int>{4}));
  EXPECT_EQ(dispatcher.counter(), 10u);
}

TEST_F(DispatcherTest, FailedOpeningOrThreadStartLeavesThePortBusy) {
  struct Case {
    bool open_ok, start_ok;
    const char* message;
    std::uint32_t counter_after;
  };
  // Each case uses fresh objects. A failed open draws no number, so the counter stays at 10; a
  // failed start happens after the draw, so it ends at 11. The second tick neither retries the
  // open nor repeats the message.
  for (const Case& c : {Case{false, true, "Port 1 Boot Failed!", 10}, Case{true, false, "Can't Create ThreadFunc0!!", 11}}) {
    SCOPED_TRACE(c.message);
    testing::FakeConsoleBackend s;
    TableJobs j;
    j.open_ok = c.open_ok;
    j.start_ok = c.start_ok;
    Dispatcher d{s, j};
    d.set_counter(10);
    test_support::CapturedMessages m;
    s.plug(6, "dev6");
    d.tick(input);
    d.tick(input);
    EXPECT_EQ(m.texts(), (std::vector<std::string>{c.message}));
    EXPECT_EQ(d.status()[6].state.load(), kPortFailed);
    EXPECT_EQ(d.status()[6].busy.load(), 1);
    EXPECT_EQ(d.counter(), c.counter_after);
    EXPECT_EQ(j.opened.size(), 1u);
  }
}

// Port 0 is running, so its request keeps the old path even though paths[0] changes. Idle port 1
// has no device, yet it is refilled on every tick: ticked slots 0 and 1 are enabled and slot 3 is
// cleared.
TEST_F(DispatcherTest, RunningRecordsAreLeftAloneAndHighSlotsAreCleared) {
  slots.plug(0, "dev0");
  dispatcher.tick(input);
  input.paths[0] = "/g/nand.bin";
  input.ticked[1] = true;
  dispatcher.tick(input);
  EXPECT_EQ(jobs.setups[0].file_path[0], "/f/nand.bin");  // port 0 runs: untouched
  EXPECT_EQ(jobs.setups[0].file_enabled[1], 0);
  const JobRequest& idle = jobs.setups[1];
  EXPECT_EQ(idle.file_path[0], "/g/nand.bin");
  EXPECT_EQ(idle.file_enabled, (std::array<std::int32_t, 8>{1, 1, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(idle.file_path[3], "");  // beyond max_file_count: cleared
  EXPECT_EQ(idle.port, 1);
}

// Pulling a device while its job runs keeps the port waiting. A replug neither starts a job nor
// sets busy. Once job_running turns false, the next tick starts the job with the failed number 11.
TEST_F(DispatcherTest, APortWhoseEarlierJobStillRunsWaits) {
  slots.plug(2, "dev2");
  dispatcher.tick(input);
  jobs.running[2] = true;  // the device is pulled while its job still writes
  slots.unplug(2);
  dispatcher.tick(input);
  slots.plug(2, "dev2b");
  dispatcher.tick(input);
  EXPECT_EQ(jobs.started.size(), 1u);
  EXPECT_EQ(busy(2), 0);
  jobs.running[2] = false;
  jobs.finish(2, false);
  dispatcher.tick(input);
  EXPECT_EQ(jobs.started.size(), 2u);
  EXPECT_EQ(jobs.numbers.back(), 11u);
}

// clear_states resets only the state; busy stays at 1, so the device that is still plugged is not
// taken up again.
TEST_F(DispatcherTest, ModeButtonClearsStatesButNotBusy) {
  slots.plug(0, "dev0");
  dispatcher.tick(input);
  dispatcher.clear_states();
  EXPECT_EQ(state(0), kPortEmpty);
  EXPECT_EQ(busy(0), 1);
  dispatcher.tick(input);
  EXPECT_EQ(jobs.started.size(), 1u);
}

}  // namespace
}  // namespace tarnbeck
