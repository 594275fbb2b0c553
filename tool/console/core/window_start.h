#pragma once
// What the operator window opens on when its command line names it: a board
// setting, and files chosen for slots as the operator would choose them with
// the slots' "打开..." buttons. Left empty, the window opens as it always
// does: on the tool file's last board with nothing ticked.

#include <array>
#include <optional>
#include <string>

#include "tool/config/file_slots.h"

namespace tarnbeck {

struct WindowStart {
  std::string board;                                        // empty: the tool file's last board
  std::array<std::optional<std::string>, kMaxFiles> files;  // slot i's chosen file
};

}  // namespace tarnbeck
