// The commands of plessa-settings on small files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tools/plessa-settings/settings_commands.h"

namespace plessa::settings_tool {
namespace {

// Each test gets its own temporary directory named after the test, and it is removed afterwards.
class SettingsToolTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("plessa_settings_tool_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path write(const char* name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return dir_ / name;
  }
  std::string read(const char* name) {
    std::ifstream stream(dir_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), {});
  }
  std::filesystem::path dir_;
};

TEST_F(SettingsToolTest, AuthoredScrambledFileShowsAsUtf8AndUnscramblesBack) {
  const auto text = write("in.txt", "[B]\r\nk = 1; // note\r\n[A]\r\nname = \xE9\x97\xAA\xE5\xAD\x98;\r\n");
  std::ostringstream out, err;
  // The input is UTF-8 with CRLF line ends, and section B comes before A. It is encoded once plain
  // (false) and once scrambled (true).
  ASSERT_EQ(encode(text, dir_ / "plain.ini", false, err), 0);
  ASSERT_EQ(encode(text, dir_ / "scrambled.ini", true, err), 0);
  EXPECT_NE(read("plain.ini"), read("scrambled.ini"));

  // The true flag goes with the scrambled file. Output is UTF-8 with LF line ends, sections sorted
  // A before B, the "//" comment dropped, and a blank line between sections.
  EXPECT_EQ(show(dir_ / "scrambled.ini", true, out, err), 0);
  EXPECT_EQ(out.str(), "[A]\nname = \xE9\x97\xAA\xE5\xAD\x98;\n\n[B]\nk = 1;\n");

  // Scrambling an already scrambled file gives the plain bytes back, because the XOR cancels.
  ASSERT_EQ(scramble(dir_ / "scrambled.ini", dir_ / "back.ini", err), 0);
  EXPECT_EQ(read("back.ini"), read("plain.ini"));
  EXPECT_TRUE(err.str().empty());
}

TEST_F(SettingsToolTest, ParseErrorPrintsTheLibraryMessageAndFails) {
  const auto text = write("bad.txt", "[A]\r\nk = 1\r\n");
  std::ostringstream out, err;
  // Encoding plain text succeeds even without the ';'. The error only appears when show parses the
  // file, and err then gets the library's message plus a newline.
  ASSERT_EQ(encode(text, dir_ / "bad.ini", false, err), 0);
  EXPECT_EQ(show(dir_ / "bad.ini", false, out, err), 1);
  EXPECT_EQ(err.str(), "[Ini File Error] " + (dir_ / "bad.ini").string() + "\n : Missing ';' on line = 1.\n");
  EXPECT_EQ(show(dir_ / "missing.ini", false, out, err), 1);
  // err still holds the first message, so this searches the text rather than comparing all of it.
  EXPECT_NE(err.str().find("[Error] : Cann't open file, "), std::string::npos);
}

// A line shaped like a traits entry with TABs around "=": one of its TABs
// scrambles into a line break, which unscrambling skips.
constexpr const char* kTraitsWithTabs =
    "[Traits]\r\nec da 10 95 44 ff\t=\t1\t1\t2048\t64\t2\t1\t1\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t64;\r\n";

TEST_F(SettingsToolTest, ScrambleAndEncodeRefuseATextThatWouldNotReadBack) {
  const std::string plain_text = kTraitsWithTabs;
  const auto text = write("tabs.txt", plain_text);
  std::ostringstream err;
  EXPECT_EQ(encode(text, dir_ / "tabs.ini", true, err), 1);
  EXPECT_NE(err.str().find("tabs.txt: line 2, column "), std::string::npos) << err.str();
  EXPECT_NE(err.str().find("U+0009"), std::string::npos) << err.str();
  EXPECT_FALSE(std::filesystem::exists(dir_ / "tabs.ini"));

  // The same through scramble on the plain settings file.
  ASSERT_EQ(encode(text, dir_ / "plain.ini", false, err), 0);
  // A fresh stream, so the search can only match what scramble itself printed.
  std::ostringstream scramble_err;
  EXPECT_EQ(scramble(dir_ / "plain.ini", dir_ / "scrambled.ini", scramble_err), 1);
  EXPECT_NE(scramble_err.str().find("plain.ini: line 2, column "), std::string::npos) << scramble_err.str();
  EXPECT_FALSE(std::filesystem::exists(dir_ / "scrambled.ini"));
}

TEST_F(SettingsToolTest, EncodeTurnsLoneLineFeedsIntoCrLfAndDropsAUtf8ByteOrderMark) {
  // With LF alone, the "//" comment would run to the end of the file.
  const auto text = write("lf.txt", "\xEF\xBB\xBF[A]\nk = 1; // note\nj = 2;\r\n[B]\nm = 3;\n");
  std::ostringstream out, err;
  ASSERT_EQ(encode(text, dir_ / "lf.ini", true, err), 0) << err.str();
  EXPECT_EQ(show(dir_ / "lf.ini", true, out, err), 0) << err.str();
  // Keys are sorted within their section, so j comes before k.
  EXPECT_EQ(out.str(), "[A]\nj = 2;\nk = 1;\n\n[B]\nm = 3;\n");
  const std::string bytes = read("lf.ini");
  ASSERT_GE(bytes.size(), 4u);
  // The encoded file begins with the UTF-16LE mark FF FE.
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
}

}  // namespace
}  // namespace plessa::settings_tool
