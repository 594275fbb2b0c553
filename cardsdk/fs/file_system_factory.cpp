/*
 * Maps a file system type number and a card size in sectors to a newly allocated formatter. Types
 * 0 and 1 pick FAT12/16, FAT32 or exFAT by card size, and types 2-8 name one class directly.
 */
#include "cardsdk/fs/file_system_factory.h"

#include "cardsdk/base/error.h"
#include "cardsdk/fs/exfat_file_system.h"
#include "cardsdk/fs/fat_file_system.h"

namespace plessa {
namespace {

// The largest cards of each family when the type chooses by size.
constexpr std::uint32_t kLargestFat16Card = 0x3FFFFF;
constexpr std::uint32_t kLargestFat32Card = 0x3FFFFFF;

template <class T>
std::unique_ptr<CFileSystem> make(std::uint32_t n, std::uint32_t serial, std::string_view label) {
  return std::make_unique<T>(n, serial, label);
}

}  // namespace

std::unique_ptr<CFileSystem> make_file_system(int type, std::uint32_t n, std::uint32_t serial, std::string_view label) {
  switch (type) {
    case 0:
      // Example: n = 0x400000 is just past the FAT16 limit and gets SD FAT32; n = 0x4000000 is
      // past both limits and gets SD exFAT.
      if (n <= kLargestFat16Card) return make<CFatFileSystem<SD_FAT_CHS>>(n, serial, label);
      if (n <= kLargestFat32Card) return make<CFat32FileSystem<SD_FAT32_CHS>>(n, serial, label);
      return make<CSdExFatFileSystem>(n, serial, label);
    case 1:
      if (n <= kLargestFat16Card) return make<CFatFileSystem<WND_FAT_CHS>>(n, serial, label);
      if (n <= kLargestFat32Card) return make<CFat32FileSystem<WND_FAT32_CHS>>(n, serial, label);
      // Large cards get the SD exFAT layout here too, not the desktop one.
      return make<CSdExFatFileSystem>(n, serial, label);
    case 2: return make<CFatFileSystem<WND_FAT_CHS>>(n, serial, label);
    case 3: return make<CFatFileSystem<WND_FAT32_CHS>>(n, serial, label);
    case 4: return make<CFatFileSystem<SD_FAT_CHS>>(n, serial, label);
    case 5: return make<CFat32FileSystem<SD_FAT32_CHS>>(n, serial, label);
    case 6: return make<CSdExFatFileSystem>(n, serial, label);
    case 7: return make<CWndExFatFileSystem>(n, serial, label);
    case 8: return make<CFatFileSystem<SD_CPRM_CHS>>(n, serial, label);
    // Any type other than 0-8 throws.
    default: throw CError(error_code::generic, L"Incorrect File System Type");
  }
}

}  // namespace plessa
