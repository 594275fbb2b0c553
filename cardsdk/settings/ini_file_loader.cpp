/*
 * Parses settings text into sections of key-value maps in one forward pass. parse calls read_token
 * for a bracketed name, then alternates key and value tokens. read_token finds each delimiter with
 * find_outside_comments and cuts comments out of the token with token_without_comments.
 * comment_start_ and comment_end_ track the next comment ahead of the scan and are moved on by
 * pass_comment. passed_comments_ lists the comments crossed inside the current token.
 */
#include "cardsdk/settings/ini_file_loader.h"

#include <algorithm>

#include "cardsdk/base/error.h"

namespace plessa {

namespace {

bool is_blank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }
bool is_line_break(wchar_t c) { return c == L'\r' || c == L'\n'; }

// Leading blanks were already skipped by skip_blanks; after trimming the end, inner CR and LF are
// removed, so a value spanning lines is joined without a break.
void trim_right_and_drop_line_breaks(std::wstring& token) {
  while (!token.empty() && is_blank(token.back())) token.pop_back();
  std::erase_if(token, is_line_break);
}

}  // namespace

CIniFileLoader::CIniFileLoader(std::wstring text, std::wstring path)
    : text_(std::move(text)), path_(std::move(path)), comment_start_(text_.size()) {}

void CIniFileLoader::fail_syntax(const std::wstring& what, std::size_t search_start) const {
  // Lines are counted from 0: the number of line feeds before the search.
  const auto end = text_.begin() + static_cast<std::ptrdiff_t>(std::min(search_start, text_.size()));
  const auto line = std::count(text_.begin(), end, L'\n');
  throw CIniFileError(error_code::ini_syntax, path_, what + std::to_wstring(line) + L".");
}

// A '/' is only accepted as a comment opener; anything else after it fails. A block comment closes
// at the first '*' after its opening, and that '*' must be followed by '/'. A line comment ends
// before the next CR LF, or else at the text end: in "a//x" + CR LF + "b" it is [1, 3].
void CIniFileLoader::find_next_comment() {
  const std::size_t length = text_.size();
  const std::size_t slash = text_.find(L'/', static_cast<std::size_t>(comment_end_ + 1));
  if (slash == std::wstring::npos) {
    comment_start_ = length;
    return;
  }
  if (slash + 1 >= length) fail_syntax(L"\n : Missing '/' on line = ", slash);
  const wchar_t kind = text_[slash + 1];
  if (kind == L'*') {
    const std::size_t star = text_.find(L'*', slash + 2);
    if (star == std::wstring::npos) fail_syntax(L"\n : missing '*' on line = ", slash);
    if (star + 1 >= length || text_[star + 1] != L'/') fail_syntax(L"\n : Missing '/' on line = ", slash);
    comment_start_ = slash;
    comment_end_ = static_cast<std::ptrdiff_t>(star + 1);
  } else if (kind == L'/') {
    const std::size_t line_end = text_.find(L"\r\n", slash + 2);
    comment_start_ = slash;
    comment_end_ = static_cast<std::ptrdiff_t>(line_end == std::wstring::npos ? length - 1 : line_end - 1);
  } else {
    fail_syntax(L"\n : Missing '/' on line = ", slash);
  }
}

void CIniFileLoader::pass_comment() {
  passed_comments_.emplace_back(comment_start_, static_cast<std::size_t>(comment_end_));
  find_next_comment();
}

std::optional<std::size_t> CIniFileLoader::find_outside_comments(wchar_t target, std::size_t from) {
  const std::wstring_view text(text_);
  std::size_t pos = from;
  while (true) {
    // Search only up to the next comment, so text behind a comment is never
    // scanned twice.
    const std::size_t limit = std::max(pos, std::min(comment_start_, text.size()));
    const std::size_t found = text.substr(0, limit).find(target, pos);
    if (found != std::wstring_view::npos) return found;
    if (comment_start_ >= text.size()) return std::nullopt;
    pos = std::max(pos, static_cast<std::size_t>(comment_end_ + 1));
    pass_comment();
  }
}

bool CIniFileLoader::skip_blanks() {
  while (pos_ < text_.size()) {
    if (at_comment(pos_)) {
      pos_ = static_cast<std::size_t>(comment_end_ + 1);
      pass_comment();
    } else if (is_blank(text_[pos_])) {
      ++pos_;
    } else {
      return true;
    }
  }
  return false;
}

std::wstring CIniFileLoader::token_without_comments(std::size_t start, std::size_t end) const {
  std::wstring token;
  token.reserve(end - start);
  std::size_t from = start;
  for (const auto& [comment_start, comment_end] : passed_comments_) {
    if (comment_start < from || comment_start >= end) continue;
    token.append(text_, from, comment_start - from);
    from = comment_end + 1;
  }
  if (from < end) token.append(text_, from, end - from);
  return token;
}

std::optional<std::wstring> CIniFileLoader::read_token(wchar_t delimiter, bool section_name) {
  if (section_name) {
    const std::optional<std::size_t> open = find_outside_comments(L'[', pos_);
    if (!open) {
      pos_ = text_.size();
      return std::nullopt;
    }
    pos_ = *open + 1;
  }
  if (!skip_blanks()) return std::nullopt;
  // A '[' where a key or value should start ends the section in parse, and pos_ stays on it for
  // the next name search; so a value starting with '[' is stored as empty.
  if (!section_name && text_[pos_] == L'[') return std::wstring();

  const std::size_t start = pos_;
  passed_comments_.clear();
  const std::optional<std::size_t> end = find_outside_comments(delimiter, start);
  if (!end) fail_syntax(L"\n : Missing '" + std::wstring(1, delimiter) + L"' on line = ", start);
  pos_ = *end + 1;
  // An empty key, as in "=v;", ends the section, and the text up to the next '[' is then skipped.
  if (*end == start) return std::wstring();
  std::wstring token = token_without_comments(start, *end);
  trim_right_and_drop_line_breaks(token);
  return token;
}

IniSections CIniFileLoader::parse() {
  IniSections sections;
  // This must run first: the constructor marks no comment at all, so without this call the first
  // comment would be read as text.
  find_next_comment();
  while (std::optional<std::wstring> name = read_token(L']', true)) {
    IniEntries entries;
    while (true) {
      std::optional<std::wstring> key = read_token(L'=', false);
      if (!key || key->empty()) break;
      std::optional<std::wstring> value = read_token(L';', false);
      if (!value) break;
      entries.try_emplace(std::move(*key), std::move(*value));
    }
    sections.try_emplace(std::move(*name), std::move(entries));
  }
  return sections;
}

}  // namespace plessa
