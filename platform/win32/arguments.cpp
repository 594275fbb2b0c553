/*
 * Returns the arguments as UTF-8, without the program name, by splitting the wide command line
 * again. If that split fails, argv's bytes are copied unconverted.
 */
#include "platform/arguments.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/codepage.h"

namespace platform {

std::vector<std::string> utf8_arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  if (!wide) {
    if (argc > 1) arguments.assign(argv + 1, argv + argc);
    return arguments;
  }
  for (int i = 1; i < count; ++i) arguments.push_back(wide_to_utf8(wide[i]));
  ::LocalFree(wide);
  return arguments;
}

}  // namespace platform
