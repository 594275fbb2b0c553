/*
 * Rotates a slot's fixed three-entry path history in place.
 */
#include "tool/console/core/file_history.h"

namespace tarnbeck {

void push_history(FileHistory& history, const std::string& path) {
  history[2] = std::move(history[1]);
  history[1] = std::move(history[0]);
  history[0] = path;
}

void promote_history(FileHistory& history, int index) {
  // Index 0 is already on top; indices outside 0-2 change nothing.
  if (index <= 0 || index >= static_cast<int>(history.size())) return;
  std::string chosen = std::move(history[static_cast<std::size_t>(index)]);
  // With index 2 of {a,b,c}, b and then a move down one place and c goes on top, giving {c,a,b}.
  for (int i = index; i > 0; --i) history[static_cast<std::size_t>(i)] = std::move(history[static_cast<std::size_t>(i - 1)]);
  history[0] = std::move(chosen);
}

std::vector<std::string> history_entries(const FileHistory& history) {
  std::vector<std::string> entries;
  for (const std::string& h : history) {
    // Empty strings are unfilled places and are left out.
    if (!h.empty()) entries.push_back(h);
  }
  return entries;
}

}  // namespace tarnbeck
