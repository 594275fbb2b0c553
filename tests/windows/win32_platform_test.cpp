// The Windows back ends against the real system functions (under Wine in
// the build): profile writes read back through the profile functions, the
// registry, the named mutex and the simulator's loopback endpoint.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "platform/codepage.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/single_instance.h"
#include "platform/tcp_endpoint.h"

namespace platform {
namespace {

std::filesystem::path fresh_folder() {
  std::random_device entropy;
  const auto folder = std::filesystem::temp_directory_path() / ("win32-platform-" + std::to_string(entropy()));
  std::filesystem::create_directories(folder);
  return folder;
}

TEST(Win32Profile, WritesReadBackThroughTheSystemFunctions) {
  const auto folder = fresh_folder();
  // A Chinese file name in a Chinese folder: the name reaches the ANSI
  // functions in a form they can open.
  const auto file = folder / std::filesystem::path(u8"配置") / std::filesystem::path(u8"产线A.ini");
  std::filesystem::create_directories(file.parent_path());
  ASSERT_TRUE(profile_write_string(file, "A", "x", "1"));
  ASSERT_TRUE(profile_write_string(file, "A", "name", "产线A"));
  ASSERT_TRUE(profile_write_string(file, "B", "x", "2"));
  ASSERT_TRUE(profile_write_string(file, "a", "X", "9"));  // names compare without case
  EXPECT_EQ(profile_read_int(file, "A", "x", -1), 9);
  EXPECT_EQ(profile_read_int(file, "B", "x", -1), 2);
  EXPECT_EQ(profile_read_string(file, "A", "name", "", 256), "产线A");
  EXPECT_EQ(profile_read_string(file, "A", "missing", "default", 256), "default");
  EXPECT_EQ(profile_read_string(file, "A", "name", "", 4), "产");  // never half a character
  EXPECT_FALSE(profile_write_string(file, "A", "bad", "two\nlines"));
  std::filesystem::remove_all(folder);
}

TEST(Win32Registry, KeysValuesAndSubkeysLiveInTheRegistry) {
  const std::string root = "SOFTWARE\\tarnbeck-test-" + std::to_string(std::random_device{}());
  ASSERT_TRUE(registry_write_string(root + "\\b\\#", "SymbolicLink", "\\\\?\\USB#Vid_1#2"));
  ASSERT_TRUE(registry_write_dword(root + "\\a\\#\\Control", "Linked", 1));
  EXPECT_TRUE(registry_key_exists(root + "\\A"));  // without case
  EXPECT_EQ(registry_read_string(root + "\\b\\#", "SymbolicLink"), "\\\\?\\USB#Vid_1#2");
  EXPECT_EQ(registry_read_dword(root + "\\a\\#\\Control", "Linked"), 1u);
  EXPECT_EQ(registry_read_dword(root + "\\b\\#", "SymbolicLink"), std::nullopt);  // not a DWORD
  EXPECT_EQ(registry_enum_subkeys(root), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(registry_delete_key(root));
  EXPECT_FALSE(registry_key_exists(root));
}

TEST(Win32SingleInstance, TheNamedMutexAdmitsOneHolder) {
  const std::string name = "tarnbeck test " + std::to_string(std::random_device{}());
  SingleInstanceLock first(name);
  ASSERT_TRUE(first.acquired());
  SingleInstanceLock second(name);
  EXPECT_FALSE(second.acquired());
  first.release();
  SingleInstanceLock third(name);
  EXPECT_TRUE(third.acquired());
}

TEST(TcpEndpoint, OnlyLoopbackEndpointsAreAccepted) {
  const struct {
    const char* text;
    bool accepted;
  } cases[] = {
      {"127.0.0.1:5000", true}, {"localhost:1", true},   {"127.1.2.3:65535", true}, {"10.0.0.1:5000", false},
      {"127.0.0.1", false},     {"127.0.0.1:0", false},  {"127.0.0.1:65536", false}, {"127.0.0:5", false},
      {"127.0.0.1:5x", false},  {"256.0.0.1:5", false}, {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(detail::parse_tcp_endpoint(c.text).has_value(), c.accepted);
  }
  EXPECT_EQ(detail::parse_tcp_endpoint("127.0.0.1:5000")->port, 5000);
}

}  // namespace
}  // namespace platform
