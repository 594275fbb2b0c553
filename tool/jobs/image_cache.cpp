#include "tool/jobs/image_cache.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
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
  // Whole 2 MiB pages, so the copy can sit in huge pages: the jobs walk it
  // from end to end, once per device.
  constexpr std::size_t kHugePage = 2u << 20;
  const std::size_t mapped = size == 0 ? kHugePage : (size + kHugePage - 1) / kHugePage * kHugePage;
  void* memory = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return nullptr;
  ::madvise(memory, mapped, MADV_HUGEPAGE);
  auto image = std::make_shared<CachedImage>(static_cast<std::uint8_t*>(memory), size, mapped);
  struct stat after {};
  if (!read_fully(fd, static_cast<std::uint8_t*>(memory), size) || ::fstat(fd, &after) != 0 ||
      !(version_of(after) == version))
    return nullptr;
  return image;
}

struct Slot {
  std::mutex mutex;  // held while the file is read, so other jobs wait for it
  std::weak_ptr<const CachedImage> image;
};

class ImageCache {
 public:
  static ImageCache& instance() {
    static ImageCache cache;
    return cache;
  }

  std::shared_ptr<Slot> slot(const FileVersion& version) {
    std::lock_guard lock(mutex_);
    // Versions nobody holds any more are forgotten.
    for (auto it = slots_.begin(); it != slots_.end();) {
      it = it->second->image.expired() && !(it->first == version) && it->second.use_count() == 1 ? slots_.erase(it)
                                                                                                   : std::next(it);
    }
    auto& found = slots_[version];
    if (!found) found = std::make_shared<Slot>();
    return found;
  }

 private:
  std::mutex mutex_;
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
      static_cast<std::uint64_t>(info.st_size) > kLargestCachedImage)
    return nullptr;
  const FileVersion version = version_of(info);
  const std::shared_ptr<Slot> slot = ImageCache::instance().slot(version);
  std::lock_guard lock(slot->mutex);
  if (auto image = slot->image.lock()) return image;
  auto image = load(fd.get(), version);
  slot->image = image;
  return image;
}

}  // namespace tarnbeck
