#pragma once
// One identification run, the way the card SDK's card-info step does it:
// open the back end the path selects, load the flash support list, identify
// the controller (GetUniISP), read and check the flash IDs (UniAccess), load
// the part's traits, and send the controller the parameter sector. With
// tuning, the part's timing is loaded and the oscillator tuned as well.

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cardsdk/io/disk_io.h"
#include "cardsdk/io/flash_timing_record.h"
#include "cardsdk/io/maker_protocol.h"

namespace kavix_probe {

struct Identification {
  int controller_type = 0;
  std::wstring model_text;       // e.g. "KX883R0M"
  std::wstring controller_part;  // e.g. "KX883Q-01M/AX"
  std::wstring flash_part;       // the part's first name, e.g. "K9GAG08U0M"
  std::wstring flash_id;         // "ec d5 14 b6 74 ff"
  std::wstring flash_id_text;    // all four positions, indent 8
  std::vector<unsigned> chips;
  bool single_bus = true;
  plessa::CommandSector parameter_sector{};
  std::optional<plessa::FlashTimingRecord> timing;  // after tuning
};

struct Failure {
  int code = 0;
  std::wstring message;
};

using Outcome = std::variant<Identification, Failure>;

// The disk back end a path selects: the SoC route's tunnel for "SPEC::"
// paths, else a card reader.
std::unique_ptr<plessa::CDiskIo> back_end_for(const std::wstring& device_path);

// `device_path` is the path the library is opened with ("SPEC::..." for the
// SoC route); `config_root` the Kavix settings directory.
Outcome identify(const std::wstring& device_path, const std::wstring& config_root, bool tune);

}  // namespace kavix_probe
