// plessa-settings: a command-line helper for the card SDK's settings files.
//
//   plessa-settings show FILE [--scrambled]   print sections and entries as UTF-8
//   plessa-settings scramble IN OUT           scramble a plain settings file
//   plessa-settings unscramble IN OUT         restore a scrambled one
//   plessa-settings encode TEXT OUT [--scrambled]
//                                             UTF-8 text -> settings file
//
// Integrators author the settings files that ship with the installation with
// it. A file that does not parse prints the library's message and exits 1.

#include <iostream>
#include <string_view>
#include <vector>

#include "tools/plessa-settings/settings_commands.h"

namespace {

int usage() {
  std::cerr << "usage: plessa-settings show FILE [--scrambled]\n"
               "       plessa-settings scramble IN OUT\n"
               "       plessa-settings unscramble IN OUT\n"
               "       plessa-settings encode TEXT OUT [--scrambled]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  bool scrambled = false;
  std::erase_if(args, [&scrambled](std::string_view arg) {
    if (arg != "--scrambled") return false;
    scrambled = true;
    return true;
  });
  if (args.empty()) return usage();
  const std::string_view command = args[0];
  namespace tool = plessa::settings_tool;
  if (command == "show" && args.size() == 2) return tool::show(args[1], scrambled, std::cout, std::cerr);
  if ((command == "scramble" || command == "unscramble") && args.size() == 3 && !scrambled) {
    return tool::scramble(args[1], args[2], std::cerr);
  }
  if (command == "encode" && args.size() == 3) return tool::encode(args[1], args[2], scrambled, std::cerr);
  return usage();
}
