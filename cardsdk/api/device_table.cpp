/*
 * Routes each exported call to the slot of its device index and runs the slot operation under the
 * export guard, so every failure lands in that slot's error record. The calls that return text
 * convert it into the slot's storage for that export and hand back a pointer into it, or null when
 * the work fails. The library's single table comes from library_device_table with the library's
 * open steps.
 */
#include "cardsdk/api/device_table.h"

#include "cardsdk/api/config_root.h"
#include "cardsdk/api/device_operations.h"
#include "cardsdk/api/export_guard.h"

namespace plessa {

namespace {

constexpr std::size_t kFlashIdIndent = 8;

}  // namespace

CDeviceTable::CDeviceTable(std::wstring config_root, CardOpenSteps& steps) : root_(std::move(config_root)), steps_(steps) {
  // Every slot exists from construction on, so slot() returns null only for an index outside 0-7.
  for (auto& slot : slots_) slot = std::make_unique<CCardInfo>();
}

CCardInfo* CDeviceTable::slot(int device_index) noexcept {
  if (device_index < 0 || device_index >= kSlotCount) return nullptr;
  return slots_[static_cast<std::size_t>(device_index)].get();
}

void CDeviceTable::OpenDeviceHandle(int device_index, const wchar_t* path) noexcept {
  CCardInfo* card = slot(device_index);
  if (card == nullptr) return;
  // A missing path opens nothing: the back end reports it like any other.
  run_guarded(*card, [&] { open_device(*card, device_index, path != nullptr ? path : L"", root_); });
}

void CDeviceTable::CloseDeviceHandle(int device_index) noexcept {
  // No guard is needed here: close_device is noexcept and records nothing.
  if (CCardInfo* card = slot(device_index)) close_device(*card);
}

void CDeviceTable::GetCardInfo(int device_index) noexcept {
  CCardInfo* card = slot(device_index);
  if (card == nullptr) return;
  run_guarded(*card, [&] { get_card_info(*card, root_); });
}

void CDeviceTable::DoOpenCard(int device_index, std::uint8_t* break_flag) noexcept {
  CCardInfo* card = slot(device_index);
  if (card == nullptr) return;
  run_guarded(*card, [&] { open_card(*card, steps_, break_flag); });
}

const char* CDeviceTable::GetFlashId(int device_index) noexcept {
  CCardInfo* card = slot(device_index);
  if (card == nullptr) return nullptr;
  // The pointer stays null if FlashIdText or the conversion throws; the failure then sits in the
  // slot's error record.
  const char* text = nullptr;
  run_guarded(*card, [&] { text = card->texts().keep(ReturnedText::flash_id, card->FlashIdText(kFlashIdIndent)); });
  return text;
}

const char* CDeviceTable::GetControllerName(int device_index) noexcept {
  CCardInfo* card = slot(device_index);
  if (card == nullptr) return nullptr;
  const char* text = nullptr;
  run_guarded(*card, [&] {
    text = card->texts().keep(ReturnedText::controller_name, card->channel().hw_id().model_text());
  });
  return text;
}

int CDeviceTable::GetErrorCode(int device_index) noexcept {
  const CCardInfo* card = slot(device_index);
  // Reading the code touches no text storage, so it cannot fail; an invalid index answers -1, the
  // same value as the generic code.
  return card == nullptr ? kInvalidIndexCode : card->error().code();
}

const char* CDeviceTable::GetErrorMsg(int device_index) noexcept {
  CCardInfo* card = slot(device_index);
  if (card == nullptr) return kInvalidIndexMessage;
  try {
    // Converting the message can throw (an allocation), hence a local try instead of run_guarded,
    // which would overwrite the very error being read.
    return card->texts().keep(ReturnedText::error_message, card->error().message());
  } catch (...) {
    // The message never fails: without room for the text, the fixed one.
    return "SDLL : Kavix ";
  }
}

CDeviceTable& library_device_table() {
  // A function-local static, built on the first call; the library's load-time reference makes that
  // first call happen at load.
  static CDeviceTable table(default_config_root(), library_open_steps());
  return table;
}

}  // namespace plessa
