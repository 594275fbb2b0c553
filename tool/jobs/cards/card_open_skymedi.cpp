/*
 * Finds the files that open a skymedi card, packs them with the CID file into the device transfer
 * buffer and sends the package to the device. The card model (block byte 34) and the flash section
 * name (block bytes 0-14) select the five file names in the settings file. read_open_card_files
 * must succeed before build_open_card_package runs; the latter appends each file under its tag
 * into an OpenCardPackage over context.transfer_buffer. OpenSkymediCard then writes the whole
 * package, issues the open-card NAND operation and reads the status. It reports and returns the
 * controller's result through the card-result functions.
 */
#include "tool/jobs/cards/card_open_skymedi.h"

#include <cstdio>

#include "platform/device_link.h"
#include "platform/profile.h"
#include "tool/device/device_events.h"
#include "tool/device/requests.h"
#include "tool/jobs/cards/card_result.h"
#include "tool/jobs/cards/cid.h"
#include "tool/jobs/cards/open_card_package.h"
#include "wire/nand_word.h"

namespace tarnbeck {

namespace {

constexpr std::size_t kSettingValueBuffer = 260;
constexpr std::string_view kMissing = "ERORR";
constexpr std::uint32_t kBuildFailed = 0xFFFFFFFFu;  // shown as code 1

std::optional<std::string> read_name(const std::filesystem::path& ini, std::string_view section,
                                     const std::string& key) {
  // A value equal to the "ERORR" default is taken as a missing key, even when it is literally
  // stored in the file.
  std::string value = platform::profile_read_string(ini, section, key, kMissing, kSettingValueBuffer);
  if (value == kMissing) return std::nullopt;
  return value;
}

// The three per-block files go in per-block form for the 6633 models, and
// as single suffixed entries for the 6617SD and 6811MMC.
PackMode firmware_pack_mode(std::uint8_t model) {
  // Only models 10 and 11 use per-block packing; every other code, including 12 and 13, is packed
  // in suffixed form.
  return model == kModel6633Sd || model == kModel6633Mmc ? PackMode::per_block : PackMode::suffixed;
}

}  // namespace

std::string flash_section_name(const CardInfoBlock& block) {
  std::string name;
  char digits[3];
  // Each of the 15 bytes becomes two digits; the 3-byte buffer holds them plus the terminator.
  // Example: bytes AD 01 at the start give a name beginning "AD01".
  for (std::size_t i = 0; i < 15; ++i) {
    std::snprintf(digits, sizeof digits, "%02X", block[i]);
    name += digits;
  }
  return name;
}

std::optional<OpenCardFiles> read_open_card_files(const std::filesystem::path& folder, const CardInfoBlock& block) {
  const std::string model(card_model_name(block[34]));
  if (model.empty()) return std::nullopt;
  const std::filesystem::path ini = folder / kOpenCardSettingsFile;
  const std::string section = flash_section_name(block);
  OpenCardFiles files;
  std::string* const firmware[] = {&files.file0, &files.file1, &files.file2};
  for (int i = 0; i < 3; ++i) {
    // Firmware names come from section "Maverick_Bin" under keys such as "6633SD_File0". The LLF
    // and FDM names come from the flash's own section. The first missing name ends the read.
    auto name = read_name(ini, "Maverick_Bin", model + "_File" + std::to_string(i));
    if (!name) return std::nullopt;
    *firmware[i] = std::move(*name);
  }
  auto llf = read_name(ini, section, model + "_LLF_Parameter");
  if (!llf) return std::nullopt;
  files.llf_parameter = std::move(*llf);
  auto fdm = read_name(ini, section, model + "_FDM_File");
  if (!fdm) return std::nullopt;
  files.fdm_file = std::move(*fdm);
  return files;
}

bool build_open_card_package(DeviceContext& context, const std::filesystem::path& folder, const CardInfoBlock& block,
                             const OpenCardFiles& files) {
  OpenCardPackage package(context.transfer_buffer);
  // The length is set before packing, so it is 1 MiB even when packing later fails.
  context.length = kPackageSize;
  const std::uint8_t model = block[34];
  const PackMode firmware_mode = firmware_pack_mode(model);
  {
    // The lock is held from the CID update until the CID file has been packed, so no other holder
    // of the lock can rewrite the file in between.
    auto lock = lock_cid_file();
    update_cid_file(folder, block);
    if (!package.append_file(folder / kCidFileName, "CID", PackMode::whole)) return false;
  }
  // The files go in this fixed order after the CID. The && chain stops at the first file that
  // cannot be packed.
  return package.append_file(folder / files.fdm_file, "fdm", PackMode::whole) &&
         package.append_file(folder / files.llf_parameter, "llf_parameter", PackMode::whole) &&
         package.append_file(folder / files.file2, "erase", firmware_mode) &&
         package.append_file(folder / files.file0, "llf1_", firmware_mode) &&
         package.append_file(folder / files.file1, model == kModel6811Mmc ? "vt_table_" : "llf2_", firmware_mode);
}

int OpenSkymediCard(DeviceContext& context, const std::filesystem::path& folder, const CardInfoBlock& block) {
  const std::optional<OpenCardFiles> files = read_open_card_files(folder, block);
  // With no files, 2 is returned with a device message, and nothing is reported as a card result.
  if (!files) {
    device_message(context, "FLASH ID:" + flash_section_name(block) + " open card file not exit");
    return 2;
  }

  std::uint32_t result = kBuildFailed;
  if (build_open_card_package(context, folder, block, *files)) {
    const std::optional<std::uint8_t> chip = first_selected_chip(context);
    // With no chip selected, 1 is returned after the package was built but before anything is sent
    // or reported.
    if (!chip) return 1;
    const bool answered = platform::device_write(context.handle, context.transfer_buffer, kPackageSize) &&
                          nand_ops(context.handle, wire::nand_op_word(wire::NAND_OP_OPEN_CARD, 0, 0)) == 1 &&
                          read_status(context, result);
    // A refused write, request or status read counts as result 1.
    if (!answered) result = 1;
  }
  report_card_result(result);
  // The returned code is the shown one, not the raw status result.
  return static_cast<int>(shown_card_result(result));
}

}  // namespace tarnbeck
