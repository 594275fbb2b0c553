// Devices worked on by their own threads at once never see each other's
// error records or texts.

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cardsdk/api/device_table.h"
#include "sim/in_process.h"
#include "sim/kavix_card.h"
#include "sim/soc_device.h"
#include "tests/cardsdk/api/settings_tree.h"

namespace plessa::test {
namespace {

// Each slot opens a path that does not exist, so its error text names its own path; a text naming
// another slot's path shows error records crossing between threads.
TEST(SlotConcurrency, EachDeviceKeepsItsOwnErrorRecord) {
  SettingsTree tree;
  CDeviceTable table(tree.root(), library_open_steps());
  constexpr int kRounds = 50;
  // There is one list per slot, and only that slot's thread writes it, so the lists need no lock;
  // they are read only after every worker has joined.
  std::vector<std::string> mismatches[CDeviceTable::kSlotCount];
  std::vector<std::thread> workers;
  for (int index = 0; index < CDeviceTable::kSlotCount; ++index) {
    // The table and the lists are captured by reference and outlive the threads because all of
    // them are joined below; the index is captured by value.
    workers.emplace_back([&table, &mismatches, index] {
      const std::wstring path = L"/nowhere/reader-" + std::to_wstring(index);
      const std::string expected = "SDLL : Kavix [Error] : Cannot open USB drive, /nowhere/reader-" + std::to_string(index);
      // Fifty rounds of open, read and close on every slot give the threads many chances to
      // interleave.
      for (int round = 0; round < kRounds; ++round) {
        table.OpenDeviceHandle(index, path.c_str());
        const std::string message = table.GetErrorMsg(index);
        // Both the code and the text must match; a wrong message is kept so the failure report
        // shows what leaked in.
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

namespace plessa::test {
namespace {

// Four cards identified at once: every open reloads the process-wide flash
// support list while the other devices check their parts against it.
TEST(SlotConcurrency, CardsIdentifiedAtOnceEachGetTheirOwnAnswer) {
  SettingsTree tree;
  CDeviceTable table(tree.root(), library_open_steps());
  constexpr int kDevices = 4;
  // The two parts alternate, so a device that got a neighbour's answer would report a different
  // flash ID from the one expected for its index.
  const char* parts[kDevices] = {"K9F2G08U0B", "K9GAG08U0M", "K9F2G08U0B", "K9GAG08U0M"};
  const char* flash_ids[kDevices] = {"ec da 10 95 44 ff", "ec d5 14 b6 74 ff", "ec da 10 95 44 ff",
                                     "ec d5 14 b6 74 ff"};
  std::vector<std::shared_ptr<qvsim::KavixCard>> cards;
  std::vector<std::unique_ptr<qvsim::InProcessDevice>> devices;
  std::vector<std::wstring> paths;
  for (int index = 0; index < kDevices; ++index) {
    qvsim::KavixSpec spec;
    spec.chips[0] = *qvsim::find_nand_part(parts[index]);
    cards.push_back(std::make_shared<qvsim::KavixCard>(spec));
    // Each SoC gets its own port name and each link its own "kavix<index>" suffix, so all four
    // devices are reached by different paths.
    auto soc = std::make_shared<qvsim::SocDevice>(qvsim::Chip::qv6210, "port" + std::to_string(index));
    soc->start_in_stage_two(std::array<std::uint8_t, 92>{});
    soc->attach_card(cards.back());
    const std::string link = "\\\\?\\USB#Vid_1234&Pid_5678#kavix" + std::to_string(index) +
                             "#{198b2804-759e-4e55-afd9-9184d66f816a}";
    devices.push_back(std::make_unique<qvsim::InProcessDevice>(link, soc));
    paths.push_back(L"SPEC::\\\\.\\usb#vid_1234&pid_5678#kavix" + std::to_wstring(index) +
                    L"#{198b2804-759e-4e55-afd9-9184d66f816a}");
  }
  std::vector<std::string> results(kDevices);
  std::vector<std::thread> workers;
  for (int index = 0; index < kDevices; ++index) {
    // Each thread writes only its own results entry, so the shared vector is safe to fill without
    // a lock.
    workers.emplace_back([&, index] {
      table.OpenDeviceHandle(index, paths[static_cast<std::size_t>(index)].c_str());
      table.GetCardInfo(index);
      const char* flash_id = table.GetFlashId(index);
      // Code, text and flash ID go into one string, so a single check shows all three when it
      // fails; a null flash ID is written as "(none)".
      results[static_cast<std::size_t>(index)] = std::to_string(table.GetErrorCode(index)) + " " +
                                                 table.GetErrorMsg(index) + " " +
                                                 (flash_id != nullptr ? flash_id : "(none)");
      table.CloseDeviceHandle(index);
    });
  }
  for (std::thread& worker : workers) worker.join();
  for (int index = 0; index < kDevices; ++index) {
    const std::string& result = results[static_cast<std::size_t>(index)];
    // rfind from position 0 is a starts-with test: the code must be 0 and the text "NO ERROR".
    EXPECT_EQ(result.rfind("0 NO ERROR ", 0), 0u) << result;
    EXPECT_NE(result.find(std::string("Flash ID = 0 - ") + flash_ids[index]), std::string::npos) << result;
    // The simulated card must not have refused any command sent to it by its thread.
    EXPECT_EQ(cards[static_cast<std::size_t>(index)]->protocol_problems(), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace plessa::test
