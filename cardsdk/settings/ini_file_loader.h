#pragma once
// The parser of settings text: sections "[name]" holding entries
// "key = value;", with "//" line comments and "/* */" block comments anywhere.
// A value ends at its semicolon, not at the line end, so it may span lines.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plessa {

using IniEntries = std::map<std::wstring, std::wstring>;
using IniSections = std::map<std::wstring, IniEntries>;

class CIniFileLoader {
 public:
  // `path` only names the file in error messages.
  CIniFileLoader(std::wstring text, std::wstring path);

  // Parses the whole text. The first occurrence of a key in a section wins;
  // a later section with the name of an earlier one is dropped whole.
  // Throws CIniFileError 0x4000000 on a missing delimiter or a broken comment.
  IniSections parse();

 private:
  // The comment tracking: the next comment lies at [comment_start_,
  // comment_end_], or comment_start_ is the text length when there is none.
  void find_next_comment();
  void pass_comment();
  bool at_comment(std::size_t pos) const { return pos == comment_start_ && comment_start_ < text_.size(); }

  // Position of `target` at or after `from` outside comments; comments passed
  // on the way are remembered in passed_comments_.
  std::optional<std::size_t> find_outside_comments(wchar_t target, std::size_t from);
  // Moves the read position over blanks and comments; false at the text end.
  bool skip_blanks();
  // The token up to `delimiter` (nothing when the text is exhausted).
  std::optional<std::wstring> read_token(wchar_t delimiter, bool section_name);
  std::wstring token_without_comments(std::size_t start, std::size_t end) const;

  [[noreturn]] void fail_syntax(const std::wstring& what, std::size_t search_start) const;

  std::wstring text_;
  std::wstring path_;
  std::size_t pos_ = 0;
  std::size_t comment_start_ = 0;
  std::ptrdiff_t comment_end_ = -1;
  std::vector<std::pair<std::size_t, std::size_t>> passed_comments_;
};

}  // namespace plessa
