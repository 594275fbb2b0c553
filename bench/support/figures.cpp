/*
 * Collects named figures in the order added, in either mode. In text mode note() prints each line
 * at once and finish() prints nothing; with JSON, note() is silent and finish() prints every
 * figure as one object.
 */
#include "bench/support/figures.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string_view>

namespace bench {

void Figures::add(const std::string& key, double value) { values_.emplace_back(key, value); }

void Figures::note(const char* format, ...) {
  if (json_) return;
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::fflush(stdout);
}

void Figures::finish() const {
  if (!json_) return;
  std::printf("{");
  for (std::size_t i = 0; i < values_.size(); ++i) {
    const double value = values_[i].second;
    // JSON has no infinities or NaN: a figure that could not be taken is null.
    if (std::isfinite(value)) {
      // Keys are printed as they are; %.6g keeps six significant digits, e.g. 1234567 prints as
      // 1.23457e+06.
      std::printf("%s\"%s\":%.6g", i ? "," : "", values_[i].first.c_str(), value);
    } else {
      std::printf("%s\"%s\":null", i ? "," : "", values_[i].first.c_str());
    }
  }
  std::printf("}\n");
}

bool wants_json(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--json") return true;
  return false;
}

}  // namespace bench
