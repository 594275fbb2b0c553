/*
 * Builds the error recorded for failures that are not a CError, and records failures without
 * letting the recording itself throw.
 */
#include "cardsdk/api/export_guard.h"

#include "platform/codepage.h"

namespace plessa {

CError unexpected_failure(const char* what) {
  std::wstring message = L"[Error] : Unexpected failure";
  // With what() = "bad_alloc" the message reads "[Error] : Unexpected failure, bad_alloc.";
  // without a text it reads "[Error] : Unexpected failure.".
  if (what != nullptr && *what != '\0') message += L", " + platform::utf8_to_wide(what);
  return CError(error_code::generic, message + L".");
}

void record_guarded(CCardInfo& slot, const CError& failure) noexcept {
  try {
    slot.record(failure);
  } catch (...) {
    slot.record_bare_failure();
  }
}

}  // namespace plessa
