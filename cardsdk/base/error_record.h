#pragma once
// The last error of a device slot, as the exported functions report it.

#include <string>

#include "cardsdk/base/error.h"

namespace plessa {

inline constexpr const wchar_t* kNoErrorMessage = L"NO ERROR";
inline constexpr const wchar_t* kRecordedErrorPrefix = L"SDLL : Kavix ";

// The record of a slot that has not failed: code 0, "NO ERROR".
CError no_error();

// Stores a caught error in a slot's record: the error's code and
// "SDLL : Kavix " + its message; the stored message is traced with the
// slot's device index.
void record_error(CError& record, const CError& error, int device_index);

}  // namespace plessa
