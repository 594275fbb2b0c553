#include "tool/jobs/engine/image_cache.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "platform/file_version.h"
#include "tool/jobs/engine/piece_crc.h"

namespace tarnbeck {
namespace {

using platform::FileVersion;

bool same_file(const FileVersion& a, const FileVersion& b) { return a.volume == b.volume && a.file == b.file; }

// Reads `version` of `file` into fresh memory; null when that fails or the
// file is no longer that version afterwards.
std::shared_ptr<const CachedImage> load(const std::filesystem::path& file, const FileVersion& version) {
  auto bytes = std::make_unique<platform::DeviceMemory>(static_cast<std::size_t>(version.size));
  if (!bytes->fill_from_file(file)) return nullptr;
  // A file that changed while it was read (grew, shrank or was rewritten)
  // is not this version any more.
  if (platform::file_version(file) != version) return nullptr;
  return std::make_shared<CachedImage>(std::move(bytes));
}

struct Slot {
  std::string path;
  std::mutex mutex;  // held while the file is read, so other jobs wait for it
  std::shared_ptr<const CachedImage> image;
  std::atomic<std::uint64_t> last_opened{0};
};

class ImageCache {
 public:
  static ImageCache& instance() {
    static ImageCache cache;
    return cache;
  }

  // The slot of this version of the file; older versions of the same file
  // are dropped (jobs that hold their contents keep them).
  std::shared_ptr<Slot> slot(const FileVersion& version, const std::string& path) {
    std::lock_guard lock(mutex_);
    for (auto it = slots_.begin(); it != slots_.end();) {
      const bool older = it->first != version && (same_file(it->first, version) || it->second->path == path);
      it = older ? slots_.erase(it) : std::next(it);
    }
    auto& found = slots_[version];
    if (!found) {
      found = std::make_shared<Slot>();
      found->path = path;
    }
    return found;
  }

  void opened(Slot& slot) { slot.last_opened = ++clock_; }

  // Lets go of the least recently opened copies until the rest fit the budget,
  // and forgets slots that hold nothing and that nobody uses.
  void trim() {
    std::lock_guard lock(mutex_);
    for (auto it = slots_.begin(); it != slots_.end();) {
      bool unused = false;
      if (std::unique_lock slot_lock(it->second->mutex, std::try_to_lock); slot_lock.owns_lock())
        unused = !it->second->image && it->second.use_count() == 1;
      it = unused ? slots_.erase(it) : std::next(it);
    }
    for (;;) {
      std::uint64_t total = 0;
      Slot* oldest = nullptr;
      for (const auto& [version, slot] : slots_) {
        const std::unique_lock slot_lock(slot->mutex, std::try_to_lock);
        if (!slot_lock.owns_lock() || !slot->image) continue;  // being read: not counted yet
        total += slot->image->size();
        if (!oldest || slot->last_opened < oldest->last_opened) oldest = slot.get();
      }
      if (total <= kImageCacheBudget || !oldest) return;
      const std::lock_guard slot_lock(oldest->mutex);
      oldest->image.reset();
    }
  }

 private:
  std::mutex mutex_;
  std::atomic<std::uint64_t> clock_{0};
  std::map<FileVersion, std::shared_ptr<Slot>> slots_;
};

}  // namespace

CachedImage::CachedImage(std::unique_ptr<platform::DeviceMemory> bytes) : bytes_(std::move(bytes)) {}

std::uint32_t CachedImage::piece_crc_at(std::uint64_t offset, std::uint32_t length) const {
  const std::pair key{offset, length};
  {
    const std::lock_guard lock(crc_mutex_);
    if (const auto it = piece_crcs_.find(key); it != piece_crcs_.end()) return it->second;
  }
  // Summed outside the lock: jobs at the same piece at once may both sum it,
  // and get the same value.
  const std::uint32_t crc = piece_crc({data() + offset, length});
  const std::lock_guard lock(crc_mutex_);
  piece_crcs_.emplace(key, crc);
  return crc;
}

std::shared_ptr<const CachedImage> cached_image(const std::filesystem::path& file) {
  const auto version = platform::file_version(file);
  if (!version || version->size > kImageCacheBudget) return nullptr;
  ImageCache& cache = ImageCache::instance();
  const std::shared_ptr<Slot> slot = cache.slot(*version, file.lexically_normal().string());
  std::shared_ptr<const CachedImage> image;
  {
    const std::lock_guard lock(slot->mutex);
    if (!slot->image) slot->image = load(file, *version);
    image = slot->image;
    cache.opened(*slot);
  }
  cache.trim();
  return image;
}

}  // namespace tarnbeck
