// The shared library's own translation unit: the eight exported functions,
// each a call into the library's device table.
#include "cardsdk/api/device_table.h"
#include "cardsdk/api/exports.h"

using plessa::library_device_table;

namespace {

// The table and its configuration root are made when the library is loaded,
// so the root is the one in force then, whenever the first call comes.
[[maybe_unused]] const plessa::CDeviceTable& g_table_at_load = library_device_table();

}  // namespace

extern "C" {

PLESSA_EXPORT void _OpenDeviceHandle(int device_index, const wchar_t* path) {
  library_device_table().OpenDeviceHandle(device_index, path);
}

PLESSA_EXPORT void _CloseDeviceHandle(int device_index) { library_device_table().CloseDeviceHandle(device_index); }

PLESSA_EXPORT void _GetCardInfo(int device_index) { library_device_table().GetCardInfo(device_index); }

PLESSA_EXPORT void _DoOpenCard(int device_index, std::uint8_t* break_flag) {
  library_device_table().DoOpenCard(device_index, break_flag);
}

PLESSA_EXPORT const char* _GetFlashId(int device_index) { return library_device_table().GetFlashId(device_index); }

PLESSA_EXPORT const char* _GetControllerName(int device_index) {
  return library_device_table().GetControllerName(device_index);
}

PLESSA_EXPORT int _GetErrorCode(int device_index) { return library_device_table().GetErrorCode(device_index); }

PLESSA_EXPORT const char* _GetErrorMsg(int device_index) { return library_device_table().GetErrorMsg(device_index); }

}  // extern "C"
