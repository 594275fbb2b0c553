#include "tool/jobs/engine/piece_crc.h"

#include <gtest/gtest.h>

#include <random>
#include <string_view>
#include <vector>

#include "wire/requests.h"
#include "tool/jobs/engine/nand_engine.h"
#include "tool/jobs/engine/transfer_mode.h"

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
    EXPECT_EQ(piece_crc_sliced(bytes_of(c.text)), c.crc) << '"' << c.text << '"';
    if (piece_crc_clmul_supported()) {
      EXPECT_EQ(piece_crc_clmul(bytes_of(c.text)), c.crc) << '"' << c.text << '"';
    }
  }
}

// Every form the process may use: the dispatching one, the portable one and,
// where this processor has it, the carry-less multiplication one.
struct Form {
  const char* name;
  std::uint32_t (*sum)(std::span<const std::uint8_t>);
};

std::vector<Form> forms_to_check() {
  std::vector<Form> forms = {{"piece_crc", piece_crc}, {"sliced", piece_crc_sliced}};
  if (piece_crc_clmul_supported()) forms.push_back({"clmul", piece_crc_clmul});
  return forms;
}

std::vector<std::uint8_t> random_bytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> data(size);
  for (auto& byte : data) byte = static_cast<std::uint8_t>(random());
  return data;
}

TEST(PieceCrc, EveryFormAgreesWithBytewiseAtEveryShortLengthAndAlignment) {
  const std::vector<std::uint8_t> data = random_bytes(4096 + 64, 7);
  for (const Form& form : forms_to_check()) {
    for (std::size_t offset = 0; offset < 8; ++offset) {
      for (std::size_t size = 0; size <= 70; ++size) {
        const std::span<const std::uint8_t> piece(data.data() + offset, size);
        ASSERT_EQ(form.sum(piece), piece_crc_bytewise(piece))
            << form.name << " offset " << offset << " size " << size;
      }
    }
  }
}

TEST(PieceCrc, EveryFormAgreesOnExtremePatterns) {
  // All ones keeps every fold's products at their widest.
  for (const std::uint8_t fill : {std::uint8_t{0x00}, std::uint8_t{0xFF}, std::uint8_t{0x80}}) {
    const std::vector<std::uint8_t> data(4099, fill);
    for (const Form& form : forms_to_check()) {
      for (const std::size_t size : {std::size_t{16}, std::size_t{127}, std::size_t{128}, std::size_t{129},
                                     std::size_t{4096}, std::size_t{4099}}) {
        const std::span<const std::uint8_t> piece(data.data(), size);
        ASSERT_EQ(form.sum(piece), piece_crc_bytewise(piece)) << form.name << " fill " << int{fill} << " size "
                                                              << size;
      }
    }
  }
}

// The sizes the engine sums: a block piece of every transfer mode on every
// common flash geometry (8,192 bytes longer at page 0), short last pieces of
// whole CRC units, and the 2,048-byte service pages; only those that fit the
// 2 MiB transfer buffer with their CRC unit.
std::vector<std::size_t> transfer_sizes() {
  struct Geometry {
    std::uint32_t page, spare, pages_per_block;
  };
  const Geometry geometries[] = {{512, 16, 32},    {2048, 64, 64},   {4096, 128, 128},
                                 {4096, 224, 128}, {4096, 224, 256}, {8192, 436, 128},
                                 {8192, 448, 256}};
  std::vector<std::size_t> sizes = {2048};
  for (const Geometry& g : geometries) {
    for (std::uint32_t mode = 0; mode <= kHighestTransferMode; ++mode) {
      const std::size_t unit = data_unit(mode, g.page, g.spare);
      const std::size_t crc = crc_unit(mode, g.page, g.spare);
      const std::size_t piece = std::size_t{g.pages_per_block} * unit;
      for (const std::size_t size : {piece, piece + kPageZeroExtension, 3 * crc, crc}) {
        if (size + crc <= wire::kTransferBufferSize) sizes.push_back(size);
      }
    }
  }
  return sizes;
}

TEST(PieceCrc, EveryFormAgreesWithBytewiseOnRandomPiecesOfEveryTransferSize) {
  std::uint32_t seed = 100;
  for (const std::size_t size : transfer_sizes()) {
    const std::vector<std::uint8_t> piece = random_bytes(size, ++seed);
    const std::uint32_t expected = piece_crc_bytewise(piece);
    for (const Form& form : forms_to_check()) ASSERT_EQ(form.sum(piece), expected) << form.name << " size " << size;
  }
}

TEST(PieceCrc, ChangingOneBitAnywhereChangesTheSum) {
  std::vector<std::uint8_t> piece = random_bytes(128 * 4096 + 8192, 3);
  const std::uint32_t original = piece_crc(piece);
  for (const std::size_t at : {std::size_t{0}, std::size_t{15}, std::size_t{16}, std::size_t{4095},
                               piece.size() / 2, piece.size() - 1}) {
    piece[at] ^= 0x10;
    EXPECT_NE(piece_crc(piece), original) << "byte " << at;
    piece[at] ^= 0x10;
  }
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
