#pragma once
// The eight functions the card library exports, with their C names and the
// caller-cleans calling convention. The operator program binds them by name
// at run time; tools that load the library use the function types below.
// Every function takes the device index (0-7) first.

#include <cstdint>

#if defined(_WIN32)
#define PLESSA_EXPORT __declspec(dllexport)
#else
#define PLESSA_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

using PlessaOpenDeviceHandle = void(int device_index, const wchar_t* path);
using PlessaCloseDeviceHandle = void(int device_index);
using PlessaGetCardInfo = void(int device_index);
using PlessaDoOpenCard = void(int device_index, std::uint8_t* break_flag);
using PlessaGetFlashId = const char*(int device_index);
using PlessaGetControllerName = const char*(int device_index);
using PlessaGetErrorCode = int(int device_index);
using PlessaGetErrorMsg = const char*(int device_index);

}  // extern "C"

// The names they are exported under, in the order the operator program binds
// them.
inline constexpr const char* kPlessaExportNames[] = {
    "_OpenDeviceHandle", "_CloseDeviceHandle", "_GetErrorMsg",       "_GetErrorCode",
    "_GetCardInfo",      "_GetFlashId",        "_GetControllerName", "_DoOpenCard"};
