// Typed reads with their defaults and messages, writes and merges.
#include <gtest/gtest.h>

#include <functional>

#include "cardsdk/base/error.h"
#include "cardsdk/settings/ini_file.h"
#include "cardsdk/settings/integer_text.h"

namespace plessa {
namespace {

// Several entries share a line, separated only by ';'. The keys cover hex, trailing letters, a
// negative, an empty value, a word, the 32-bit all-ones value, and integer lists, one of which
// starts with a comma.
CIniFile sample() {
  return CIniFile::from_text(
      L"[A]\r\n"
      L"hex = 0x10; trail = 10x; neg = -5; empty = ; word = abc; big = 0xFFFFFFFF;\r\n"
      L"three = 1, 2 ,3; six = 1 2 3 4 5 0x10; lead = ,5;\r\n"
      L"words = one\ttwo  three;\r\n",
      L"c.ini");
}

// Expected result of parse_setting_integer; nullopt means the text must be rejected.
struct IntCase {
  const wchar_t* text;
  std::optional<int> expected;
};

// Conversion skips leading spaces, takes an optional sign and a 0x or 0X prefix, then reads as
// many digits as it can and ignores the rest: "1x5" gives 1 and "0x" gives 0. The value must fit
// in 32 bits. 0xFFFFFFFF comes back as the all-ones pattern -1. Decimal 2147483648, anything over
// 32 bits, and text without a leading digit are rejected.
TEST(IniReadTest, IntegerConversion) {
  const IntCase cases[] = {
      {L"0x10", 16},      {L"0X1f", 31},  {L"10x", 10},  {L"1x5", 1},   {L"-5", -5},
      {L"+7", 7},         {L"  42", 42},  {L"12abc", 12}, {L"0x", 0},   {L"0xFFFFFFFF", -1},
      {L"2147483647", 2147483647},        {L"-2147483648", -2147483647 - 1},
      {L"2147483648", std::nullopt},      {L"0x100000000", std::nullopt},
      {L"abc", std::nullopt},             {L"x1", std::nullopt},      {L"-", std::nullopt},
      {L"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "text of length " << std::wstring(c.text).size());
    EXPECT_EQ(parse_setting_integer(c.text), c.expected);
  }
}

// One failure case: the read to attempt, plus the code and exact message it must throw.
struct ErrorCase {
  const char* name;
  std::function<void(CIniFile&)> read;
  int code;
  const wchar_t* message;
};

// Messages are compared exactly as written. Failures for a missing section, a missing key or a bad
// conversion carry the file name and a line break before " : ". The count message from read_ints
// has no break, but the one from read_words does. A list item that fails conversion throws with
// code -1 and no file name.
TEST(IniReadTest, FailuresCarryTheirCodesAndMessages) {
  const ErrorCase cases[] = {
      {"section missing", [](CIniFile& f) { f.read_string(L"Z", L"k"); }, 0x4000001,
       L"[Ini File Error] c.ini\n : Can't find [Z]."},
      {"key missing", [](CIniFile& f) { f.read_string(L"A", L"z"); }, 0x4000002,
       L"[Ini File Error] c.ini\n : Cann't find \"z\" in the [A]."},
      {"empty integer", [](CIniFile& f) { f.read_int(L"A", L"empty"); }, 0x4000003,
       L"[Ini File Error] c.ini\n : Cann't convert empty string to integer."},
      {"bad integer", [](CIniFile& f) { f.read_int(L"A", L"word"); }, 0x4000003,
       L"[Ini File Error] c.ini\n : Cann't convert \"abc\" to integer."},
      {"short integer list", [](CIniFile& f) { f.read_ints(L"A", L"three", 5); }, 0x4000004,
       L"[Ini File Error] c.ini : Actual integer count = 3, not 5 when Read \"three\" in the [A]."},
      {"short word list", [](CIniFile& f) { f.read_words(L"A", L"words", 4); }, 0x4000004,
       L"[Ini File Error] c.ini\n : Actual integer count = 3, not 4 when Read \"words\" in the [A]."},
      {"empty list item", [](CIniFile& f) { f.read_ints(L"A", L"lead", 1); }, -1,
       L"[ Error] : Cann't convert empty string to integer."},
      {"bad list item", [](CIniFile& f) { f.read_ints(L"A", L"word", 1); }, -1,
       L"[Error] : Cann't convert \"abc\" to integer."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CIniFile file = sample();
    try {
      c.read(file);
      ADD_FAILURE() << "read without error";
    } catch (const CError& error) {
      EXPECT_EQ(error.code(), c.code);
      EXPECT_EQ(error.message(), c.message);
    }
  }
}

// read_ints keeps only the first count values, five of six here. A negative number is kept as its
// unsigned two's-complement value, so -5 becomes 0xFFFFFFFB. read_words splits on a tab or a run
// of spaces and also stops at the count.
TEST(IniReadTest, TypedReads) {
  CIniFile file = sample();
  EXPECT_EQ(file.read_int(L"A", L"hex"), 16);
  EXPECT_EQ(file.read_int(L"A", L"trail"), 10);
  EXPECT_EQ(file.read_int(L"A", L"big"), -1);
  EXPECT_EQ(file.read_ints(L"A", L"six", 5), (std::vector<unsigned>{1, 2, 3, 4, 5}));
  EXPECT_EQ(file.read_ints(L"A", L"six", 6).back(), 16u);
  EXPECT_EQ(file.read_ints(L"A", L"neg", 1), (std::vector<unsigned>{0xFFFFFFFBu}));
  EXPECT_EQ(file.read_words(L"A", L"words", 2), (std::vector<std::wstring>{L"one", L"two"}));
}

// Given a default, a missing section, a missing key or a value that won't convert all yield the
// default, while a present value still wins. read_string does no conversion, so "abc" comes back.
// A list that is too short yields the whole default list {9}.
TEST(IniReadTest, DefaultsReplaceEveryFailure) {
  CIniFile file = sample();
  EXPECT_EQ(file.read_int(L"Z", L"hex", 7), 7);
  EXPECT_EQ(file.read_int(L"A", L"zz", 7), 7);
  EXPECT_EQ(file.read_int(L"A", L"word", 7), 7);
  EXPECT_EQ(file.read_int(L"A", L"empty", 7), 7);
  EXPECT_EQ(file.read_int(L"A", L"hex", 7), 16);
  EXPECT_EQ(file.read_string(L"A", L"zz", L"d"), L"d");
  EXPECT_EQ(file.read_string(L"A", L"word", L"d"), L"abc");
  EXPECT_EQ(file.read_ints(L"A", L"three", 5, {9}), (std::vector<unsigned>{9}));
}

// write_string replaces an existing value, or creates the section and key when they are missing.
// write_int stores decimal text, checked here directly through sections().
TEST(IniWriteTest, WritesCreateAndReplace) {
  CIniFile file = sample();
  file.write_string(L"A", L"word", L"xyz");
  file.write_string(L"New", L"k", L"v");
  file.write_int(L"New", L"n", -12);
  EXPECT_EQ(file.read_string(L"A", L"word"), L"xyz");
  EXPECT_EQ(file.read_string(L"New", L"k"), L"v");
  EXPECT_EQ(file.sections().at(L"New").at(L"n"), L"-12");
}

// A failed lookup of [Late] must not stop the section written afterwards from being found.
TEST(IniWriteTest, SectionCreatedAfterAFailedLookupIsFound) {
  CIniFile file = sample();
  EXPECT_THROW(file.read_string(L"Late", L"k"), CIniFileError);
  file.write_string(L"Late", L"k", L"v");
  EXPECT_EQ(file.read_string(L"Late", L"k"), L"v");
}

// merge keeps the first file's path and values and adds only the sections and keys the second has
// and the first lacks. So k stays 1, while j and [OnlyB] come from b. merge_into must leave its
// target with exactly the same sections.
TEST(IniMergeTest, EarlierValuesStayAndMissingOnesAreAdded) {
  const CIniFile a = CIniFile::from_text(L"[S]\r\nk = 1;\r\n[OnlyA]\r\nx = 0;", L"a.ini");
  const CIniFile b = CIniFile::from_text(L"[S]\r\nk = 2;\r\nj = 3;\r\n[OnlyB]\r\ny = 4;", L"b.ini");
  CIniFile merged = merge(a, b);
  EXPECT_EQ(merged.path(), L"a.ini");
  EXPECT_EQ(merged.read_string(L"S", L"k"), L"1");
  EXPECT_EQ(merged.read_string(L"S", L"j"), L"3");
  EXPECT_EQ(merged.read_string(L"OnlyA", L"x"), L"0");
  EXPECT_EQ(merged.read_string(L"OnlyB", L"y"), L"4");
  EXPECT_EQ(a.sections().at(L"S").size(), 1u);  // the inputs are left alone

  CIniFile target = a;
  merge_into(target, b);
  EXPECT_EQ(target.sections(), merged.sections());
}

// Each copy or move must look up its own data. The write to original after copying leaves the copy
// reading 16. An object that is copy-assigned afterwards still reads its other keys.
TEST(IniMergeTest, CopiesAndMovesKeepWorkingLookups) {
  CIniFile original = sample();
  EXPECT_EQ(original.read_int(L"A", L"hex"), 16);  // caches [A]
  CIniFile copy = original;
  original.write_string(L"A", L"hex", L"1");
  EXPECT_EQ(copy.read_int(L"A", L"hex"), 16);
  CIniFile moved = std::move(copy);
  EXPECT_EQ(moved.read_int(L"A", L"hex"), 16);
  copy = moved;
  EXPECT_EQ(copy.read_int(L"A", L"neg"), -5);
}

}  // namespace
}  // namespace plessa
