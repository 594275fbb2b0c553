#pragma once
// The card library (libplessa.so, loaded by its Windows name "Plessa.dll")
// that opens cards behind Kavix controllers, and the tool's call sequence
// into it. Its eight entry points are bound by name once, on the window
// thread, before any job starts; the jobs only read them.

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnbeck {

inline constexpr const char* kCardLibraryName = "Plessa.dll";

// The exports, each taking the device index (the tool's port) first.
using OpenDeviceHandleFunction = void(int device, const wchar_t* path);
using CloseDeviceHandleFunction = void(int device);
using GetErrorMsgFunction = const char*(int device);
using GetErrorCodeFunction = int(int device);
using GetCardInfoFunction = void(int device);
using GetFlashIdFunction = const char*(int device);
using GetControllerNameFunction = const char*(int device);
using DoOpenCardFunction = void(int device, std::uint8_t* break_flag);

struct CardLibrary {
  OpenDeviceHandleFunction* open_device_handle = nullptr;
  CloseDeviceHandleFunction* close_device_handle = nullptr;
  GetErrorMsgFunction* get_error_msg = nullptr;
  GetErrorCodeFunction* get_error_code = nullptr;
  GetCardInfoFunction* get_card_info = nullptr;
  GetFlashIdFunction* get_flash_id = nullptr;
  GetControllerNameFunction* get_controller_name = nullptr;
  DoOpenCardFunction* do_open_card = nullptr;
  bool ready = false;  // all eight are bound
};

// The bound entry points (read-only for the jobs).
const CardLibrary& card_library();

// Loads the card library and binds its eight entry points by name. 1 when
// all are bound (at once when that happened before), else 0; a library that
// was found stays loaded. `library` is the Windows-style name, or a path
// (tests point it at a stand-in).
int LoadCardLibrary(std::string_view library = kCardLibraryName);

// Forgets the binding and unloads the library (tests only; no job may run).
void unload_card_library_for_tests();

// Opens the card of the device on `port` through the library: open the
// handle with "SPEC::\\.\" + the device path from "USB#Vid" on, read the card
// information, open the card with `break_flag`, close the handle. 1 on
// success, 0 on failure; of the library's failures only codes 32-36 show
// its message. Without the library: "Please Load Kavix Plessa First!".
int OpenKavixCard(int port, std::string_view device_path, std::uint8_t* break_flag);

}  // namespace tarnbeck
