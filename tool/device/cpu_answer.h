#pragma once
// The two decoders of the 8-character GET_CPU_INFO answer. The answer is
// taken as a C string cut after 8 characters (an earlier zero byte ends it)
// and compared whole with the known answers.

#include <cstdint>
#include <string_view>

#include "tool/device/requests.h"

namespace tarnbeck {

// The answer as text: at most 8 characters, ending at the first zero byte.
std::string_view answer_text(const CpuAnswer& answer);
// The same for any run of bytes (the first 8 at most), for callers holding a
// raw output buffer.
std::string_view answer_text(std::string_view raw);

// Boot decoder: boot ROM answers "QV6210V1", "QV6320V1", "QV6430V1",
// "QV6540V1" give 1-4 and stage-two answers "Boot6210", "Boot6320",
// "Boot6430", "Boot6540" give 5-8, each setting cpu_id to the chip's id word
// (0x6210 ...); anything else gives 0 and leaves cpu_id as it was.
int decode_boot_answer(std::string_view answer, std::uint32_t& cpu_id);

// Variant decoder, by which a job confirms the 6325 and 6105B: "QV6210V1" 1,
// "QV6320V1" 2, "Boot6210" 3, "QV6105B1" 4, "Boot6325" 5, "QV6430V1" 6,
// anything else 0.
int decode_variant_answer(std::string_view answer);

}  // namespace tarnbeck
