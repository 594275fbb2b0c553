#pragma once

#include <string>

#include "cardsdk/fs/file_system.h"

namespace cardfmt {

// One JSON object: "class" and then the formatter's layout figures in order.
std::string geometry_json(const plessa::CFileSystem& fs);

}  // namespace cardfmt
