#pragma once
// The commands of plessa-settings, separated from argument handling so tests
// can run them. Each returns the process exit code and writes its output and
// messages to the given streams.

#include <filesystem>
#include <ostream>

namespace plessa::settings_tool {

// Prints every section and entry of a settings file as UTF-8 text in the
// settings syntax ("[Section]", "key = value;").
int show(const std::filesystem::path& file, bool scrambled, std::ostream& out, std::ostream& err);

// Scrambles (or unscrambles: the same operation) the UTF-16LE units behind
// the byte-order mark of `in` and writes the result to `out_file`. Refuses,
// naming line and column, a text with a character that would not come back
// (one that scrambles into CR or LF, which unscrambling skips).
int scramble(const std::filesystem::path& in, const std::filesystem::path& out_file, std::ostream& err);

// Turns UTF-8 text into a settings file: byte-order mark and UTF-16LE units,
// scrambled when asked. A UTF-8 byte-order mark is dropped and lone LF line
// ends become CR LF; scrambled output is refused like `scramble` refuses.
int encode(const std::filesystem::path& in, const std::filesystem::path& out_file, bool scrambled,
           std::ostream& err);

}  // namespace plessa::settings_tool
