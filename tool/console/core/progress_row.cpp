/*
 * Keeps the eight progress rows and maps each progress message code onto a row's text and bar
 * fraction. apply remembers a label per port from DP_BOOT or DP_STAGE and puts it before every
 * later DP_PERCENT text until the label changes.
 */
#include "tool/console/core/progress_row.h"

#include "tool/device/progress.h"
#include "wire/ports.h"
#include "tool/config/file_slots.h"

namespace tarnbeck {

const std::string& column_text(const ProgressRow& row, int column) {
  // Static, so the reference returned for an unknown column stays valid.
  static const std::string empty;
  switch (column) {
    case 0: return row.row_number;
    case 1: return row.nand_id;
    case 2: return row.nand_ext_id;
    case 3: return row.progress_text;
    case 4: return row.chip_count;
    case 5: return row.block_count;
    case 6: return row.capacity;
    case 7: return row.page_size;
    default: return empty;
  }
}

std::string percent_text(const std::string& label, std::int32_t percent) {
  // "%0.0f" of a whole number is the number itself.
  return label + std::to_string(percent) + "%";
}

float percent_fraction(std::int32_t percent) {
  // Any other value wraps by mod 100: 150 gives 0.5, and a negative value gives a negative
  // fraction that filled_width draws as empty.
  if (percent == 100) return 100.0f;
  return static_cast<float>(percent % 100) / 100.0f;
}

int filled_width(float fraction, int width) {
  if (!(fraction > 0.0f) || width <= 0) return 0;  // also NaN
  const double f = static_cast<double>(fraction) * width;
  // Fractions of 1 or more, including the 100 used for full bars, are clipped to the width; e.g.
  // 0.4 of a width of 250 gives 100.
  if (f >= width) return width;
  return static_cast<int>(f);
}

ProgressRows::ProgressRows() {
  for (int port = 0; port < wire::kPortCount; ++port) {
    ProgressRow& r = row(port);
    r.row_number = std::to_string(port + 1);
    r.progress_text = "0%";
  }
}

bool ProgressRows::apply(int port, int code, std::int32_t value,
                         const std::array<std::string, kMaxFiles>& slot_names) {
  if (port < 0 || port >= wire::kPortCount) return false;
  ProgressRow& r = row(port);
  std::string& label = labels_[static_cast<std::size_t>(port)];
  switch (code) {
    case DP_RESET:
      r.fraction = 0.0f;
      r.progress_text = "0%";
      return true;
    case DP_BOOT:
      label = kBootLabel;
      r.progress_text = percent_text(label, value);
      r.fraction = percent_fraction(value);
      return true;
    case DP_STAGE:
      // The SD job announces the slot after its last one; such a label is
      // never shown, and an index past the table names no file at all.
      label = (value >= 0 && value < kMaxFiles) ? slot_names[static_cast<std::size_t>(value)] : std::string();
      // Returns false because only the label changes; it shows with the next percent message.
      return false;
    case DP_PERCENT:
      // E.g. the label a.bin and the value 40 give a.bin40% and a fraction of 0.4.
      r.progress_text = percent_text(label, value);
      r.fraction = percent_fraction(value);
      return true;
    case DP_SUCCESS:
      r.progress_text = kSuccessText;
      r.fraction = 100.0f;
      return true;
    case DP_FAILURE:
      r.progress_text = kFailureText;
      r.fraction = 100.0f;
      return true;
    default:
      return false;
  }
}

}  // namespace tarnbeck
