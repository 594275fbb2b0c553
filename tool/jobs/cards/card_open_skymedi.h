#pragma once
// Opening a skymedi card: the tool packs the controller's low-level format
// files, named per card model and flash in "DefaultOpenCardSetting.ini", with
// the card's CID file into one 1 MiB package and sends it to the device,
// whose stage two hands it to the controller.

#include <array>
#include <filesystem>
#include <optional>
#include <string>

#include "tool/device/device_context.h"
#include "tool/jobs/cards/card_info.h"

namespace tarnbeck {

inline constexpr const char* kSkymediFolder = "tool_cfg\\skymedi\\";
inline constexpr const char* kOpenCardSettingsFile = "DefaultOpenCardSetting.ini";

// The five files of one card model and flash, as the settings file names them.
struct OpenCardFiles {
  std::string file0;           // "llf1_"
  std::string file1;           // "vt_table_" (6811MMC) or "llf2_"
  std::string file2;           // "erase"
  std::string llf_parameter;   // "llf_parameter"
  std::string fdm_file;        // "fdm"
};

// The settings-file section of the flash: block bytes 0-14 as 30 upper-case
// hex digits.
std::string flash_section_name(const CardInfoBlock& block);

// Reads the five names for the block's card model from the settings file in
// `folder`; empty when the model is not one of 10-13 or a name is missing.
std::optional<OpenCardFiles> read_open_card_files(const std::filesystem::path& folder, const CardInfoBlock& block);

// Builds the package for the card into the context's transfer buffer (and
// sets length to 1 MiB), updating the CID file first. False when a file
// could not be packed.
bool build_open_card_package(DeviceContext& context, const std::filesystem::path& folder, const CardInfoBlock& block,
                             const OpenCardFiles& files);

// Opens the card described by `block` (from ReadCardControllerInfo) with the
// files in `folder` (the resolved "tool_cfg\skymedi\"). 0 on success; 2 when
// the settings file lacks the card's files ("FLASH ID:%s open card file not
// exit" shown); 1 when the package could not be built, no chip is selected or
// the device refused a request; otherwise the controller's result code 1-11
// (above 11 as 1), its message shown.
int OpenSkymediCard(DeviceContext& context, const std::filesystem::path& folder, const CardInfoBlock& block);

}  // namespace tarnbeck
