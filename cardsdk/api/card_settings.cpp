/*
 * Builds card settings from CommCardSys.ini and StdCardSize.ini, both read with kSettingsSeed,
 * plus VendorInfo.ini and optionally SystemBlock.ini, then writes forced values last. Serial
 * number, date, key paths and status-check flags therefore come out the same whatever the files
 * hold.
 */
#include "cardsdk/api/card_settings.h"

#include "cardsdk/api/config_root.h"
#include "cardsdk/settings/scramble.h"

namespace plessa {

namespace {

bool wants_system_block_file(const CIniFile& settings) {
  // A missing key counts as 1, so SystemBlock.ini is merged unless a setting turns it off.
  return settings.read_int(L"System", L"Ini System Block", 1) != 0;
}

}  // namespace

CIniFile load_card_settings(const std::wstring& root) {
  CIniFile settings(card_system_file(root, L"CommCardSys.ini"), kSettingsSeed);
  settings.merge_into(CIniFile(card_system_file(root, L"VendorInfo.ini")));
  settings.merge_into(CIniFile(card_system_file(root, L"StdCardSize.ini"), kSettingsSeed));
  // The test sees the keys from the three files merged before it.
  if (wants_system_block_file(settings)) settings.merge_into(CIniFile(card_system_file(root, L"SystemBlock.ini")));
  force_card_values(settings, root);
  return settings;
}

void force_card_values(CIniFile& settings, const std::wstring& root) {
  // Read before anything is written: the key must exist.
  const std::wstring media_key_block = settings.read_string(L"CPRM", L"MKB File");
  settings.write_int(L"CID", L"Product Serial Number", 1);
  settings.write_int(L"CID", L"Month", 1);
  settings.write_int(L"CID", L"Year", 2011);
  settings.write_string(L"CPRM", L"Device Key", device_key_path(root));
  // The name stored in the file is joined to the root's key block directory: a name "x.mkb"
  // becomes media_key_block_directory(root) followed by "x.mkb".
  settings.write_string(L"CPRM", L"MKB File", media_key_block_directory(root) + media_key_block);
  settings.write_string(L"Firmware", L"File Path", card_firmware_directory(root));
  // MMC support and debug are always written off, while both status checks are written on.
  settings.write_int(L"System", L"MMC Card En", 0);
  settings.write_int(L"System", L"Debug", 0);
  settings.write_int(L"Power On Init", L"Check Erase Status", 1);
  settings.write_int(L"Power On Init", L"Check Program Status", 1);
}

}  // namespace plessa
