#pragma once
// A one-line progress bar on a terminal; silent when the output is not one.

#include <cstdio>
#include <string>

#include "cardsdk/base/progress.h"

namespace cardfmt {

class ProgressBar final : public plessa::CProgress {
 public:
  ProgressBar(std::FILE* out, bool enabled) : out_(out), enabled_(enabled) {}
  ~ProgressBar() override { finish(); }
  void start(std::string title);
  // Ends the line of the current bar, if one is drawn.
  void finish();

 protected:
  void position_changed(int percent) override;

 private:
  std::FILE* out_;
  bool enabled_;
  bool drawn_ = false;
  int shown_ = -1;
  std::string title_;
};

}  // namespace cardfmt
