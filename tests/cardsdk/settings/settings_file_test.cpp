// Settings files on disk: the byte-order mark and odd-length rules, opening
// failures, and scrambled files checked against a Mersenne Twister written
// here from its published definition.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "cardsdk/base/error.h"
#include "cardsdk/settings/ini_file.h"
#include "cardsdk/settings/scramble.h"
#include "cardsdk/settings/settings_text.h"
#include "platform/codepage.h"

namespace plessa {
namespace {

// MT19937 from its definition (Matsumoto and Nishimura), independent of the
// standard library's engine that the code under test uses.
class ReferenceMt19937 {
 public:
  // The seed becomes word 0, and each later word mixes the previous word with its own index. The
  // array holds 624 words, and index_ starts at 624, so the first next() call twists before any
  // output is drawn.
  explicit ReferenceMt19937(std::uint32_t seed) {
    state_[0] = seed;
    for (std::uint32_t i = 1; i < 624; ++i) {
      state_[i] = 1812433253u * (state_[i - 1] ^ (state_[i - 1] >> 30)) + i;
    }
  }
  std::uint32_t next() {
    // Each twist produces 624 outputs. Reaching index 624, including on the very first call,
    // regenerates the whole state before the next word is read.
    if (index_ == 624) twist();
    std::uint32_t y = state_[index_++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
  }

 private:
  void twist() {
    for (std::size_t i = 0; i < 624; ++i) {
      // y takes the top bit of word i and the low 31 bits of word i+1, wrapping to word 0 at the
      // end. For i of 227 and above, (i + 397) % 624 falls below i, so those words read values
      // already twisted in this same pass.
      const std::uint32_t y = (state_[i] & 0x80000000u) | (state_[(i + 1) % 624] & 0x7FFFFFFFu);
      state_[i] = state_[(i + 397) % 624] ^ (y >> 1) ^ ((y & 1u) ? 0x9908B0DFu : 0u);
    }
    index_ = 0;
  }
  std::array<std::uint32_t, 624> state_{};
  std::size_t index_ = 624;
};

class SettingsFileTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("plessa_settings_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::wstring write(const std::string& name, const std::string& bytes) {
    const auto file = dir_ / name;
    std::ofstream(file, std::ios::binary) << bytes;
    return platform::utf8_to_wide(file.string());
  }

  std::filesystem::path dir_;
};

std::string utf16le(std::u16string_view units) {
  std::string bytes;
  for (const char16_t unit : units) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

// The reference is only trusted as a check on the scrambler once its 10000th output from seed 5489
// matches the known value.
TEST(ReferenceMt19937Test, MatchesThePublishedCheckValue) {
  ReferenceMt19937 reference(5489u);
  std::uint32_t value = 0;
  for (int i = 0; i < 10000; ++i) value = reference.next();
  EXPECT_EQ(value, 4123659995u);
}

TEST_F(SettingsFileTest, ShortFilesAreEmpty) {
  // The three inputs are an empty file, a file holding only the two-byte mark, and a mark plus one
  // stray byte. The stray byte is an odd last byte, so it is dropped and no text is left. All
  // three must give a file with no sections.
  for (const std::string& bytes : {std::string(), std::string("\xFF\xFE"), std::string("\xFF\xFE[")}) {
    EXPECT_TRUE(CIniFile(write("short.ini", bytes)).sections().empty());
  }
}

// The first two bytes are skipped whatever they hold: "ab" in place of FF FE still parses. A
// trailing '/' makes the length odd, and that byte is ignored rather than read as half a unit.
TEST_F(SettingsFileTest, MarkIsSkippedWhateverItHoldsAndAnOddLastByteIsIgnored) {
  const std::string body = utf16le(u"[A]\r\nk = 1;");
  EXPECT_EQ(CIniFile(write("bom.ini", "\xFF\xFE" + body)).read_int(L"A", L"k"), 1);
  EXPECT_EQ(CIniFile(write("nobom.ini", "ab" + body)).read_int(L"A", L"k"), 1);
  EXPECT_EQ(CIniFile(write("odd.ini", "\xFF\xFE" + body + "/")).read_int(L"A", L"k"), 1);
}

TEST_F(SettingsFileTest, WideCharactersBeyondTheBasicPlaneRoundTrip) {
  // U+1F600 needs a surrogate pair in UTF-16, so this checks that the pair is encoded and decoded
  // as one character rather than two halves.
  const std::wstring text = L"[A]\r\nk = \U0001F600\u4E2D;";
  const std::wstring path = write("wide.ini", encode_settings_text(text, std::nullopt));
  EXPECT_EQ(CIniFile(path).read_string(L"A", L"k"), L"\U0001F600\u4E2D");
  // A lone surrogate is not a character; it reads as the replacement mark.
  EXPECT_EQ(decode_settings_bytes(std::span<const std::uint8_t>(
                                      reinterpret_cast<const std::uint8_t*>("\xFF\xFE\x00\xD8" "a\0"), 6),
                                  std::nullopt),
            L"\uFFFDa");
}

// Without a load mode, a missing file throws COpenFileError, and its message carries the path.
// With record_path_only, no open is tried and no exception is thrown; path() still returns what
// was given.
TEST_F(SettingsFileTest, OpenFailuresNameThePath) {
  const std::wstring missing = platform::utf8_to_wide((dir_ / "missing.ini").string());
  try {
    CIniFile file(missing);
    ADD_FAILURE() << "opened a missing file";
  } catch (const COpenFileError& error) {
    EXPECT_EQ(error.code(), 0x6000000);
    EXPECT_EQ(error.message(), L"[Error] : Cann't open file, " + missing + L".");
  }
  EXPECT_NO_THROW(CIniFile(missing, CIniFile::Load::record_path_only));
  EXPECT_EQ(CIniFile(missing, kSettingsSeed, CIniFile::Load::record_path_only).path(), missing);
}

TEST_F(SettingsFileTest, AHugeFileIsRefusedBeforeItIsRead) {
  const auto file = dir_ / "huge.ini";
  std::ofstream(file, std::ios::binary) << "\xFF\xFE";
  // 2^31 bytes is exactly 2 GiB. Everything past the mark reads as zero bytes, so only a size
  // check made before reading can produce the error expected below.
  std::filesystem::resize_file(file, std::uintmax_t{1} << 31);  // sparse: takes no disk space
  const std::wstring path = platform::utf8_to_wide(file.string());
  try {
    CIniFile settings(path);
    ADD_FAILURE() << "read a 2 GiB settings file";
  } catch (const CError& error) {
    EXPECT_EQ(error.message(), L"[Error] : Cannot read file, " + path + L".");
  }
}

TEST_F(SettingsFileTest, ParseErrorsNameTheFile) {
  // "k = 1" has no closing ';', so parsing must fail, and the message must include the file's path
  // followed by a newline.
  const std::wstring path = write("bad.ini", encode_settings_text(L"[A]\r\nk = 1", std::nullopt));
  try {
    CIniFile file(path);
    ADD_FAILURE() << "parsed a broken file";
  } catch (const CIniFileError& error) {
    EXPECT_EQ(error.message(), L"[Ini File Error] " + path + L"\n : Missing ';' on line = 1.");
  }
}

TEST_F(SettingsFileTest, KnownAnswerScrambledFileDecodes) {
  // Scramble by hand: every unit but CR and LF takes the low four bits of the
  // top byte of the next MT19937 output.
  const std::u16string plain = u"[A]\r\nk = 0x2A;\r\n\u4E2D=\u6587;";
  std::u16string scrambled = plain;
  // The file is decoded below with kSettingsSeed, so this hand seed must give the same stream for
  // the decode to succeed.
  ReferenceMt19937 stream(0x3C5A1D07u);
  for (char16_t& unit : scrambled) {
    // CR and LF are passed over before next() is called, so they consume no output. Every other
    // unit uses one output in order.
    if (unit == u'\r' || unit == u'\n') continue;
    // Bits 24 to 27 of the output pick the XOR value, 0 to 15. For example, '[' (0x5B) can only
    // become a unit in 0x50 to 0x5F.
    unit = static_cast<char16_t>(unit ^ ((stream.next() >> 24) & 0x0F));
  }
  // If the stream happened to give zero for every unit, the file would be plain and the test would
  // prove nothing.
  ASSERT_NE(scrambled, plain);
  const std::string file_bytes = "\xFF\xFE" + utf16le(scrambled);
  const std::wstring path = write("scrambled.ini", file_bytes);

  CIniFile file(path, kSettingsSeed);
  EXPECT_EQ(file.read_int(L"A", L"k"), 42);
  EXPECT_EQ(file.read_string(L"A", L"\u4E2D"), L"\u6587");
  // The encoder and the in-place byte form agree with the hand computation.
  EXPECT_EQ(encode_settings_text(L"[A]\r\nk = 0x2A;\r\n\u4E2D=\u6587;", kSettingsSeed), file_bytes);
  std::string bytes = "\xFF\xFE" + utf16le(plain);
  // The scramble starts two bytes in, past the mark, so the mark itself is never changed.
  scramble_utf16le(std::span(reinterpret_cast<std::uint8_t*>(bytes.data()) + 2, bytes.size() - 2), kSettingsSeed);
  EXPECT_EQ(bytes, file_bytes);
}

TEST_F(SettingsFileTest, ScramblingTwiceGivesTheTextBack) {
  std::u16string units(5000, u'\0');
  // i * 7919 wraps to 16 bits, which gives varied units. For example, i = 9 gives 71271 - 65536 =
  // 5735.
  for (std::size_t i = 0; i < units.size(); ++i) units[i] = static_cast<char16_t>(i * 7919u);
  const std::u16string original = units;
  scramble_units(units, kSettingsSeed);
  EXPECT_NE(units, original);
  for (std::size_t i = 0; i < units.size(); ++i) {
    // Only the low four bits may change, matching the 0x0F mask.
    ASSERT_EQ(units[i] & 0xFFF0, original[i] & 0xFFF0) << "upper twelve bits changed at " << i;
  }
  // The same seed gives the same stream, and XOR with it a second time cancels the first.
  scramble_units(units, kSettingsSeed);
  EXPECT_EQ(units, original);
}

}  // namespace
}  // namespace plessa
