/*
 * Tests file_version, which gives a stamp with a regular file's size and an identity for the file
 * itself. Stamps compare equal only while the file is unchanged. A missing path or a folder gives
 * none.
 */
#include "platform/file_version.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "tests/support/scratch_directory.h"

namespace platform {
namespace {

using testing::ScratchDirectory;
using testing::write_bytes;

TEST(FileVersion, ChangesWithTheContentsAndOnlyThen) {
  ScratchDirectory scratch;
  const auto file = scratch / "nand.bin";
  write_bytes(file, "first");
  const auto first = file_version(file);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size, 5u);
  EXPECT_EQ(file_version(file), first);  // reading it changes nothing

  write_bytes(file, "other");  // same size
  // The content keeps its size of 5 bytes, so the modification time is pushed 3 seconds ahead to
  // make the edit visible.
  std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::seconds(3));
  const auto second = file_version(file);
  ASSERT_TRUE(second);
  EXPECT_NE(second, first);
  // Editing the contents keeps the same file identity.
  EXPECT_EQ(second->file, first->file);

  // Put back its old modification time: the change time still tells.
  write_bytes(file, "third");
  const auto before = std::filesystem::last_write_time(file);
  std::filesystem::last_write_time(file, before);
  EXPECT_NE(file_version(file), second);

  write_bytes(scratch / "copy.bin", "third");
  // A second file with equal contents still has its own identity.
  EXPECT_NE(file_version(scratch / "copy.bin")->file, file_version(file)->file);
}

TEST(FileVersion, NothingForWhatIsNotARegularFile) {
  ScratchDirectory scratch;
  EXPECT_FALSE(file_version(scratch / "missing.bin"));
  // A folder is not a regular file, so it gets no version.
  EXPECT_FALSE(file_version(scratch.path()));
}

}  // namespace
}  // namespace platform
