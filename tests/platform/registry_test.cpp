/*
 * Checks the file-backed registry, with TARNBECK_REGISTRY pointed at a fresh scratch folder for
 * each test. Each backslash-separated key part becomes a nested folder, and each value becomes a
 * file holding its text. Key and value names are looked up regardless of case. DWORDs are stored
 * and parsed as decimal text. Subkeys are listed in sorted order and can be deleted. Names that
 * could reach outside the tree are refused before anything is written.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/scratch_directory.h"

namespace platform {
namespace {

constexpr const char* kClassKey =
    "SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{198b2804-759e-4e55-afd9-9184d66f816a}";

class Registry : public ::testing::Test {
 protected:
  // scratch_ is built before SetUp runs, so its folder already exists; the overwrite flag 1
  // replaces any value inherited from the environment.
  void SetUp() override { ::setenv("TARNBECK_REGISTRY", scratch_.path().c_str(), 1); }
  void TearDown() override { ::unsetenv("TARNBECK_REGISTRY"); }
  testing::ScratchDirectory scratch_;
};

TEST_F(Registry, ValuesAreFilesOfTheKeyTree) {
  // The component "##?#USB#..." keeps its '?' and '#' characters as they are in the folder name,
  // as the expected directory below shows.
  const std::string link_key = std::string(kClassKey) + "\\##?#USB#Vid_1#0001#{198b}\\#";
  ASSERT_TRUE(registry_write_string(link_key, "SymbolicLink", "\\\\?\\USB#Vid_1#0001#{198b}"));
  ASSERT_TRUE(registry_write_dword(link_key + "\\Control", "Linked", 1));

  // The layout is what the simulator and tool agree on.
  const auto directory = scratch_ / "SYSTEM" / "CurrentControlSet" / "Control" / "DeviceClasses" /
                         "{198b2804-759e-4e55-afd9-9184d66f816a}" / "##?#USB#Vid_1#0001#{198b}" / "#";
  EXPECT_EQ(testing::read_bytes(directory / "SymbolicLink"), "\\\\?\\USB#Vid_1#0001#{198b}");
  EXPECT_EQ(testing::read_bytes(directory / "Control" / "Linked"), "1");

  EXPECT_EQ(registry_read_string(link_key, "SymbolicLink"), "\\\\?\\USB#Vid_1#0001#{198b}");
  // Value names match whatever their case: "symboliclink" finds the file written as
  // "SymbolicLink".
  EXPECT_EQ(registry_read_string(link_key, "symboliclink"), "\\\\?\\USB#Vid_1#0001#{198b}");
  // Key parts match regardless of case too: "CONTROL" reaches the "Control" folder.
  EXPECT_EQ(registry_read_dword(link_key + "\\CONTROL", "linked"), 1u);
  // A missing value and a missing key both give nullopt, not an empty string or zero.
  EXPECT_EQ(registry_read_string(link_key, "Missing"), std::nullopt);
  EXPECT_EQ(registry_read_dword("SYSTEM\\Nowhere", "Linked"), std::nullopt);
}

// Each file is written raw, bypassing registry_write_dword, so the parser sees exactly the text in
// the table.
TEST_F(Registry, DwordsMustBeDecimalNumbers) {
  const struct {
    const char* text;
    std::optional<std::uint32_t> expected;
  } cases[] = {{"0", 0u}, {"4294967295", 4294967295u}, {"7\n", 7u}, {"12x", std::nullopt},
               {"", std::nullopt}, {"-1", std::nullopt}, {"4294967296", std::nullopt}};
  // Accepted: 0, the largest uint32 4294967295, and "7" with one trailing newline. Refused:
  // trailing junk, empty text, a sign, and 4294967296, one past the uint32 range.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    testing::write_bytes(scratch_ / "K" / "V", c.text);
    EXPECT_EQ(registry_read_dword("K", "V"), c.expected);
  }
}

TEST_F(Registry, SubkeysEnumerateInNameOrderAndCanBeDeleted) {
  // Created in the order b, a, c so the sorted listing below can't come from creation order.
  for (const char* name : {"b", "a", "c"}) ASSERT_TRUE(registry_create_key(std::string(kClassKey) + "\\" + name));
  // A value file sitting in the key folder must not show up among the subkeys.
  ASSERT_TRUE(registry_write_dword(kClassKey, "NotAKey", 3));  // values are not subkeys
  EXPECT_EQ(registry_enum_subkeys(kClassKey), (std::vector<std::string>{"a", "b", "c"}));
  // Looking up "B" finds the key created as "b".
  EXPECT_TRUE(registry_key_exists(std::string(kClassKey) + "\\B"));

  EXPECT_TRUE(registry_delete_key(std::string(kClassKey) + "\\b"));
  EXPECT_EQ(registry_enum_subkeys(kClassKey), (std::vector<std::string>{"a", "c"}));
  // Listing an absent key gives an empty vector, not an error.
  EXPECT_TRUE(registry_enum_subkeys("SYSTEM\\Nowhere").empty());
}

TEST_F(Registry, NamesThatAreNotFileNamesAreRefused) {
  EXPECT_FALSE(registry_write_string("SYSTEM\\..\\..\\escape", "V", "x"));
  // A '/' inside a value name is refused, since it would split the name into folders.
  EXPECT_FALSE(registry_write_string("SYSTEM", "a/b", "x"));
  EXPECT_FALSE(registry_delete_key(""));
  EXPECT_FALSE(std::filesystem::exists(scratch_.path().parent_path() / "escape"));
}

}  // namespace
}  // namespace platform
