// Eight jobs that open one image at once read it once and share the copy.

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include "tool/jobs/engine/image_cache.h"

namespace tarnbeck {
namespace {

// Each of the eight threads writes only its own slot of images, which is sized before any thread
// starts, so no slot moves while they run.
TEST(ImageCacheConcurrency, EightJobsOpeningOneFileAtOnceShareOneCopy) {
  std::random_device random;
  const auto dir = std::filesystem::temp_directory_path() / ("image-cache-conc-" + std::to_string(random()));
  std::filesystem::create_directories(dir);
  const auto file = dir / "vfat.bin";
  // A 3 MiB file whose bytes follow i * 7 mod 256, so a copy with a range lost or shifted fails
  // the final comparison.
  std::string bytes(3u << 20, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  std::ofstream(file, std::ios::binary) << bytes;

  std::vector<std::shared_ptr<const CachedImage>> images(8);
  std::vector<std::thread> jobs;
  for (auto& image : images) jobs.emplace_back([&image, &file] { image = cached_image(file); });
  for (auto& job : jobs) job.join();
  for (const auto& image : images) {
    ASSERT_TRUE(image);
    // Equal data pointers, not just equal bytes, show that the eight results share one buffer.
    EXPECT_EQ(image->data(), images[0]->data());
  }
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(images[0]->data()), images[0]->size()), bytes);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tarnbeck
