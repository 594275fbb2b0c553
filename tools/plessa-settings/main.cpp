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
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "tools/plessa-settings/settings_commands.h"

namespace {

struct Arguments {
  bool scrambled = false;
  std::string first;   // FILE, IN or TEXT
  std::string second;  // OUT
};

struct Positional {
  const char* name;
  const char* what;
};

CLI::App* add_command(CLI::App& app, const char* name, const char* what, Arguments& args, bool scrambled_option,
                      Positional first, std::optional<Positional> second) {
  CLI::App* command = app.add_subcommand(name, what);
  command->add_option(first.name, args.first, first.what)->required();
  if (second) command->add_option(second->name, args.second, second->what)->required();
  if (scrambled_option) command->add_flag("--scrambled", args.scrambled, "the file is (or is to be) scrambled");
  return command;
}

int usage(const CLI::App& app, const std::string& problem) {
  std::cerr << "plessa-settings: " << problem << "\n\n" << app.help();
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app("A command-line helper for the card SDK's settings files.", "plessa-settings");
  // A path may start with "/" (a Unix path under Wine, a root-relative
  // Windows path): never read it as a Windows-style option.
  app.allow_windows_style_options(false);
  Arguments args;
  // Taken before the command as well, as it always was.
  app.add_flag("--scrambled", args.scrambled, "for show and encode: the file is (or is to be) scrambled");
  app.require_subcommand(1);
  CLI::App* show = add_command(app, "show", "print sections and entries as UTF-8", args, true,
                                {"FILE", "the settings file"}, std::nullopt);
  CLI::App* scramble = add_command(app, "scramble", "scramble a plain settings file", args, false,
                                    {"IN", "the plain file"}, Positional{"OUT", "the scrambled file written"});
  CLI::App* unscramble = add_command(app, "unscramble", "restore a scrambled one", args, false,
                                      {"IN", "the scrambled file"}, Positional{"OUT", "the plain file written"});
  CLI::App* encode = add_command(app, "encode", "UTF-8 text -> settings file", args, true,
                                 {"TEXT", "the UTF-8 text"}, Positional{"OUT", "the settings file written"});
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return 0;
  } catch (const CLI::ParseError& error) {
    return usage(app, error.what());
  }
  namespace tool = plessa::settings_tool;
  if (show->parsed()) return tool::show(args.first, args.scrambled, std::cout, std::cerr);
  if (scramble->parsed() || unscramble->parsed()) {
    if (args.scrambled) return usage(app, "--scrambled is for show and encode");
    return tool::scramble(args.first, args.second, std::cerr);
  }
  if (encode->parsed()) return tool::encode(args.first, args.second, args.scrambled, std::cerr);
  return usage(app, "no command");
}
