/*
 * Writes the progress rows and messages to one FILE under mutex_. In live mode the eight rows stay
 * as a block at the bottom: each change or printed line erases the block with cursor escapes,
 * writes, then redraws it from last_rows_. rows_shown_ records whether a block is on screen to
 * erase. In log mode a row appears as a single line only when it changes. print collects partial
 * text until a line feed, then hands it to line.
 */
#include "tool/console/terminal/terminal_view.h"

#include "tool/device/progress.h"
#include "wire/ports.h"

namespace tarnbeck {

std::string text_bar(const ProgressRow& row, int bar_width) {
  const int filled = filled_width(row.fraction, bar_width);
  std::string line = "[";
  // A single-digit row number gets a leading space so the bars line up, as "[ 3]" beside "[10]".
  if (row.row_number.size() < 2) line += ' ';
  line += row.row_number + "] [";
  line.append(static_cast<std::size_t>(filled), '#');
  line.append(static_cast<std::size_t>(bar_width - filled), '.');
  line += "] " + row.progress_text;
  return line;
}

TerminalView::TerminalView(std::FILE* out, bool live, int bar_width) : out_(out), live_(live), bar_width_(bar_width) {}

void TerminalView::write_locked(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), out_);
  std::fflush(out_);
}

// Moving up exactly kPortCount lines works because draw_rows_locked always writes one line per
// port.
void TerminalView::erase_rows_locked() {
  if (!live_ || !rows_shown_) return;
  // Up to the first row and clear everything below.
  write_locked("\x1b[" + std::to_string(wire::kPortCount) + "F\x1b[J");
  rows_shown_ = false;
}

void TerminalView::draw_rows_locked(const ProgressRows& rows) {
  last_rows_ = &rows;
  std::string block;
  for (int port = 0; port < wire::kPortCount; ++port) block += text_bar(rows.row(port), bar_width_) + "\n";
  write_locked(block);
  rows_shown_ = true;
}

void TerminalView::start(const ProgressRows& rows) {
  std::lock_guard lock(mutex_);
  if (!live_) return;
  erase_rows_locked();
  draw_rows_locked(rows);
}

void TerminalView::row_changed(const ProgressRows& rows, int port, int code, std::int32_t value) {
  std::lock_guard lock(mutex_);
  if (live_) {
    erase_rows_locked();
    draw_rows_locked(rows);
    return;
  }
  // In a log, file percentages are shown in steps of ten.
  if (code == DP_PERCENT && value % 10 != 0) return;
  // A DP_PERCENT value of 37 is therefore dropped, while 40 is printed.
  write_locked(text_bar(rows.row(port), bar_width_) + "\n");
}

void TerminalView::line(std::string_view text) {
  std::lock_guard lock(mutex_);
  erase_rows_locked();
  write_locked(std::string(text) + "\n");
  if (live_ && last_rows_) draw_rows_locked(*last_rows_);
}

void TerminalView::finish(const ProgressRows& rows) {
  std::lock_guard lock(mutex_);
  erase_rows_locked();
  draw_rows_locked(rows);
  // The final rows are drawn in both modes. Turning live_ off and dropping last_rows_ makes later
  // lines print below them without erasing or redrawing.
  live_ = false;
  last_rows_ = nullptr;
}

namespace {

std::string box_line(const platform::MessageBoxRequest& request) {
  return (request.caption.empty() ? std::string("[message]") : "[" + request.caption + "]") + " " + request.text;
}

// Nobody sits at the terminal: ok, or yes to a question.
platform::Answer unattended_answer(const platform::MessageBoxRequest& request) {
  return request.buttons == platform::Buttons::yes_no ? platform::Answer::yes : platform::Answer::ok;
}

}  // namespace

platform::Answer TerminalView::message_box(const platform::MessageBoxRequest& request) {
  line(box_line(request));
  return unattended_answer(request);
}

platform::Answer TerminalView::port_message(int port, const platform::MessageBoxRequest& request) {
  line("[port " + std::to_string(port + 1) + "] " + box_line(request));
  return unattended_answer(request);
}

void TerminalView::print(std::string_view text) {
  std::string complete;
  {
    std::lock_guard lock(mutex_);
    partial_ += text;
    // Only text up to the last line feed is passed on: "ab\ncd" prints "ab" and keeps "cd", and
    // "a\nb\n" prints "a\nb" in one call.
    const std::size_t end = partial_.rfind('\n');
    if (end == std::string::npos) return;
    complete = partial_.substr(0, end);
    partial_.erase(0, end + 1);
  }
  // Called after the lock is released, because line takes the same non-recursive mutex.
  line(complete);
}

}  // namespace tarnbeck
