// The process-wide support list is reloaded by every open while other
// devices' threads check parts against it and read settings objects.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "cardsdk/base/error.h"
#include "cardsdk/flash/flash_support_list.h"
#include "cardsdk/settings/ini_file.h"
#include "tests/cardsdk/flash/flash_dir.h"

namespace plessa {
namespace {

TEST(SupportListConcurrencyTest, ChecksAndReadsWhileAnotherThreadReloads) {
  test::FlashDirectory dir;
  dir.write("FlashSupportList.ini",
            L"[HW ID]\r\n12 = A;\r\n14 = B;\r\n[A]\r\nPart Number = K9F2G08U0B;\r\n[B]\r\nCheck = 0;\r\n");
  const std::wstring path = dir.path() + L"\\FlashSupportList.ini";
  CFlashSupportList list;
  list.Load(path);
  const CIniFile shared = CIniFile::from_text(L"[S]\r\nk = 7;\r\nj = 1 2 3;\r\n[T]\r\nm = x;\r\n", L"mem");

  std::atomic<bool> stop = false;
  std::atomic<int> failures = 0;
  std::vector<std::thread> readers;
  for (int t = 0; t < 8; ++t) {
    readers.emplace_back([&, t] {
      while (!stop) {
        try {
          list.Check(12, {L"K9GAG08U0M"});  // never refused: the checks are cleared
          if (shared.read_int(L"S", L"k") != 7) ++failures;
          if (shared.read_string(t % 2 ? L"T" : L"S", t % 2 ? L"m" : L"j") != (t % 2 ? L"x" : L"1 2 3")) ++failures;
          if (list.size() != 2) ++failures;
        } catch (const CError&) {
          ++failures;
        }
      }
    });
  }
  for (int i = 0; i < 50; ++i) list.Load(path);
  stop = true;
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace plessa
