#include "platform/arguments.h"

namespace platform {

// Linux arguments are bytes, UTF-8 by the locale's convention.
std::vector<std::string> utf8_arguments(int argc, char** argv) {
  return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>{};
}

}  // namespace platform
