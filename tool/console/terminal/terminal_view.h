#pragma once
// The terminal's picture of the progress list: eight text bars, redrawn in
// place on a terminal, or printed as lines when the output is a file or a
// pipe. Message boxes and the jobs' prints come out as lines between them.
// All output goes through one lock, so lines from several threads never mix.

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/message_box.h"
#include "tool/console/core/progress_row.h"

namespace tarnbeck {

// "[ 3] [##########..........] nand.bin37%": row number, bar, text.
std::string text_bar(const ProgressRow& row, int bar_width);

class TerminalView final : public platform::MessageSink {
 public:
  // `live`: redraw the rows in place (a terminal); else print changed rows.
  TerminalView(std::FILE* out, bool live, int bar_width = 40);

  // Shows the rows (on a terminal; a log gets rows only as they change).
  void start(const ProgressRows& rows);
  // A row changed by a progress message with `code` and `value`.
  void row_changed(const ProgressRows& rows, int port, int code, std::int32_t value);
  // Prints a line above the rows.
  void line(std::string_view text);
  // Leaves the rows on screen and stops redrawing them.
  void finish(const ProgressRows& rows);

  // MessageSink: boxes become "[caption] text" lines and are answered at once
  // (ok, or yes to a question), since nobody sits at the terminal.
  platform::Answer message_box(const platform::MessageBoxRequest& request) override;
  // A box about the device on `port` (0-7): "[port N] [caption] text", with
  // N counted from 1 as the rows are; answered as message_box is.
  platform::Answer port_message(int port, const platform::MessageBoxRequest& request);
  void print(std::string_view text) override;

 private:
  void erase_rows_locked();
  void draw_rows_locked(const ProgressRows& rows);
  void write_locked(std::string_view text);

  std::mutex mutex_;
  std::FILE* out_;
  bool live_;
  int bar_width_;
  bool rows_shown_ = false;
  const ProgressRows* last_rows_ = nullptr;
  std::string partial_;  // print() text not yet ended by a line feed
};

}  // namespace tarnbeck
