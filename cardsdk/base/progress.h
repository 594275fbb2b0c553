#pragma once
// Progress sinks of long card operations (erasing, writing the card system,
// formatting). A caller that runs a sub-step hands it a sub-range of the
// whole (start, length, in percent) and the sub-step reports 0-100 of its own
// work; the sink scales that into the sub-range.

namespace plessa {

class CProgress {
 public:
  virtual ~CProgress() = default;

  // The part of the whole that the following reports cover.
  virtual void set_sub_range(int start, int length);
  // Progress of the current sub-step, 0-100.
  virtual void report(int percent);

  // The position of the whole operation, 0-100.
  int position() const noexcept { return position_; }
  int sub_range_start() const noexcept { return start_; }
  int sub_range_length() const noexcept { return length_; }

 protected:
  // Called with the new overall position; a sink that shows progress
  // overrides it.
  virtual void position_changed(int /*position*/) {}

 private:
  int position_ = 0;
  int start_ = 0;
  int length_ = 100;
};

// The sink the exported functions pass: it ignores everything.
class CDummyProgress : public CProgress {
 public:
  void set_sub_range(int, int) override {}
  void report(int) override {}
};

}  // namespace plessa
