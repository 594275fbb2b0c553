/*
 * Tests cached_image and FileReader. Two lookups of one file, even under different spellings of
 * its path, must yield the same data pointer. A copy must outlive its holders, and a changed file
 * must get a fresh copy while old holders keep the old bytes. Paths that cannot be read must yield
 * nullptr. The reader tests cover padded reads and pieces handed out in place with their CRCs.
 * Each test runs in its own randomly named temp directory, which SetUp creates and TearDown
 * removes.
 */
#include "tool/jobs/engine/image_cache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/device_memory.h"
#include "tool/jobs/engine/file_reader.h"
#include "tool/jobs/engine/piece_crc.h"

namespace tarnbeck {
namespace {

class ImageCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    // The random suffix keeps tests that run at the same time from sharing or deleting each
    // other's files.
    dir_ = std::filesystem::temp_directory_path() / ("image-cache-test-" + std::to_string(random()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    // The error_code overload is used so that a failed cleanup cannot throw out of TearDown.
    std::filesystem::remove_all(dir_, ignored);
  }

  std::filesystem::path write(const std::string& name, const std::string& bytes) {
    const auto file = dir_ / name;
    // The trunc flag lets a test rewrite a file in place, which the changed-file test relies on.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    return file;
  }

  std::filesystem::path dir_;
};

std::string contents(const CachedImage& image) {
  // The bytes are copied out, so the comparison does not depend on how long the image stays alive.
  return {reinterpret_cast<const char*>(image.data()), static_cast<std::size_t>(image.size())};
}

TEST_F(ImageCacheTest, JobsOpeningTheSameFileShareOneCopy) {
  const auto file = write("nand.bin", std::string(70000, 'a') + "end");
  const auto first = cached_image(file);
  // The "." segment spells the same file differently, and the test still expects the same buffer
  // as the first call.
  const auto second = cached_image(dir_ / "." / "nand.bin");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->data(), second->data());
  // The "end" marker after 70000 bytes of 'a' shows that the copy runs to the last byte of the
  // file.
  EXPECT_EQ(contents(*first), std::string(70000, 'a') + "end");

}

TEST_F(ImageCacheTest, TheCopyIsKeptForTheNextDeviceWhenNobodyHoldsIt) {
  const auto file = write("minios.bin", "minios");
  // The returned shared_ptr is destroyed at the end of this statement, so only the cache can keep
  // the buffer alive; the pointer is only compared later and never read.
  const std::uint8_t* data = cached_image(file)->data();
  const auto again = cached_image(file);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->data(), data);
}

TEST_F(ImageCacheTest, AChangedFileIsReadAfreshAndRunningJobsKeepWhatTheyHad) {
  const auto file = write("loader.bin", "first version");
  const auto before = cached_image(file);
  ASSERT_TRUE(before);
  write("loader.bin", "other version");  // same size; its change time moves on
  // Make sure the times differ even on a coarse clock.
  std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::seconds(5));
  // Both files are the same size, so only the moved write time tells the cache that the file
  // changed.
  const auto after = cached_image(file);
  ASSERT_TRUE(after);
  EXPECT_EQ(contents(*after), "other version");
  // The earlier holder still sees the old text, so a refresh must not overwrite the buffer that is
  // already handed out.
  EXPECT_EQ(contents(*before), "first version");
}

TEST_F(ImageCacheTest, WhatCannotBeHeldIsLeftToTheReader) {
  // A missing file and a directory both give nullptr, while an empty file still gives an image of
  // size 0.
  EXPECT_EQ(cached_image(dir_ / "missing.bin"), nullptr);
  EXPECT_EQ(cached_image(dir_), nullptr);
  const auto empty = cached_image(write("empty.bin", ""));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->size(), 0u);
}

TEST_F(ImageCacheTest, TheReaderPadsPastTheEndOfACachedFile) {
  const auto file = write("res.bin", "0123456789");
  FileReader reader;
  ASSERT_TRUE(reader.open(file));
  EXPECT_EQ(reader.size(), 10u);
  // The 0xEE prefill shows which bytes read_padded actually wrote.
  std::vector<std::uint8_t> out(8, 0xEE);
  ASSERT_TRUE(reader.read_padded(out.data(), 6, 0));
  EXPECT_EQ(std::string(out.begin(), out.begin() + 6), "012345");
  // At position 6 only 4 bytes remain, so this read gives "6789" plus 4 bytes of the zero fill,
  // and the position stops at 10, not 14.
  ASSERT_TRUE(reader.read_padded(out.data(), 8, 0));
  EXPECT_EQ(std::string(out.begin(), out.begin() + 4), "6789");
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin() + 4, out.end()), std::vector<std::uint8_t>(4, 0));
  EXPECT_EQ(reader.position(), 10u);
  // At the end of the file the whole request is fill bytes (0xFF here), and the call still
  // succeeds.
  ASSERT_TRUE(reader.read_padded(out.data(), 3, 0xFF));
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 3), std::vector<std::uint8_t>(3, 0xFF));
  FileReader missing;
  EXPECT_FALSE(missing.open(dir_ / "missing.bin"));
}

// Pieces go out from the cached copy itself, which the link can hand to a
// device (device memory), with CRCs summed once per piece for all devices.
TEST_F(ImageCacheTest, HeldPiecesComeFromDeviceMemoryWithTheirCrcs) {
  std::string bytes(3 * 8192 + 100, '\0');
  // The i / 251 term stops the pattern from repeating with period 256, so the pieces at different
  // offsets hold different bytes.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  const auto file = write("pieces.bin", bytes);
  FileReader reader;
  ASSERT_TRUE(reader.open(file));
  const std::uint8_t* first = reader.take_in_memory(8192);
  ASSERT_NE(first, nullptr);
  // This holds either when the piece lies in shared device memory or when the platform has no
  // shared device memory at all.
  EXPECT_TRUE(platform::find_shared_device_memory(first, 8192).has_value() ||
              !platform::DeviceMemory(1).shared());
  const std::uint8_t* second = reader.take_in_memory(2 * 8192);
  // Pieces are consecutive pointers into the one cached copy, and each take advances the position
  // by its length: 8192 + 16384 = 24576.
  ASSERT_EQ(second, first + 8192);
  EXPECT_EQ(reader.position(), 3u * 8192);
  const auto as_bytes = [&](std::size_t at, std::size_t n) {
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()) + at, n);
  };
  // Asking twice checks that a repeated query for the same piece gives the same sum as computing
  // piece_crc directly.
  for (int twice = 0; twice < 2; ++twice) {
    EXPECT_EQ(reader.held_piece_crc(first, 8192), piece_crc(as_bytes(0, 8192)));
    EXPECT_EQ(reader.held_piece_crc(second, 2 * 8192), piece_crc(as_bytes(8192, 2 * 8192)));
  }
  // Fewer bytes left than asked: nothing is taken, the rest is read padded.
  EXPECT_EQ(reader.take_in_memory(101), nullptr);
  EXPECT_EQ(reader.position(), 3u * 8192);
  std::vector<std::uint8_t> rest(200);
  // 100 file bytes remain, so rest[99] is the last byte of the file and rest[100] is the first
  // byte of padding.
  ASSERT_TRUE(reader.read_padded(rest.data(), rest.size(), 0));
  EXPECT_EQ(rest[99], static_cast<std::uint8_t>(bytes[3 * 8192 + 99]));
  EXPECT_EQ(rest[100], 0);
}

}  // namespace
}  // namespace tarnbeck
