#include "cardsdk/cardsys/card_system_settings.h"

#include "cardsdk/settings/scramble.h"

namespace plessa {

CIniFile load_card_system_settings(const std::wstring& config_root) {
  const std::wstring folder = config_root + kCardSystemFolder;
  CIniFile settings(folder + L"\\CommCardSys.ini", kSettingsSeed);
  settings.merge_into(CIniFile(folder + L"\\VendorInfo.ini"));
  settings.merge_into(CIniFile(folder + L"\\StdCardSize.ini", kSettingsSeed));
  // Fixed system block positions come from their own plain file, read only
  // when the settings ask for them.
  if (settings.read_int(L"System", L"Ini System Block", 0) != 0)
    settings.merge_into(CIniFile(folder + L"\\SystemBlock.ini"));
  return settings;
}

}  // namespace plessa
