/*
 * Tests the INI profile functions. Reads follow the profile rules: names ignore case, the first
 * duplicate wins, values are trimmed and unquoted, GBK on disk comes back as UTF-8, and results
 * are cut to a buffer size. Integers convert with wrap-around. Writes change only the lines they
 * must, keep line ends, permissions and symbolic links, refuse texts that would break the file,
 * and in batches write all entries or none.
 */
#include "platform/profile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/support/scratch_directory.h"

namespace platform {
namespace {

using testing::read_bytes;
using testing::ScratchDirectory;
using testing::write_bytes;

// "测试" in UTF-8 and in GBK.
const std::string kChineseUtf8 = "\xE6\xB5\x8B\xE8\xAF\x95";
const std::string kChineseGbk = "\xB2\xE2\xCA\xD4";

// The sample uses CR LF line ends and a GBK name. It repeats the key Count (12, then 99), repeats
// the section in another case ([tool]), puts blanks around names, and has a 300-character value
// for truncation.
std::string sample_file() {
  return "; factory settings\r\n"
         "[Tool]\r\n"
         "Name = " + kChineseGbk + "  \r\n"
         "Count=12\r\n"
         "Quoted = \"  padded  \"\r\n"
         "Single='x'\r\n"
         "Mismatched=\"abc'\r\n"
         "Expr = a=b\r\n"
         "Empty =\r\n"
         "Negative=  -7\r\n"
         "Hex=0x1F\r\n"
         "Trailing=12abc\r\n"
         "Letters=abc\r\n"
         "Long=" + std::string(300, 'L') + "\r\n"
         "Count=99\r\n"
         "\r\n"
         "[tool]\r\n"
         "Count=5\r\n"
         "Other=only in the second copy\r\n"
         "[ Spaced Section ]\r\n"
         "  Key With Blanks  =  v  \r\n"
         "[" + kChineseGbk + "]\r\n" +
         kChineseGbk + "=cn\r\n";
}

// SetUp writes a fresh sample before each test. file_ is declared after scratch_ because its
// initializer uses scratch_, and members are built in declaration order.
class ProfileRead : public ::testing::Test {
 protected:
  void SetUp() override { write_bytes(file_, sample_file()); }
  ScratchDirectory scratch_;
  std::filesystem::path file_ = scratch_ / "config.ini";
};

// buffer_size acts like a caller's buffer that includes a terminator, so at most buffer_size minus
// one bytes come back.
struct StringCase {
  const char* section;
  const char* key;
  const char* default_value;
  std::size_t buffer_size;
  std::string expected;
};

TEST_F(ProfileRead, StringsFollowTheProfileRules) {
  // Only the first [Tool] or [tool] section is searched, so Other, which appears only in the
  // second copy, reads as absent. Within that section the first Count, 12, wins over the later 99.
  const StringCase cases[] = {
      {"TOOL", "name", "-", 260, kChineseUtf8},                       // names ignore case, blanks trimmed
      {"tool", "COUNT", "-", 260, "12"},                              // first duplicate key wins
      {"Tool", "Other", "absent", 260, "absent"},                     // only the first duplicate section counts
      {"Tool", "Quoted", "-", 260, "  padded  "},                     // one pair of quotes removed
      {"Tool", "Single", "-", 260, "x"},
      {"Tool", "Mismatched", "-", 260, "\"abc'"},                     // unmatched quotes stay
      {"Tool", "Expr", "-", 260, "a=b"},                              // the value keeps later '='
      {"Tool", "Empty", "default", 260, ""},                          // present but empty is not missing
      {"Tool", "Missing", "default", 260, "default"},
      {"Nowhere", "Count", "default", 260, "default"},
      {"Spaced Section", "key with blanks", "-", 260, "v"},
      {"\xE6\xB5\x8B\xE8\xAF\x95", "\xE6\xB5\x8B\xE8\xAF\x95", "-", 260, "cn"},
      {"Tool", "Long", "-", 260, std::string(259, 'L')},              // cut to the buffer less one
      {"Tool", "Expr", "-", 4, "a=b"},
      {"Tool", "Count", "-", 2, "1"},
      {"Tool", "Name", "-", 4, "\xE6\xB5\x8B"},                       // never half a double-byte character
      {"Tool", "Name", "-", 5, kChineseUtf8},
      {"Tool", "Missing", "defaults", 4, "def"},                       // the default is cut too
      {"Tool", "Count", "-", 0, ""},
  };
  // The limit counts bytes of the GBK text on disk. The GBK name is 4 bytes, so buffer 4 leaves
  // room for 3, which would split its second character. Only the first character is kept, 3 bytes
  // in UTF-8. Buffer 5 fits all 4 bytes.
  for (const StringCase& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key + " buffer " + std::to_string(c.buffer_size));
    // The default is cut by the same limit ("defaults" in 4 gives "def"), and buffer 0 gives an
    // empty string.
    EXPECT_EQ(profile_read_string(file_, c.section, c.key, c.default_value, c.buffer_size), c.expected);
  }
}

// The conversion reads a sign, an optional 0x prefix and the leading digits, and ignores the rest.
// A value with no digits gives 0, but an empty value gives the default.
TEST_F(ProfileRead, IntegersConvertLikeTheSystem) {
  const struct {
    const char* key;
    int expected;
  } cases[] = {
      {"Count", 12}, {"Negative", -7}, {"Hex", 31}, {"Trailing", 12},
      {"Letters", 0},     // no digits: the conversion gives 0
      {"Empty", -1},      // empty value: the default
      {"Missing", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // The section is asked for as "tool" and matches the first, capitalized [Tool].
    EXPECT_EQ(profile_read_int(file_, "tool", c.key, -1), c.expected);
  }
}

TEST(ProfileMissingFile, GivesDefaults) {
  ScratchDirectory scratch;
  EXPECT_EQ(profile_read_int(scratch / "absent.ini", "Tool", "Count", 42), 42);
  EXPECT_EQ(profile_read_string(scratch / "absent.ini", "Tool", "Name", "dflt", 260), "dflt");
  // A folder in place of the file also gives the defaults.
  EXPECT_EQ(profile_read_string(scratch.path(), "Tool", "Name", "dflt", 260), "dflt");  // a folder, not a file
}

TEST(ProfileInteger, WrapsAndSignsLikeTheSystem) {
  ScratchDirectory scratch;
  const auto file = scratch / "n.ini";
  write_bytes(file, "[N]\nbig=4294967297\nneg_hex=-0x10\nplus=+8\nbare_hex=0x\nblank_lead=\t 3\n");
  // 4294967297 is 2^32 + 1, which wraps to 1 in 32 bits.
  EXPECT_EQ(profile_read_int(file, "N", "big", 0), 1);
  // A minus sign before the 0x prefix negates the hex value: -0x10 gives -16.
  EXPECT_EQ(profile_read_int(file, "N", "neg_hex", 0), -16);
  EXPECT_EQ(profile_read_int(file, "N", "plus", 0), 8);
  // "0x" with no digits is not empty, so it converts to 0 instead of giving the default 9.
  EXPECT_EQ(profile_read_int(file, "N", "bare_hex", 9), 0);
  // Leading tabs and blanks are skipped before the number.
  EXPECT_EQ(profile_read_int(file, "N", "blank_lead", 0), 3);
}

// An empty `before` means the case starts with no file at all.
struct WriteCase {
  const char* name;
  std::string before;  // empty: no file
  const char* section;
  const char* key;
  std::string value;
  std::string after;
};

// A half-edited line ("CpuType" alone) is a key without a value: strings and
// integers give the caller's default, so a board file with it fails to load.
// It is the first match like any other line, as with the Windows functions.
TEST(ProfileHalfEditedLine, ReadsAsMissing) {
  ScratchDirectory scratch;
  const auto file = scratch / "half.ini";
  write_bytes(file, "[UserSetting]\r\nCpuType\r\n  SystemUsed  \r\nSystemUsed=4\r\n");
  EXPECT_EQ(profile_read_string(file, "UserSetting", "CpuType", "ERORR", 260), "ERORR");
  EXPECT_EQ(profile_read_int(file, "UserSetting", "CpuType", -1), -1);
  // The bare "SystemUsed" line is the first match and has no value, so it hides SystemUsed=4 below
  // it and the read gives the default.
  EXPECT_EQ(profile_read_int(file, "UserSetting", "SystemUsed", -1), -1);
  ASSERT_TRUE(profile_write_string(file, "UserSetting", "CpuType", "3"));
  // The write fills the bare CpuType line with "=3", so the key now reads as set.
  EXPECT_EQ(profile_read_int(file, "UserSetting", "CpuType", -1), 3);
}

TEST(ProfileWrite, ChangesOnlyWhatItMust) {
  // In these cases, a replaced line keeps its indent and key spelling but drops its trailing
  // blanks. A new key goes after the section's last entry, before any comment or blank line. New
  // lines copy the file's line end, and a missing file starts with CR LF.
  const WriteCase cases[] = {
      {"replace keeps layout and CR LF",
       "; head\r\n[A]\r\n  Key = old  \r\nnext=1\r\n\r\n[B]\r\nKey=b\r\n", "a", "KEY", "new",
       "; head\r\n[A]\r\n  Key = new\r\nnext=1\r\n\r\n[B]\r\nKey=b\r\n"},
      {"new key goes after the section's last entry",
       "[A]\r\nx=1\r\n; note\r\n\r\n[B]\r\ny=2\r\n", "A", "z", "3",
       "[A]\r\nx=1\r\nz=3\r\n; note\r\n\r\n[B]\r\ny=2\r\n"},
      {"new section uses the file's LF line ends", "[A]\nx=1\n", "B", "k", "v", "[A]\nx=1\n\n[B]\nk=v\n"},
      {"unterminated last line", "[A]\nx=1", "A", "y", "2", "[A]\nx=1\ny=2\n"},
      {"missing file is created with CR LF", "", "Sec", "k", "v", "[Sec]\r\nk=v\r\n"},
      {"a line without '=' gets its '=' and value", "[A]\r\n  flag \r\n", "A", "flag", "1",
       "[A]\r\nflag=1\r\n"},
      {"first duplicate section takes the write", "[A]\nx=1\n[a]\nx=2\n", "A", "x", "9",
       "[A]\nx=9\n[a]\nx=2\n"},
      {"empty section header line kept", "[A]\n", "A", "k", "", "[A]\nk=\n"},
      {"value stored as GBK", "[A]\r\n", "A", "Name", kChineseUtf8, "[A]\r\nName=" + kChineseGbk + "\r\n"},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own scratch folder, so no case sees another's file.
    ScratchDirectory scratch;
    const auto file = scratch / "w.ini";
    if (!c.before.empty()) write_bytes(file, c.before);
    ASSERT_TRUE(profile_write_string(file, c.section, c.key, c.value));
    EXPECT_EQ(read_bytes(file), c.after);
    // Whatever the layout, reading back gives exactly the value that was written.
    EXPECT_EQ(profile_read_string(file, c.section, c.key, "?", 260), c.value);
  }
}

// A newline in a value, an '=' in a key, a ']' in a section, or a blank key is refused. The file
// is then left byte for byte as it was.
TEST(ProfileWrite, RefusesTextsThatWouldBreakTheFile) {
  ScratchDirectory scratch;
  const auto file = scratch / "w.ini";
  write_bytes(file, "[A]\nk=1\n");
  EXPECT_FALSE(profile_write_string(file, "A", "k", "two\nlines"));
  EXPECT_FALSE(profile_write_string(file, "A", "k=x", "1"));
  EXPECT_FALSE(profile_write_string(file, "A]", "k", "1"));
  EXPECT_FALSE(profile_write_string(file, "A", " ", "1"));
  EXPECT_EQ(read_bytes(file), "[A]\nk=1\n");
  // A missing folder is not created, so the write fails.
  EXPECT_FALSE(profile_write_string(scratch / "no_folder" / "w.ini", "A", "k", "1"));
}

TEST(ProfileWrite, KeepsFilePermissionsAndLeavesNoTemporaryFiles) {
  ScratchDirectory scratch;
  const auto file = scratch / "w.ini";
  write_bytes(file, "[A]\n");
  std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                         std::filesystem::perms::group_read);
  ASSERT_TRUE(profile_write_string(file, "A", "k", "1"));
  // The permissions are compared under perms::all, and the replacement must end with the original
  // owner and group bits.
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read);
  // Only the settings file remains in the folder, so no temporary file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch.path()), {}), 1);
}

TEST(ProfileWrite, ThroughASymbolicLinkChangesTheTarget) {
  ScratchDirectory scratch;
  write_bytes(scratch / "real.ini", "[A]\n");
  std::filesystem::create_symlink("real.ini", scratch / "link.ini");
  ASSERT_TRUE(profile_write_string(scratch / "link.ini", "A", "k", "1"));
  // The link stays a link, and its relative target, real.ini next to it, takes the change.
  EXPECT_TRUE(std::filesystem::is_symlink(scratch / "link.ini"));
  EXPECT_EQ(read_bytes(scratch / "real.ini"), "[A]\nk=1\n");
}


TEST(ProfileWriteMany, EndsAsTheSameWritesOneByOne) {
  const std::string before = "; head\r\n[A]\r\n  Key = old  \r\n\r\n[B]\r\ny=2\r\n";
  // The entries overlap: "a"/"KEY" and later "A"/"key" name the same key, so "last" must win.
  // "B"/"y" becomes empty, and section C is new.
  const ProfileEntry entries[] = {
      {"a", "KEY", "new"}, {"B", "y", ""}, {"C", "fresh", kChineseUtf8}, {"A", "added", "1"}, {"A", "key", "last"},
  };
  ScratchDirectory scratch;
  const auto one_by_one = scratch / "one.ini";
  const auto at_once = scratch / "many.ini";
  write_bytes(one_by_one, before);
  write_bytes(at_once, before);
  for (const ProfileEntry& e : entries) ASSERT_TRUE(profile_write_string(one_by_one, e.section, e.key, e.value));
  ASSERT_TRUE(profile_write_strings(at_once, entries));
  // The batch must give a file byte-identical to applying the same entries one at a time, in
  // order.
  EXPECT_EQ(read_bytes(at_once), read_bytes(one_by_one));
  EXPECT_EQ(profile_read_string(at_once, "A", "Key", "?", 260), "last");

  // A missing file is created with all of them.
  const auto created = scratch / "created.ini";
  ASSERT_TRUE(profile_write_strings(created, entries));
  EXPECT_EQ(profile_read_string(created, "C", "fresh", "?", 260), kChineseUtf8);
}

TEST(ProfileWriteMany, OneRefusedEntryWritesNothing) {
  ScratchDirectory scratch;
  const auto file = scratch / "w.ini";
  write_bytes(file, "[A]\nk=1\n");
  const ProfileEntry entries[] = {{"A", "k", "2"}, {"A", "bad=key", "3"}};
  // The second entry's key is refused, so not even the valid first entry is written.
  EXPECT_FALSE(profile_write_strings(file, entries));
  EXPECT_EQ(read_bytes(file), "[A]\nk=1\n");
  const ProfileEntry broken_value[] = {{"A", "k", "2"}, {"A", "j", "two\nlines"}};
  EXPECT_FALSE(profile_write_strings(file, broken_value));
  EXPECT_EQ(read_bytes(file), "[A]\nk=1\n");
  // Only the first entry is passed ({entries, 1}), and the batch still fails because the folder
  // does not exist.
  EXPECT_FALSE(profile_write_strings(scratch / "no_folder" / "w.ini", {entries, 1}));
}

TEST(ProfileWriteMany, AFileThatAlreadyHoldsTheValuesIsNotReplaced) {
  ScratchDirectory scratch;
  const auto file = scratch / "w.ini";
  write_bytes(file, "[A]\r\nk=1\r\nj=x\r\n");
  // An hour back: a replacement is a new file, written now.
  const auto old_time = std::filesystem::last_write_time(file) - std::chrono::hours(1);
  std::filesystem::last_write_time(file, old_time);
  const ProfileEntry same[] = {{"A", "k", "1"}, {"a", "J", "x"}};
  // Both writes match what is stored, including "a"/"J" matched without regard to case, so the
  // file must be left as it is.
  ASSERT_TRUE(profile_write_strings(file, same));
  ASSERT_TRUE(profile_write_string(file, "A", "k", "1"));
  EXPECT_EQ(std::filesystem::last_write_time(file), old_time);
  // A changed value does replace the file, and only that line differs afterwards.
  ASSERT_TRUE(profile_write_string(file, "A", "k", "2"));
  EXPECT_NE(std::filesystem::last_write_time(file), old_time);
  EXPECT_EQ(read_bytes(file), "[A]\r\nk=2\r\nj=x\r\n");
}

}  // namespace
}  // namespace platform
