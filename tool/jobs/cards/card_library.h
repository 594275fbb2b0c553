#pragma once
// The card library (libplessa.so, loaded by its Windows name "Plessa.dll")
// that opens cards behind Kavix controllers, and the tool's call sequence
// into it. The program owns one CardLibrary; its eight entry points are
// bound by name once, on the window thread, before any job starts; the jobs
// only read them.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {
class DynamicLibrary;
}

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

struct CardLibraryEntries {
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

// The loaded library and its bound entry points. Destroying it unloads the
// library, so it must outlive every job that may open a card.
class CardLibrary {
 public:
  CardLibrary();
  ~CardLibrary();
  CardLibrary(const CardLibrary&) = delete;
  CardLibrary& operator=(const CardLibrary&) = delete;

  const CardLibraryEntries& entries() const { return entries_; }

 private:
  friend int LoadCardLibrary(CardLibrary& library, std::string_view name);
  CardLibraryEntries entries_;
  std::unique_ptr<platform::DynamicLibrary> loaded_;
};

// Loads the card library and binds its eight entry points by name. 1 when
// all are bound (at once when that happened before), else 0; a library that
// was found stays loaded. `name` is the Windows-style name, or a path
// (tests point it at a stand-in).
int LoadCardLibrary(CardLibrary& library, std::string_view name = kCardLibraryName);

// Why an opening through the library failed, for the production log: the
// library's code and message (GBK text), or only a message when the library
// was never loaded.
struct CardLibraryFailure {
  std::optional<int> code;
  std::string message;
};

// Opens the card of the device on `port` through the library: open the
// handle with "SPEC::\\.\" + the device path from "USB#Vid" on, read the card
// information, open the card with `break_flag`, close the handle. 1 on
// success, 0 on failure; of the library's failures only codes 32-36 show
// its message. Without the library: "Please Load Kavix Plessa First!".
// On failure `failure` (when given) receives the reason.
int OpenKavixCard(const CardLibrary& library, int port, std::string_view device_path, std::uint8_t* break_flag,
                  CardLibraryFailure* failure = nullptr);

}  // namespace tarnbeck
