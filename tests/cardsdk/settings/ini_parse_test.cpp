// Parsing settings text: structure, comments, and the syntax errors with
// their line numbers.
#include <gtest/gtest.h>

#include "cardsdk/base/error.h"
#include "cardsdk/settings/ini_file.h"

namespace plessa {
namespace {

// One parse case: the settings text, plus the section and key whose string value must come back.
struct ValueCase {
  const wchar_t* name;
  const wchar_t* text;
  const wchar_t* section;
  const wchar_t* key;
  const wchar_t* expected;
};

TEST(IniParseTest, ValuesAsTheGrammarReadsThem) {
  const ValueCase cases[] = {
      {L"first key wins", L"[A]\r\nk = 1;\r\nk = 2;\r\n", L"A", L"k", L"1"},
      {L"duplicate section dropped", L"[A]\r\nk = 1;\r\n[A]\r\nk = 2;\r\n", L"A", L"k", L"1"},
      {L"value across a line break", L"[A]\r\nk = ab \r\n cd;", L"A", L"k", L"ab  cd"},
      {L"block comment inside a value", L"[A]\r\nk = a /* note */ b;", L"A", L"k", L"a  b"},
      {L"block comment over lines", L"[A]\r\nk = a/* x\r\n y */b;", L"A", L"k", L"ab"},
      {L"line comments ignored", L"// [X]\r\n[A] // here\r\nk = v; // k = w;\r\n", L"A", L"k", L"v"},
      {L"comment before the value", L"[A]\r\nk = /* c */ v ;", L"A", L"k", L"v"},
      {L"delimiters in comments skipped", L"[A]\r\nk /* = */ = v /* ; */ w;", L"A", L"k", L"v  w"},
      {L"text before the first section", L"j = 1;\r\n[A]\r\nk = 2;", L"A", L"k", L"2"},
      {L"names trimmed", L"[ Flash Info ]\r\n  Erase Type  =\t 2 ;", L"Flash Info", L"Erase Type", L"2"},
      {L"next section right after a value", L"[A]k=1;[B]j=2;", L"B", L"j", L"2"},
      {L"empty value", L"[A]\r\nk = ;", L"A", L"k", L""},
      {L"quotes removed", L"[A]\r\nk = \"a b\" tail;", L"A", L"k", L"a b"},
      {L"chinese text", L"[\u5361]\r\n\u540d = \u503c;", L"\u5361", L"\u540d", L"\u503c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CIniFile file = CIniFile::from_text(c.text, L"t.ini");
    EXPECT_EQ(file.read_string(c.section, c.key), c.expected);
  }
}

// The second [A] is dropped with every entry in it. So j, defined only there, is missing, while
// [B] after it still parses.
TEST(IniParseTest, DuplicateSectionIsDroppedWhole) {
  CIniFile file = CIniFile::from_text(L"[A]\r\nk=1;\r\n[A]\r\nk=2;\r\nj=3;\r\n[B]\r\nm=4;", L"t.ini");
  EXPECT_EQ(file.sections().at(L"A").size(), 1u);
  EXPECT_EQ(file.read_string(L"B", L"m"), L"4");
  EXPECT_THROW(file.read_string(L"A", L"j"), CIniFileError);
}

TEST(IniParseTest, EmptyKeyEndsTheSection) {
  // "= 5;" has an empty key: the section ends there and the entries after it
  // belong to nobody until the next "[".
  CIniFile file = CIniFile::from_text(L"[A]\r\nk=1;\r\n= 5;\r\nj=2;\r\n[B]\r\nm=3;", L"t.ini");
  EXPECT_EQ(file.read_string(L"A", L"k"), L"1");
  // The three-argument read_string returns its default instead of throwing when the key is absent.
  EXPECT_EQ(file.read_string(L"A", L"j", L"none"), L"none");
  EXPECT_EQ(file.read_string(L"B", L"m"), L"3");
}

struct SyntaxCase {
  const wchar_t* name;
  const wchar_t* text;
  const wchar_t* message;
};

// Lines are counted from zero at the start of the text, so an error on the second line reports 1.
// When a value begins after blank lines, the error names the line where the value starts (3 here).
// A ';' inside a line comment does not end a value. Every syntax error has code 0x4000000, a line
// break after the file name, and the name in path().
TEST(IniParseTest, SyntaxErrorsNameTheLineCountedFromZero) {
  const SyntaxCase cases[] = {
      {L"stray slash", L"[A]\r\nk = a / b;", L"[Ini File Error] t.ini\n : Missing '/' on line = 1."},
      {L"slash at the end", L"[A]\r\nk = 1;\r\n/", L"[Ini File Error] t.ini\n : Missing '/' on line = 2."},
      {L"unclosed block comment", L"[A]\r\n\r\nk = /* open", L"[Ini File Error] t.ini\n : missing '*' on line = 2."},
      {L"star not followed by slash", L"[A]\r\n/* a * b */", L"[Ini File Error] t.ini\n : Missing '/' on line = 1."},
      {L"missing semicolon", L"[A]\r\nk = 1", L"[Ini File Error] t.ini\n : Missing ';' on line = 1."},
      {L"value search starts late", L"[A]\r\nk =\r\n\r\n v", L"[Ini File Error] t.ini\n : Missing ';' on line = 3."},
      {L"missing equals", L"[A]\r\nk\r\n", L"[Ini File Error] t.ini\n : Missing '=' on line = 1."},
      {L"missing bracket", L"\r\n[A\r\nk=1;", L"[Ini File Error] t.ini\n : Missing ']' on line = 1."},
      {L"semicolon only in a comment", L"[A]\r\nk = 1 // ;\r\n", L"[Ini File Error] t.ini\n : Missing ';' on line = 1."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      CIniFile::from_text(c.text, L"t.ini");
      ADD_FAILURE() << "parsed without error";
    } catch (const CIniFileError& error) {
      EXPECT_EQ(error.code(), 0x4000000);
      EXPECT_EQ(error.message(), c.message);
      EXPECT_EQ(error.path(), L"t.ini");
    }
  }
}

// Whitespace, comments alone, and an entry outside any section all give an empty section map.
TEST(IniParseTest, EmptyAndCommentOnlyTextsHaveNoSections) {
  for (const wchar_t* text : {L"", L"  \r\n", L"// only a comment", L"/* block */", L"no section = 1;"}) {
    EXPECT_TRUE(CIniFile::from_text(text, L"t.ini").sections().empty());
  }
}

}  // namespace
}  // namespace plessa
