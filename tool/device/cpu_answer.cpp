/*
 * Turns the CPU-info answer into at most eight characters that end at the first zero byte, then
 * matches the whole text against two fixed tables. The boot table gives its code and chip id. The
 * variant table gives the answer's position counted from 1. No match gives 0 in both cases.
 */
#include "tool/device/cpu_answer.h"

#include <array>

namespace tarnbeck {

std::string_view answer_text(std::string_view raw) {
  // For example, "Boot6210x" becomes "Boot6210", and "QV6" followed by a zero byte becomes "QV6",
  // which matches nothing.
  raw = raw.substr(0, 8);
  return raw.substr(0, raw.find('\0'));
}

std::string_view answer_text(const CpuAnswer& answer) {
  return answer_text(std::string_view(answer.data(), answer.size()));
}

namespace {

struct BootAnswer {
  std::string_view text;
  int code;
  std::uint32_t cpu_id;
};

constexpr std::array<BootAnswer, 8> kBootAnswers{{
    {"QV6210V1", 1, 0x6210},
    {"QV6320V1", 2, 0x6320},
    {"QV6430V1", 3, 0x6430},
    {"QV6540V1", 4, 0x6540},
    {"Boot6210", 5, 0x6210},
    {"Boot6320", 6, 0x6320},
    {"Boot6430", 7, 0x6430},
    {"Boot6540", 8, 0x6540},
}};

// Positions count from 1, so "QV6105B1" at index 3 decodes to 4.
constexpr std::array<std::string_view, 6> kVariantAnswers{
    "QV6210V1", "QV6320V1", "Boot6210", "QV6105B1", "Boot6325", "QV6430V1",
};

}  // namespace

int decode_boot_answer(std::string_view answer, std::uint32_t& cpu_id) {
  answer = answer_text(answer);
  for (const BootAnswer& known : kBootAnswers) {
    // The whole text must match, so a shortened answer such as "Boot621" gives 0.
    if (answer == known.text) {
      cpu_id = known.cpu_id;
      return known.code;
    }
  }
  return 0;
}

int decode_variant_answer(std::string_view answer) {
  answer = answer_text(answer);
  for (std::size_t i = 0; i < kVariantAnswers.size(); ++i) {
    if (answer == kVariantAnswers[i]) return static_cast<int>(i) + 1;
  }
  return 0;
}

}  // namespace tarnbeck
