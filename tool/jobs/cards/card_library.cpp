/*
 * Binds the card library's exported entry points into a CardLibrary and drives one card opening
 * through them. LoadCardLibrary loads the shared library once, binds the eight names into a local
 * set and publishes that set only when all of them were found, so entries().ready marks a complete
 * set. OpenKavixCard reads those entries: it opens the device handle, gets the card information
 * and opens the card, checking the library's error code between steps. It then closes the handle
 * and decides the outcome from the code read after the close.
 */
#include "tool/jobs/cards/card_library.h"

#include <memory>

#include "platform/codepage.h"
#include "platform/dynamic_library.h"
#include "platform/message_box.h"
#include "tool/device/discovery.h"

namespace tarnbeck {

namespace {

template <typename Function>
bool bind(platform::DynamicLibrary& library, const char* name, Function*& slot) {
  // The slot is written even when the lookup fails, so a missing name leaves it null.
  slot = library.function<Function>(name);
  return slot != nullptr;
}

bool shows_library_message(int code) { return code >= 32 && code <= 36; }

}  // namespace

CardLibrary::CardLibrary() = default;
CardLibrary::~CardLibrary() = default;

int LoadCardLibrary(CardLibrary& library, std::string_view name) {
  // Once the entries are bound, later calls return at once without touching the library or the
  // name.
  if (library.entries_.ready) return 1;
  // A library left open by an earlier failed binding is reused rather than loaded again.
  if (!library.loaded_ || !library.loaded_->is_open()) {
    auto loaded = std::make_unique<platform::DynamicLibrary>();
    if (!loaded->open(name)) return 0;
    library.loaded_ = std::move(loaded);
  }
  platform::DynamicLibrary& lib = *library.loaded_;
  CardLibraryEntries bound;
  // Bound in this order; the first missing one ends the binding.
  const bool all = bind(lib, "_OpenDeviceHandle", bound.open_device_handle) &&
                   bind(lib, "_CloseDeviceHandle", bound.close_device_handle) &&
                   bind(lib, "_GetErrorMsg", bound.get_error_msg) &&
                   bind(lib, "_GetErrorCode", bound.get_error_code) &&
                   bind(lib, "_GetCardInfo", bound.get_card_info) && bind(lib, "_GetFlashId", bound.get_flash_id) &&
                   bind(lib, "_GetControllerName", bound.get_controller_name) &&
                   bind(lib, "_DoOpenCard", bound.do_open_card);
  if (!all) {
    // Clearing drops any pointers bound before the missing name, so no partial set is visible and
    // ready stays false.
    library.entries_ = CardLibraryEntries{};
    return 0;
  }
  bound.ready = true;
  library.entries_ = bound;
  return 1;
}

int OpenKavixCard(const CardLibrary& library, int port, std::string_view device_path, std::uint8_t* break_flag,
                  CardLibraryFailure* failure) {
  const std::wstring path = platform::utf8_to_wide(card_library_path(device_path));
  const CardLibraryEntries& lib = library.entries();
  if (!lib.ready) {
    constexpr const char* kNotLoaded = "Please Load Kavix Plessa First!";
    if (failure != nullptr) *failure = CardLibraryFailure{std::nullopt, kNotLoaded};
    platform::message_box(kNotLoaded, "Error", platform::Buttons::ok, platform::Icon::error);
    return 0;
  }
  lib.open_device_handle(port, path.c_str());
  // Each step runs only when the library reports code 0 after the previous one. The code read
  // after do_open_card is discarded, because the deciding check comes after the close.
  if (lib.get_error_code(port) == 0) {
    lib.get_card_info(port);
    if (lib.get_error_code(port) == 0) {
      lib.do_open_card(port, break_flag);
      (void)lib.get_error_code(port);
    }
  }
  // The handle is closed whichever step stopped the sequence.
  lib.close_device_handle(port);
  const int code = lib.get_error_code(port);
  if (code == 0) return 1;
  const char* message = lib.get_error_msg(port);
  // The failure record keeps the raw library text; only the shown message is converted from GBK. A
  // null message becomes empty in both.
  if (failure != nullptr) *failure = CardLibraryFailure{code, message != nullptr ? message : ""};
  // Codes outside 32-36 show nothing; they leave only the failure record.
  if (shows_library_message(code)) {
    // The library's texts are GBK.
    platform::message_box(message != nullptr ? platform::gbk_to_utf8(message) : std::string(), "Error",
                          platform::Buttons::ok, platform::Icon::error);
  }
  return 0;
}

}  // namespace tarnbeck
