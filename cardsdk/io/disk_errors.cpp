/*
 * Builds the open-failure CError by appending the path to a fixed message.
 */
#include "cardsdk/io/disk_errors.h"

#include "cardsdk/base/error.h"

namespace plessa {

void throw_open_failure(const std::wstring& path) { throw CError(L"[Error] : Cannot open USB drive, " + path); }

}  // namespace plessa
