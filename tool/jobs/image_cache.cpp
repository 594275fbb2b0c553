#include "tool/jobs/image_cache.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

namespace tarnbeck {
namespace {

// What identifies one version of a file's contents.
struct FileVersion {
  dev_t device;
  ino_t inode;
  off_t size;
  std::int64_t modified_ns;
  std::int64_t changed_ns;

  auto tied() const { return std::tie(device, inode, size, modified_ns, changed_ns); }
  bool operator<(const FileVersion& other) const { return tied() < other.tied(); }
  bool operator==(const FileVersion& other) const { return tied() == other.tied(); }
  bool same_file(const FileVersion& other) const { return device == other.device && inode == other.inode; }
};

std::int64_t nanoseconds(const timespec& t) { return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; }

FileVersion version_of(const struct stat& info) {
  return {info.st_dev, info.st_ino, info.st_size, nanoseconds(info.st_mtim), nanoseconds(info.st_ctim)};
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

bool read_fully(int fd, std::uint8_t* out, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::read(fd, out, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Reads the open file of `version` into fresh memory; null when that fails
// or the file is no longer that version afterwards.
std::shared_ptr<const CachedImage> load(int fd, const FileVersion& version) {
  const auto size = static_cast<std::size_t>(version.size);
  const std::size_t mapped = size == 0 ? 1 : size;
  void* memory = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (memory == MAP_FAILED) return nullptr;
  auto image = std::make_shared<CachedImage>(static_cast<std::uint8_t*>(memory), size, mapped);
  ::madvise(memory, mapped, MADV_SEQUENTIAL);
  struct stat after {};
  if (!read_fully(fd, static_cast<std::uint8_t*>(memory), size) || ::fstat(fd, &after) != 0 ||
      !(version_of(after) == version))
    return nullptr;
  return image;
}

struct Slot {
  std::string path;
  std::mutex mutex;  // held while the file is read, so other jobs wait for it
  std::shared_ptr<const CachedImage> image;
  std::uint64_t last_opened = 0;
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
      const bool older = !(it->first == version) && (it->first.same_file(version) || it->second->path == path);
      it = older ? slots_.erase(it) : std::next(it);
    }
    auto& found = slots_[version];
    if (!found) {
      found = std::make_shared<Slot>();
      found->path = path;
    }
    return found;
  }

  // Called with the slot's lock held after it was opened.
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

CachedImage::CachedImage(std::uint8_t* data, std::size_t size, std::size_t mapped)
    : data_(data), size_(size), mapped_(mapped) {}

CachedImage::~CachedImage() { ::munmap(data_, mapped_); }

std::shared_ptr<const CachedImage> cached_image(const std::filesystem::path& file) {
  const Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
      static_cast<std::uint64_t>(info.st_size) > kImageCacheBudget)
    return nullptr;
  const FileVersion version = version_of(info);
  ImageCache& cache = ImageCache::instance();
  const std::shared_ptr<Slot> slot = cache.slot(version, file.lexically_normal().string());
  std::shared_ptr<const CachedImage> image;
  {
    const std::lock_guard lock(slot->mutex);
    if (!slot->image) slot->image = load(fd.get(), version);
    image = slot->image;
    cache.opened(*slot);
  }
  cache.trim();
  return image;
}

}  // namespace tarnbeck
