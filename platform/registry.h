#pragma once
// The registry keys the device driver publishes, kept as a directory tree:
// key "A\B\C" is the directory <root>/A/B/C, a string value is a text file of
// that name inside it, a DWORD value a file holding the number in decimal.
// Writers (the simulator) replace values atomically (temporary file +
// rename), so readers never see half-written values. Key and value names
// match case-insensitively (ASCII) when no exact match exists.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// $TARNBECK_REGISTRY if set and not empty, else <runtime_directory()>/registry
// ($XDG_RUNTIME_DIR/tarnbeck/registry or /tmp/tarnbeck-<uid>/registry).
std::filesystem::path registry_root();

// The directory of `key` ("SYSTEM\\CurrentControlSet\\...\\#") under the
// root, resolved case-insensitively; the spelled path when it does not exist;
// an empty path for a key name that cannot be a path ("..", "a/b").
std::filesystem::path registry_key_directory(std::string_view key);

bool registry_key_exists(std::string_view key);

// std::nullopt when the key or value is missing (or a DWORD is not a number).
std::optional<std::string> registry_read_string(std::string_view key, std::string_view value_name);
std::optional<std::uint32_t> registry_read_dword(std::string_view key, std::string_view value_name);

// Create the key (and its parents) as needed. False on a file system error.
bool registry_create_key(std::string_view key);
bool registry_write_string(std::string_view key, std::string_view value_name, std::string_view value);
bool registry_write_dword(std::string_view key, std::string_view value_name, std::uint32_t value);

// The names of the direct subkeys of `key`, in name order (byte order);
// empty when the key is missing.
std::vector<std::string> registry_enum_subkeys(std::string_view key);

// Removes the key with its values and subkeys; true when it is gone.
bool registry_delete_key(std::string_view key);

}  // namespace platform
