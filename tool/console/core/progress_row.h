#pragma once
// The rows of the progress list and how each progress message changes them.
// Both front ends keep their eight rows here and only draw them.

#include <array>
#include <cstdint>
#include <string>

#include "tool/console/core/port_status.h"
#include "wire/ports.h"
#include "tool/config/file_slots.h"

namespace tarnbeck {

// One row of the progress list. The window sets the row number, the progress
// text and the fraction; the NAND texts stay empty.
struct ProgressRow {
  std::string row_number;
  std::string nand_id;
  std::string nand_ext_id;
  std::string chip_count;
  std::string block_count;  // block count / bad blocks
  std::string capacity;
  std::string page_size;
  std::string progress_text;
  float fraction = 0.0f;  // 0 = empty bar, 1 or more = full bar
};

inline constexpr int kColumnCount = 8;
inline constexpr int kProgressColumn = 3;

// The text a row shows in list column `column` (0-7); empty for others.
const std::string& column_text(const ProgressRow& row, int column);

inline constexpr const char* kBootLabel = "BOOT..Please Waite";
inline constexpr const char* kSuccessText = "成功";
inline constexpr const char* kFailureText = "失败";

// "%s%0.0f%%" of a label and a whole percent.
std::string percent_text(const std::string& label, std::int32_t percent);
// (percent mod 100) / 100, or 100 (a full bar) when percent is exactly 100.
float percent_fraction(std::int32_t percent);
// Filled part of a bar `width` units wide: fraction × width, truncated and
// clipped to the bar (a fraction of 1 or more fills it).
int filled_width(float fraction, int width);

// The eight rows with the current label of each port.
class ProgressRows {
 public:
  ProgressRows();

  // Handles one progress message for `port`. `slot_names` are the file names
  // of the board's eight file slots (the DP_STAGE label). Returns true when
  // the row changed in a way that must be redrawn; messages for ports outside
  // 0-7 and unknown codes change nothing.
  bool apply(int port, int code, std::int32_t value, const std::array<std::string, kMaxFiles>& slot_names);

  const ProgressRow& row(int port) const { return rows_.at(static_cast<std::size_t>(port)); }
  ProgressRow& row(int port) { return rows_.at(static_cast<std::size_t>(port)); }
  const std::string& label(int port) const { return labels_.at(static_cast<std::size_t>(port)); }

 private:
  std::array<ProgressRow, wire::kPortCount> rows_;
  std::array<std::string, wire::kPortCount> labels_;
};

}  // namespace tarnbeck
