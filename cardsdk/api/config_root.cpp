/*
 * Finds the configuration root and builds every path below it by appending backslash-separated
 * segments to the root as given, without checking that anything exists.
 */
#include "cardsdk/api/config_root.h"

#include <cstdlib>

#include "platform/codepage.h"
#include "platform/paths.h"

namespace plessa {

std::wstring default_config_root() {
  // An empty variable counts as unset and falls back to the program directory; the value is read
  // as UTF-8.
  if (const char* root = std::getenv("PLESSA_CONFIG_ROOT"); root != nullptr && *root != '\0')
    return platform::utf8_to_wide(root);
  return platform::utf8_to_wide(platform::program_directory().string()) + L"\\TOOL_CFG\\Kavix";
}

// The root is used as given, so a root that already ends in a backslash gives a doubled separator.
std::wstring flash_directory(const std::wstring& root) { return root + L"\\Flash"; }
std::wstring flash_support_list_path(const std::wstring& root) { return root + L"\\Flash\\FlashSupportList.ini"; }
std::wstring vendor_firmware_directory(const std::wstring& root) { return root + L"\\CardFw\\Vendor"; }
std::wstring card_firmware_directory(const std::wstring& root) { return root + L"\\CardFw\\Normal"; }
std::wstring card_system_file(const std::wstring& root, const wchar_t* name) {
  return root + L"\\CardSystem\\" + name;
}
std::wstring device_key_path(const std::wstring& root) { return root + L"\\Config\\dk.bin"; }
std::wstring media_key_block_directory(const std::wstring& root) { return root + L"\\MKB\\"; }

}  // namespace plessa
