#pragma once
// The device table behind the exports: eight slots, one per device index
// (0-7), and the configuration root, both made once when the library is
// loaded and kept until it is unloaded. The exported functions are the
// member functions below; each checks the index (outside 0-7 nothing
// happens, the error code reads -1 and the texts are null or a fixed
// message), and no failure leaves them as an exception.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "cardsdk/api/card_open_steps.h"
#include "cardsdk/api/card_slot.h"

namespace plessa {

class CDeviceTable {
 public:
  static constexpr int kSlotCount = 8;
  // What _GetErrorCode answers for an index outside the table.
  static constexpr int kInvalidIndexCode = -1;
  static constexpr const char* kInvalidIndexMessage = "SDLL : Kavix [Error] : Invalid device index.";

  // `steps` must outlive the table.
  CDeviceTable(std::wstring config_root, CardOpenSteps& steps);
  CDeviceTable(const CDeviceTable&) = delete;
  CDeviceTable& operator=(const CDeviceTable&) = delete;

  const std::wstring& config_root() const noexcept { return root_; }
  // The slot of an index, or null outside 0-7.
  CCardInfo* slot(int device_index) noexcept;

  void OpenDeviceHandle(int device_index, const wchar_t* path) noexcept;
  void CloseDeviceHandle(int device_index) noexcept;
  void GetCardInfo(int device_index) noexcept;
  void DoOpenCard(int device_index, std::uint8_t* break_flag) noexcept;
  const char* GetFlashId(int device_index) noexcept;
  const char* GetControllerName(int device_index) noexcept;
  int GetErrorCode(int device_index) noexcept;
  const char* GetErrorMsg(int device_index) noexcept;

 private:
  std::wstring root_;
  CardOpenSteps& steps_;
  std::array<std::unique_ptr<CCardInfo>, kSlotCount> slots_;
};

// The library's own table: the root from default_config_root() and the
// library's open steps, made on first use and destroyed at unload.
CDeviceTable& library_device_table();

}  // namespace plessa
