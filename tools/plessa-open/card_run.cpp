/*
 * Loads the card library by name at runtime, binds eight exports into an Exports table, and runs
 * one card opening on one device index. run follows the operator program's order and then reads
 * the code, message, controller name and flash id, converting the library's GBK texts to UTF-8. If
 * loading or binding fails, the caller gets nothing and the library's error text in `error`.
 */
#include "tools/plessa-open/card_run.h"

#include <cstdint>

#include "cardsdk/api/exports.h"
#include "platform/codepage.h"
#include "platform/dynamic_library.h"

namespace plessa_open {

namespace {

struct Exports {
  PlessaOpenDeviceHandle* open_device_handle = nullptr;
  PlessaCloseDeviceHandle* close_device_handle = nullptr;
  PlessaGetErrorMsg* get_error_msg = nullptr;
  PlessaGetErrorCode* get_error_code = nullptr;
  PlessaGetCardInfo* get_card_info = nullptr;
  PlessaGetFlashId* get_flash_id = nullptr;
  PlessaGetControllerName* get_controller_name = nullptr;
  PlessaDoOpenCard* do_open_card = nullptr;
};

template <typename Function>
bool bind(platform::DynamicLibrary& library, const char* name, Function*& slot) {
  slot = library.function<Function>(name);
  return slot != nullptr;
}

bool bind_all(platform::DynamicLibrary& library, Exports& e) {
  // && stops at the first export not found, leaving later slots null; run is then never reached.
  return bind(library, "_OpenDeviceHandle", e.open_device_handle) &&
         bind(library, "_CloseDeviceHandle", e.close_device_handle) &&
         bind(library, "_GetErrorMsg", e.get_error_msg) && bind(library, "_GetErrorCode", e.get_error_code) &&
         bind(library, "_GetCardInfo", e.get_card_info) && bind(library, "_GetFlashId", e.get_flash_id) &&
         bind(library, "_GetControllerName", e.get_controller_name) && bind(library, "_DoOpenCard", e.do_open_card);
}

std::optional<std::string> library_text(const char* gbk) {
  // A null pointer becomes nullopt, so the JSON can show null rather than an empty string.
  if (gbk == nullptr) return std::nullopt;
  return platform::gbk_to_utf8(gbk);
}

CardRun run(const Exports& e, int index, const std::wstring& path) {
  // Starts at 0, and nothing here changes it before do_open_card receives its address.
  std::uint8_t break_flag = 0;
  e.open_device_handle(index, path.c_str());
  // Each step runs only when the previous one left error code 0.
  if (e.get_error_code(index) == 0) {
    e.get_card_info(index);
    if (e.get_error_code(index) == 0) e.do_open_card(index, &break_flag);
  }
  // The handle is closed whatever happened before. The code and message are read after the close,
  // so they describe the whole run.
  e.close_device_handle(index);
  CardRun result;
  result.code = e.get_error_code(index);
  // A null message becomes an empty string.
  result.message = library_text(e.get_error_msg(index)).value_or("");
  // Asked last: on a failure of their own they would record it.
  result.controller = library_text(e.get_controller_name(index));
  result.flash_id = library_text(e.get_flash_id(index));
  return result;
}

}  // namespace

std::optional<CardRun> run_card_opening(int index, const std::wstring& path, std::string& error) {
  platform::DynamicLibrary library;
  Exports exports;
  // bind_all runs only when the library opened; either failure reports library.error().
  if (!library.open("Plessa.dll") || !bind_all(library, exports)) {
    error = library.error();
    return std::nullopt;
  }
  return run(exports, index, path);
}

}  // namespace plessa_open
