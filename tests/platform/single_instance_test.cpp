/*
 * Checks the named single-instance lock. Its lock file lives in XDG_RUNTIME_DIR/tarnbeck, under a
 * name cleaned so it can't leave that folder. While one holder keeps a name, another holder of
 * that name is refused, whether it is in the same process or in another. Releasing the lock, or
 * the holder process dying, frees the name again.
 */
#include "platform/single_instance.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/support/scratch_directory.h"

namespace platform {
namespace {

class SingleInstance : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("XDG_RUNTIME_DIR", scratch_.path().c_str(), 1); }
  void TearDown() override { ::unsetenv("XDG_RUNTIME_DIR"); }
  testing::ScratchDirectory scratch_;
};

TEST_F(SingleInstance, LockFileLivesInTheRuntimeFolder) {
  EXPECT_EQ(SingleInstanceLock::lock_file_for("qv USB download tool"),
            scratch_ / "tarnbeck" / "qv USB download tool.lock");
  // Slashes come out as underscores and the name gains a leading underscore, so "../a/b" can't
  // climb out of the tarnbeck folder.
  EXPECT_EQ(SingleInstanceLock::lock_file_for("../a/b"), scratch_ / "tarnbeck" / "_.._a_b.lock");
}

TEST_F(SingleInstance, SecondHolderIsRefusedUntilTheFirstReleases) {
  SingleInstanceLock first("qv USB download tool");
  ASSERT_TRUE(first.acquired());
  EXPECT_FALSE(SingleInstanceLock("qv USB download tool").acquired());
  EXPECT_TRUE(SingleInstanceLock("another tool").acquired());
  first.release();
  EXPECT_TRUE(SingleInstanceLock("qv USB download tool").acquired());
}

TEST_F(SingleInstance, HolderThatDiesReleasesTheLock) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    SingleInstanceLock lock("qv USB download tool");
    const char answer = lock.acquired() ? 'y' : 'n';
    [[maybe_unused]] ssize_t n = ::write(ready[1], &answer, 1);
    ::pause();  // holds the lock until killed
    ::_exit(0);
  }
  ::close(ready[1]);
  char answer = 0;
  ASSERT_EQ(::read(ready[0], &answer, 1), 1);
  ::close(ready[0]);
  EXPECT_EQ(answer, 'y');
  // While the child lives, this process is refused: the lock holds across processes.
  EXPECT_FALSE(SingleInstanceLock("qv USB download tool").acquired());

  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(SingleInstanceLock("qv USB download tool").acquired());
}

}  // namespace
}  // namespace platform
