// The piece CRC by carry-less multiplication (PCLMULQDQ).
//
// The sum is the message M(x) modulo P(x) = x^32 + 0x04C11DB7. The message is
// taken sixteen bytes at a time as 128-bit polynomials (byte-swapped, so the
// first byte holds the highest powers). An accumulator A stands for the part
// of the message read so far, up to multiples of P; reading the next block B
// makes it A·x^128 + B. Splitting A = H·x^64 + L, A·x^D is congruent to
// H·(x^(D+64) mod P) + L·(x^D mod P): two 64×32-bit carry-less products of
// at most 95 bits, which keeps A within 128 bits. Four accumulators, each
// folded over 512 bits, keep the multiplier busy; at the end they are folded
// into one, and the last 128-bit value, which is congruent to M, is reduced
// by the sliced form (its sum is that value modulo P).

#include <array>
#include <cstring>

#include "tool/jobs/engine/piece_crc.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TARNBECK_PIECE_CRC_CLMUL 1
#endif

namespace tarnbeck {

#ifdef TARNBECK_PIECE_CRC_CLMUL
namespace {

constexpr std::uint32_t kPolynomial = 0x04C11DB7u;

// x^n mod P as the low 32 coefficients.
constexpr std::uint64_t x_power_mod(unsigned n) {
  std::uint32_t r = 1;
  for (unsigned i = 0; i < n; ++i) r = (r & 0x80000000u) ? (r << 1) ^ kPolynomial : r << 1;
  return r;
}

// Fold constants: high lane x^(D+64) mod P, low lane x^D mod P.
struct FoldConstants {
  std::uint64_t high;
  std::uint64_t low;
};
constexpr FoldConstants kFold128{x_power_mod(128 + 64), x_power_mod(128)};
constexpr FoldConstants kFold512{x_power_mod(512 + 64), x_power_mod(512)};

#define CLMUL_TARGET __attribute__((target("pclmul,sse4.1")))

CLMUL_TARGET inline __m128i byte_reverse_mask() {
  return _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
}

// Sixteen message bytes as a polynomial: the first byte's top bit is x^127.
CLMUL_TARGET inline __m128i load_block(const std::uint8_t* p, __m128i reverse) {
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), reverse);
}

CLMUL_TARGET inline __m128i constants(const FoldConstants& k) {
  return _mm_set_epi64x(static_cast<long long>(k.high), static_cast<long long>(k.low));
}

// A·x^D reduced to at most 95 bits, congruent modulo P.
CLMUL_TARGET inline __m128i fold(__m128i a, __m128i k) {
  return _mm_xor_si128(_mm_clmulepi64_si128(a, k, 0x11), _mm_clmulepi64_si128(a, k, 0x00));
}

// Blocks from which the four lanes pay off.
constexpr std::size_t kLaneThresholdBlocks = 8;

}  // namespace

bool piece_crc_clmul_supported() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
}

CLMUL_TARGET std::uint32_t piece_crc_clmul(std::span<const std::uint8_t> data) {
  const __m128i reverse = byte_reverse_mask();
  const std::uint8_t* p = data.data();
  std::size_t blocks = data.size() / 16;
  const std::size_t head = data.size() % 16;

  // The bytes that do not fill a block come first, right-aligned in a block
  // of zeros: leading zero coefficients change nothing.
  __m128i a = _mm_setzero_si128();
  if (head > 0) {
    std::array<std::uint8_t, 16> first{};
    std::memcpy(first.data() + 16 - head, p, head);
    a = load_block(first.data(), reverse);
    p += head;
  }

  const __m128i k128 = constants(kFold128);
  if (blocks >= kLaneThresholdBlocks) {
    __m128i x0 = _mm_xor_si128(fold(a, k128), load_block(p, reverse));
    __m128i x1 = load_block(p + 16, reverse);
    __m128i x2 = load_block(p + 32, reverse);
    __m128i x3 = load_block(p + 48, reverse);
    p += 64;
    blocks -= 4;
    const __m128i k512 = constants(kFold512);
    for (; blocks >= 4; blocks -= 4, p += 64) {
      x0 = _mm_xor_si128(fold(x0, k512), load_block(p, reverse));
      x1 = _mm_xor_si128(fold(x1, k512), load_block(p + 16, reverse));
      x2 = _mm_xor_si128(fold(x2, k512), load_block(p + 32, reverse));
      x3 = _mm_xor_si128(fold(x3, k512), load_block(p + 48, reverse));
    }
    a = _mm_xor_si128(fold(x0, k128), x1);
    a = _mm_xor_si128(fold(a, k128), x2);
    a = _mm_xor_si128(fold(a, k128), x3);
  }
  for (; blocks > 0; --blocks, p += 16) a = _mm_xor_si128(fold(a, k128), load_block(p, reverse));

  std::array<std::uint8_t, 16> last;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(last.data()), _mm_shuffle_epi8(a, reverse));
  return piece_crc_sliced(last);
}

#else  // no carry-less multiplication on this processor family

bool piece_crc_clmul_supported() { return false; }

std::uint32_t piece_crc_clmul(std::span<const std::uint8_t> data) { return piece_crc_sliced(data); }

#endif

}  // namespace tarnbeck
