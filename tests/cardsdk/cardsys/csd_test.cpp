// The CSD forms: C_SIZE rules at their edges, the template choice, the
// card size reduction, and the capacity an SD host reads back.
#include <gtest/gtest.h>

#include "cardsdk/base/error.h"
#include "cardsdk/cardsys/csd.h"
#include "register_oracle.h"
#include "register_settings_fixture.h"

namespace plessa {
namespace {

// Binary units for the capacities below; std::uint64_t keeps the products for 2 GiB and more from
// overflowing.
constexpr std::uint64_t KiB = 1024;
constexpr std::uint64_t MiB = KiB * 1024;
constexpr std::uint64_t GiB = MiB * 1024;

// Each test makes a fresh CSdCSD or CSdCSDV20 from one of these images, and store_capacity
// rewrites its size fields in place.
const RegisterImage kV1Template{0x00, 0x26, 0x00, 0x32, 0x5F, 0x59, 0x83, 0xFF,
                                0xFF, 0xFF, 0xFF, 0x96, 0xBF, 0xC0, 0x0A, 0x00};
const RegisterImage kV2Template{0x40, 0x0E, 0x00, 0x32, 0x5B, 0x59, 0x00, 0x00,
                                0x00, 0x00, 0x7F, 0x80, 0x0A, 0x40, 0x00, 0x00};

// One row per asked capacity with the fields expected back; READ_BL_LEN is expected in
// WRITE_BL_LEN too.
struct Version1Case {
  std::uint64_t capacity;
  std::uint32_t read_bl_len;
  std::uint32_t c_size;
  std::uint32_t c_size_mult;
};

TEST(CsdTest, Version1SizeFields) {
  // A version 1 host reads (C_SIZE + 1) x 2^(C_SIZE_MULT + 2) x 2^READ_BL_LEN bytes. For example,
  // 16 KiB is 1 x 32 x 512, 1 GiB is 4096 x 512 x 512, and 2 GiB - 512 KiB is 4095 x 512 x 1024.
  // 64 MiB + 16 KiB rounds down to 2048 x 64 x 512 = 64 MiB.
  const Version1Case cases[] = {
      {16 * KiB, 9, 0, 3},               // the smallest describable card
      {64 * MiB, 9, 4095, 3},            // 4096 units: no doubling
      {64 * MiB + 16 * KiB, 9, 2047, 4}, // one unit more: the multiplier grows
      {1 * GiB, 9, 4095, 7},             // four halvings raise C_SIZE_MULT to 7
      {2 * GiB - 512 * KiB, 10, 4094, 7},
      {2 * GiB, 10, 4095, 7},            // a fifth halving raises READ_BL_LEN
      {4 * GiB - 1 * MiB, 11, 4094, 7},
      {4 * GiB, 9, 4094, 7},             // from 4 GiB on: fixed C_SIZE 4094
      {32 * GiB, 9, 4094, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.capacity);
    CSdCSD csd(kV1Template);
    // store_capacity chooses all three fields and must also write WRITE_BL_LEN equal to
    // READ_BL_LEN.
    csd.store_capacity(c.capacity);
    EXPECT_EQ(csd.read_bl_len(), c.read_bl_len);
    EXPECT_EQ(csd.write_bl_len(), c.read_bl_len);
    EXPECT_EQ(csd.c_size(), c.c_size);
    EXPECT_EQ(csd.c_size_mult(), c.c_size_mult);
    // These bit ranges are the SD version 1 CSD positions of C_SIZE, C_SIZE_MULT, READ_BL_LEN and
    // WRITE_BL_LEN. They are read from the image independently of the accessors above.
    EXPECT_EQ(test::register_bits(csd.image(), 73, 62), c.c_size);
    EXPECT_EQ(test::register_bits(csd.image(), 49, 47), c.c_size_mult);
    EXPECT_EQ(test::register_bits(csd.image(), 83, 80), c.read_bl_len);
    EXPECT_EQ(test::register_bits(csd.image(), 25, 22), c.read_bl_len);
    // capacity() must agree with an independent decoding of the stored image.
    EXPECT_EQ(test::sd_csd_capacity(csd.image()), csd.capacity());
    // Below 4 GiB the stored size may round down but never up. From 4 GiB on, the fixed C_SIZE
    // 4094 no longer follows the asked capacity.
    if (c.capacity < 4 * GiB) {
      EXPECT_LE(csd.capacity(), c.capacity);
    }
    // Each store must leave a correct checksum over the rewritten image.
    EXPECT_TRUE(test::register_crc_is_right(csd.image()));
  }
}

// Storing 1 GiB may change only the size fields and the checksum byte; every other byte of the
// template must come through as it was.
TEST(CsdTest, Version1KeepsTheTemplateOutsideTheSizeFields) {
  CSdCSD csd(kV1Template);
  csd.store_capacity(1 * GiB);
  const RegisterImage expected{0x00, 0x26, 0x00, 0x32, 0x5F, 0x59, 0x83, 0xFF,
                               0xFF, 0xFF, 0xFF, 0x96, 0xBE, 0x40, 0x0A, 0xF3};
  EXPECT_EQ(csd.image(), expected);
}

struct Version2Case {
  std::uint64_t capacity;
  std::uint32_t c_size;
};

TEST(CsdTest, Version2SizeField) {
  // Version 2 reads back (C_SIZE + 1) x 512 KiB. So 2 GiB is 4096 units, 32 GiB - 1 rounds down to
  // 65535 units, and 2048 GiB fills the 22-bit field at 0x3FFFFF.
  const Version2Case cases[] = {
      {512 * KiB, 0}, {2 * GiB, 4095}, {8 * GiB, 16383}, {32 * GiB - 1, 65534}, {2048 * GiB, 0x3FFFFF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.capacity);
    CSdCSDV20 csd(kV2Template);
    csd.store_capacity(c.capacity);
    EXPECT_EQ(csd.c_size(), c.c_size);
    // Bits 69:48 hold the version 2 C_SIZE.
    EXPECT_EQ(test::register_bits(csd.image(), 69, 48), c.c_size);
    EXPECT_EQ(test::sd_csd_capacity(csd.image()), (std::uint64_t{c.c_size} + 1) * 512 * KiB);
    EXPECT_TRUE(test::register_crc_is_right(csd.image()));
  }
  // At 8 GiB (C_SIZE 16383) the whole image is pinned byte for byte, checksum included.
  CSdCSDV20 eight(kV2Template);
  eight.store_capacity(8 * GiB);
  const RegisterImage expected{0x40, 0x0E, 0x00, 0x32, 0x5B, 0x59, 0x00, 0x00,
                               0x3F, 0xFF, 0x7F, 0x80, 0x0A, 0x40, 0x00, 0x85};
  EXPECT_EQ(eight.image(), expected);
}

TEST(CsdTest, CapacitiesTheRegisterCannotHoldAreRejected) {
  // Both register forms are driven through the CCSD base. Every refusal must carry the same code
  // and message.
  const auto expect_out_of_capacity = [](CCSD& csd, std::uint64_t capacity) {
    try {
      csd.store_capacity(capacity);
      ADD_FAILURE() << "accepted " << capacity;
    } catch (const CError& error) {
      EXPECT_EQ(error.code(), 0x2000003);
      EXPECT_EQ(error.message(), L"[Error] : Out of valid block count.");
    }
  };
  CSdCSD v1(kV1Template);
  // Both values lie below 16 KiB, the smallest version 1 size.
  expect_out_of_capacity(v1, 16 * KiB - 1);
  expect_out_of_capacity(v1, 0);
  CSdCSDV20 v2(kV2Template);
  // Version 2 holds from one 512 KiB unit up to 2^22 units. 2048 GiB + 512 KiB would need C_SIZE
  // 2^22, one past the field.
  expect_out_of_capacity(v2, 512 * KiB - 1);
  expect_out_of_capacity(v2, 2048 * GiB + 512 * KiB);
}

struct BuildCase {
  bool mmc;
  bool high_capacity;
  std::uint64_t capacity;
  std::uint32_t reduce_blocks;
  std::uint8_t structure_byte;  // byte 0 of the chosen template
  std::uint64_t host_capacity;  // what an SD host reads (SD only)
};

TEST(CsdTest, BuildChoosesTemplateAndClassAndReducesTheSize) {
  // Reduce Card Size counts blocks of this size.
  const std::uint32_t block_kib = 512;  // 4 KiB pages x 128
  // Reductions of 2 and 3 blocks of 512 KiB take 1 MiB and 1536 KiB off what an SD host reads. MMC
  // rows leave host_capacity 0 because only the SD branch checks it.
  const BuildCase cases[] = {
      {false, false, 1 * GiB, 0, 0x00, 1 * GiB},
      {false, false, 1 * GiB, 2, 0x00, 1 * GiB - 1 * MiB},
      {false, true, 8 * GiB, 0, 0x40, 8 * GiB},
      {false, true, 8 * GiB, 3, 0x40, 8 * GiB - 1536 * KiB},
      {true, false, 1 * GiB, 0, 0x90, 0},
      {true, true, 8 * GiB, 0, 0x90, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mmc << " " << c.high_capacity << " " << c.capacity << " " << c.reduce_blocks);
    CIniFile settings = test::register_settings();
    // The reduction comes from the settings, so each row writes its own value over the default.
    settings.write_int(L"SD Register", L"Reduce Card Size", static_cast<int>(c.reduce_blocks));
    const auto csd = build_csd(settings, c.mmc, c.high_capacity, c.capacity, block_kib);
    // Byte 0 shows the chosen template: 0x00 is CSD_STRUCTURE 0 and 0x40 is CSD_STRUCTURE 1; MMC
    // rows expect 0x90.
    EXPECT_EQ(csd->image()[0], c.structure_byte);
    EXPECT_TRUE(test::register_crc_is_right(csd->image()));
    if (c.mmc) {
      // For MMC only the concrete class is checked, by dynamic_cast on the returned pointer.
      EXPECT_NE(dynamic_cast<const CMmcCSD*>(csd.get()), nullptr);
    } else {
      EXPECT_EQ(test::sd_csd_capacity(csd->image()), c.host_capacity);
    }
  }
}

TEST(CsdTest, ReductionOfTheWholeCapacityIsRejected) {
  CIniFile settings = test::register_settings();
  // 2048 blocks of 512 KiB is the whole 1 GiB, so build_csd must throw rather than describe a card
  // of no size.
  settings.write_int(L"SD Register", L"Reduce Card Size", 2048);
  EXPECT_THROW(build_csd(settings, false, false, 1 * GiB, 512), CError);
}

TEST(CsdTest, DescribeNamesTheFields) {
  CSdCSD csd(kV1Template);
  csd.store_capacity(1 * GiB);
  const std::string text = csd.describe();
  // Each search includes the newline, so a longer number starting with the same digits would not
  // match; 1073741824 is 2^30.
  EXPECT_NE(text.find("C_SIZE = 4095\n"), std::string::npos);
  EXPECT_NE(text.find("C_SIZE_MULT = 7\n"), std::string::npos);
  EXPECT_NE(text.find("Capacity = 1073741824\n"), std::string::npos);
}

}  // namespace
}  // namespace plessa
