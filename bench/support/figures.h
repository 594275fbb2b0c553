#pragma once
// The figures a bench program reports: printed as text for a reader, or as
// one flat JSON object with --json for scripts/bench.

#include <string>
#include <utility>
#include <vector>

namespace bench {

class Figures {
 public:
  // `json` selects the JSON object; otherwise text lines are printed as the
  // bench goes (note()).
  explicit Figures(bool json) : json_(json) {}

  // A named figure for the JSON object (printed by finish()).
  void add(const std::string& key, double value);
  // A text line, printed at once unless the output is JSON.
  void note(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Prints the JSON object when asked for JSON.
  void finish() const;

 private:
  bool json_;
  std::vector<std::pair<std::string, double>> values_;
};

// True when the arguments hold --json.
bool wants_json(int argc, char** argv);

}  // namespace bench
