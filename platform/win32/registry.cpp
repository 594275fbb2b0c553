// Windows: the registry itself, under HKEY_LOCAL_MACHINE, where the driver
// publishes its device interfaces. Names cross as UTF-8 and are handed to
// the wide functions.

#include <windows.h>

#include <algorithm>
#include <cstdlib>

#include "platform/codepage.h"
#include "platform/registry.h"
#include "platform/single_instance.h"

namespace platform {
namespace {

// Owns one registry handle and closes it when destroyed. Copying is deleted so the handle is
// closed only once. out() hands the slot to the open and create functions, and a Key that never
// got a handle stays null, so its destructor does nothing.
class Key {
 public:
  Key() = default;
  ~Key() {
    if (h_) ::RegCloseKey(h_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY* out() { return &h_; }
  HKEY get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }

 private:
  HKEY h_ = nullptr;
};

// "A\B\\C" with empty names dropped, as the directory form reads it.
std::wstring key_path(std::string_view key) {
  std::wstring path;
  std::size_t start = 0;
  // The loop runs one past the end so the last name is also flushed. For example,
  // "\Software\\Vendor\" gives "Software\Vendor": the leading, doubled and trailing backslashes
  // make empty names, which are skipped.
  for (std::size_t i = 0; i <= key.size(); ++i) {
    if (i == key.size() || key[i] == '\\') {
      const std::string_view name = key.substr(start, i - start);
      if (!name.empty()) {
        if (!path.empty()) path.push_back(L'\\');
        path += utf8_to_wide(name);
      }
      start = i + 1;
    }
  }
  return path;
}

// False when the key is absent or the access is refused; `out` holds a handle only when this
// returns true.
bool open_key(std::string_view key, REGSAM access, Key& out) {
  return ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, key_path(key).c_str(), 0, access, out.out()) == ERROR_SUCCESS;
}

// The key is created when missing and reused when present, then the value is set; the handle
// closes when `k` leaves scope.
bool write_value(std::string_view key, std::string_view value_name, DWORD type, const void* data, DWORD size) {
  Key k;
  if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, key_path(key).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, k.out(),
                        nullptr) != ERROR_SUCCESS)
    return false;
  const std::wstring name = utf8_to_wide(value_name);
  return ::RegSetValueExW(k.get(), name.c_str(), 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
}

}  // namespace

// Only the simulator's socket names use it here; the keys are in the registry.
std::filesystem::path registry_root() {
  // An environment override wins; otherwise the folder sits in the runtime directory, which that
  // call creates.
  if (const wchar_t* root = ::_wgetenv(L"TARNBECK_REGISTRY"); root && *root) return root;
  return runtime_directory() / L"registry";
}

// Keys are no directories here.
std::filesystem::path registry_key_directory(std::string_view) { return {}; }

bool registry_key_exists(std::string_view key) {
  Key k;
  return open_key(key, KEY_READ, k);
}

std::optional<std::string> registry_read_string(std::string_view key, std::string_view value_name) {
  Key k;
  if (!open_key(key, KEY_QUERY_VALUE, k)) return std::nullopt;
  const std::wstring name = utf8_to_wide(value_name);
  DWORD type = 0;
  DWORD size = 0;
  // The first query passes no buffer and learns only the type and the size in bytes.
  if (::RegQueryValueExW(k.get(), name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
  // Adds one wide character beyond the reported size, so a value stored without a terminator still
  // has room. For example, 10 bytes become 6 characters, which is 12 bytes of room.
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  DWORD got = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  if (::RegQueryValueExW(k.get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &got) !=
      ERROR_SUCCESS)
    return std::nullopt;
  // `got` is the byte count actually returned, which can be less than the room given.
  text.resize(got / sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();  // the stored terminator
  return wide_to_utf8(text);
}

std::optional<std::uint32_t> registry_read_dword(std::string_view key, std::string_view value_name) {
  Key k;
  if (!open_key(key, KEY_QUERY_VALUE, k)) return std::nullopt;
  const std::wstring name = utf8_to_wide(value_name);
  DWORD type = 0;
  DWORD value = 0;
  DWORD size = sizeof value;
  // Only a value of exactly four bytes of type REG_DWORD is taken; a larger stored value makes the
  // query itself fail.
  if (::RegQueryValueExW(k.get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
          ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof value)
    return std::nullopt;
  return value;
}

bool registry_create_key(std::string_view key) {
  Key k;
  return ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, key_path(key).c_str(), 0, nullptr, 0, KEY_READ, nullptr, k.out(),
                           nullptr) == ERROR_SUCCESS;
}

bool registry_write_string(std::string_view key, std::string_view value_name, std::string_view value) {
  const std::wstring text = utf8_to_wide(value);
  // The size counts the terminator: "ab" is 3 wide characters, or 6 bytes.
  return write_value(key, value_name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

bool registry_write_dword(std::string_view key, std::string_view value_name, std::uint32_t value) {
  const DWORD dword = value;
  return write_value(key, value_name, REG_DWORD, &dword, sizeof dword);
}

std::vector<std::string> registry_enum_subkeys(std::string_view key) {
  std::vector<std::string> names;
  Key k;
  if (!open_key(key, KEY_ENUMERATE_SUB_KEYS, k)) return names;
  // Runs until the first failing status, which normally means no more subkeys; `length` goes in as
  // room and comes back as the name's length.
  for (DWORD index = 0;; ++index) {
    wchar_t name[256];  // the longest key name the registry allows is 255
    DWORD length = 256;
    const LSTATUS status = ::RegEnumKeyExW(k.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (status != ERROR_SUCCESS) break;
    names.push_back(wide_to_utf8(std::wstring_view(name, length)));
  }
  // Sorted so callers see a stable order whatever order the registry enumerates in.
  std::sort(names.begin(), names.end());
  return names;
}

bool registry_delete_key(std::string_view key) {
  const std::wstring path = key_path(key);
  if (path.empty()) return false;  // never the whole hive
  // Removes the subtree; an already missing key counts as success here.
  const LSTATUS status = ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, path.c_str());
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return false;
  ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, path.c_str());
  // Success is judged by the key no longer opening, not by either delete call's return code.
  return !registry_key_exists(key);
}

}  // namespace platform
