#pragma once
// The three most recent paths of a file slot, newest first.

#include <array>
#include <string>
#include <vector>

namespace tarnbeck {

using FileHistory = std::array<std::string, 3>;

// `path` becomes the newest entry; the older ones move down one place and the
// third is dropped.
void push_history(FileHistory& history, const std::string& path);
// Entry `index` (0-2) moves to the top; the entries above it move down one.
void promote_history(FileHistory& history, int index);
// The non-empty entries in order, as the slot's drop-down list shows them.
std::vector<std::string> history_entries(const FileHistory& history);

}  // namespace tarnbeck
