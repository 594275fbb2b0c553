// Devices worked on by their own threads at once never see each other's
// error records or texts.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "cardsdk/api/device_table.h"
#include "tests/cardsdk/api/settings_tree.h"

namespace plessa::test {
namespace {

TEST(SlotConcurrency, EachDeviceKeepsItsOwnErrorRecord) {
  SettingsTree tree;
  CDeviceTable table(tree.root(), library_open_steps());
  constexpr int kRounds = 50;
  std::vector<std::string> mismatches[CDeviceTable::kSlotCount];
  std::vector<std::thread> workers;
  for (int index = 0; index < CDeviceTable::kSlotCount; ++index) {
    workers.emplace_back([&table, &mismatches, index] {
      const std::wstring path = L"/nowhere/reader-" + std::to_wstring(index);
      const std::string expected = "SDLL : Kavix [Error] : Cannot open USB drive, /nowhere/reader-" + std::to_string(index);
      for (int round = 0; round < kRounds; ++round) {
        table.OpenDeviceHandle(index, path.c_str());
        const std::string message = table.GetErrorMsg(index);
        if (table.GetErrorCode(index) != -1 || message != expected) mismatches[index].push_back(message);
        table.CloseDeviceHandle(index);
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  for (int index = 0; index < CDeviceTable::kSlotCount; ++index) EXPECT_EQ(mismatches[index], std::vector<std::string>{}) << index;
}

}  // namespace
}  // namespace plessa::test
