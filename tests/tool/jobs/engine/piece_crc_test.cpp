#include "tool/jobs/piece_crc.h"

#include <gtest/gtest.h>

#include <random>
#include <string_view>
#include <vector>

namespace tarnbeck {
namespace {

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(PieceCrc, KnownValues) {
  struct Case {
    std::string_view text;
    std::uint32_t crc;
  };
  // The first four bytes enter unreduced; only the fifth starts folding.
  const Case cases[] = {
      {"", 0x00000000u},
      {"a", 0x00000061u},
      {"abc", 0x00616263u},
      {"abcd", 0x61626364u},
      {"123456789", 0xCCBD34E2u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(piece_crc(bytes_of(c.text)), c.crc) << '"' << c.text << '"';
    EXPECT_EQ(piece_crc_bytewise(bytes_of(c.text)), c.crc) << '"' << c.text << '"';
  }
}

TEST(PieceCrc, SlicedFormAgreesWithBytewiseAtEveryLengthAndAlignment) {
  std::mt19937 random(7);
  std::vector<std::uint8_t> data(4096 + 64);
  for (auto& byte : data) byte = static_cast<std::uint8_t>(random());
  for (std::size_t offset = 0; offset < 8; ++offset) {
    for (std::size_t size = 0; size <= 70; ++size) {
      const std::span<const std::uint8_t> piece(data.data() + offset, size);
      ASSERT_EQ(piece_crc(piece), piece_crc_bytewise(piece)) << "offset " << offset << " size " << size;
    }
  }
  // A whole block piece as the engine sends it (64 pages of 2048 + 64 bytes).
  const std::span<const std::uint8_t> block(data.data(), 4096 + 61);
  EXPECT_EQ(piece_crc(block), piece_crc_bytewise(block));
}

TEST(PieceCrc, OneWireCrc8) {
  EXPECT_EQ(crc8_onewire(bytes_of("123456789")), 0xA1);
  EXPECT_EQ(crc8_onewire(bytes_of("")), 0x00);
  // Appending the CRC of reflected CRC without final XOR leaves zero: the
  // check a reader of the UID page makes.
  const std::uint8_t message[] = {0x07, 0xEA, 0x0C, 0x0C, 0x10, 0x05, 0x09, 0x03, 0x15};
  std::vector<std::uint8_t> framed(std::begin(message), std::end(message));
  framed.push_back(crc8_onewire(framed));
  EXPECT_EQ(crc8_onewire(framed), 0x00);
}

}  // namespace
}  // namespace tarnbeck
