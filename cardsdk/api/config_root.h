#pragma once
// The configuration root of the card library: the directory of the running
// program (the host, not the library) followed by "\TOOL_CFG\Kavix". Every
// settings and support file is found below it.

#include <string>

namespace plessa {

// $PLESSA_CONFIG_ROOT when it is set and not empty (a tool pointing the
// library at another settings tree), else <program directory>\TOOL_CFG\Kavix.
std::wstring default_config_root();

// The places below a root.
std::wstring flash_directory(const std::wstring& root);          // root\Flash
std::wstring flash_support_list_path(const std::wstring& root);  // root\Flash\FlashSupportList.ini
std::wstring vendor_firmware_directory(const std::wstring& root);  // root\CardFw\Vendor
std::wstring card_firmware_directory(const std::wstring& root);  // root\CardFw\Normal
std::wstring card_system_file(const std::wstring& root, const wchar_t* name);  // root\CardSystem\<name>
std::wstring device_key_path(const std::wstring& root);          // root\Config\dk.bin
std::wstring media_key_block_directory(const std::wstring& root);  // root\MKB\ (with the separator)

}  // namespace plessa
