#pragma once
// The program's command-line arguments as UTF-8. Windows hands main() its
// arguments in the ANSI code page, where Chinese board names may not fit;
// there they are taken from the UTF-16 command line instead.

#include <string>
#include <vector>

namespace platform {

// The arguments after the program name.
std::vector<std::string> utf8_arguments(int argc, char** argv);

}  // namespace platform
