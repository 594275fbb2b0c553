// CRC7 known answers, the CID forms, automatic product names and revisions.
#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

#include "cardsdk/base/error.h"
#include "cardsdk/cardsys/cid.h"
#include "cardsdk/cardsys/crc7.h"
#include "register_oracle.h"
#include "register_settings_fixture.h"

namespace plessa {
namespace {

// Reads 16 two-digit hex bytes at a three-character stride, so the text needs at least 47
// characters. Non-hex text makes stoul throw.
RegisterImage hex_image(const char* text) {
  RegisterImage image{};
  for (std::size_t i = 0; i < 16; ++i) image[i] = static_cast<std::uint8_t>(std::stoul(std::string(text + 3 * i, 2), nullptr, 16));
  return image;
}

struct CrcCase {
  std::vector<std::uint8_t> message;
  std::uint8_t crc;
};

TEST(Crc7Test, CommandFrameKnownAnswers) {
  // Command frames whose CRC7 every SD host sends: CMD0, CMD17, the CMD17
  // response and CMD8 with the 0x1AA check pattern.
  const CrcCase cases[] = {
      {{0x40, 0x00, 0x00, 0x00, 0x00}, 0x4A},
      {{0x51, 0x00, 0x00, 0x00, 0x00}, 0x2A},
      {{0x11, 0x00, 0x00, 0x09, 0x00}, 0x33},
      {{0x48, 0x00, 0x00, 0x01, 0xAA}, 0x43},
  };
  for (const auto& c : cases) {
    // Each frame is checked against both the library's crc7 and the oracle's bit-by-bit long
    // division.
    EXPECT_EQ(crc7(c.message), c.crc);
    EXPECT_EQ(test::long_division_crc7(c.message), c.crc);
  }
}

TEST(Crc7Test, SealedRegistersAgreeWithLongDivision) {
  // The inputs include an all-ones image and an all-zero image as extremes. seal_register writes
  // the CRC into each image, and the oracle then checks it.
  const char* registers[] = {
      "27 50 48 53 44 34 47 20 10 12 34 56 78 00 b1 00", "00 26 00 32 5f 59 83 ff ff ff ff 96 be 40 0a 00",
      "40 0e 00 32 5b 59 00 00 3f ff 7f 80 0a 40 00 00", "ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff",
      "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
  };
  for (const char* text : registers) {
    RegisterImage image = hex_image(text);
    seal_register(image);
    EXPECT_TRUE(test::register_crc_is_right(image)) << text;
  }
}

struct NameCase {
  bool mmc;
  std::uint64_t mib;
  const char* name;
};

TEST(CidTest, AutomaticProductName) {
  // 512 MiB rounds up to "SD1G " while 511 stays "SD512". MMC names use the same sizes with the
  // longer prefix.
  const NameCase cases[] = {
      {false, 3800, "SD4G "},  {false, 243, "SD256"},  {false, 61, "SD064"},    {false, 512, "SD1G "},
      {false, 511, "SD512"},   {false, 128, "SD128"},  {false, 127, "SD144"},   {false, 0, "SD016"},
      {false, 15193, "SD15G "}, {true, 3800, "MMC4G "}, {true, 243, "MMC256"},  {true, 1024, "MMC1G "},
  };
  for (const auto& c : cases) EXPECT_EQ(automatic_product_name(c.mmc, c.mib), c.name) << c.mib;
}

struct RevisionCase {
  const wchar_t* text;
  int revision;  // -1: rejected
};

TEST(CidTest, ProductRevisionDropsTheSecondCharacterAndReadsHex) {
  // "1.0" drops the '.' and reads "10" as hex, giving 0x10. A single character "9" gives 0x09.
  // Empty text, more than three characters, or a non-hex digit such as "x" are refused.
  const RevisionCase cases[] = {
      {L"1.0", 0x10}, {L"2.5", 0x25}, {L"9", 0x09}, {L"a.f", 0xAF}, {L"", -1}, {L"12.3", -1}, {L"1.00", -1},
      {L"x.1", -1},
  };
  for (const auto& c : cases) {
    // The trace reports the text's length rather than the wide text itself.
    SCOPED_TRACE(testing::Message() << "revision text of " << std::wcslen(c.text) << " characters");
    CIniFile settings = test::register_settings();
    settings.write_string(L"CID", L"Product Revision", c.text);
    if (c.revision < 0) {
      try {
        product_revision(settings);
        ADD_FAILURE() << "accepted";
      } catch (const CError& error) {
        EXPECT_EQ(error.code(), 0x4000003);
      }
    } else {
      EXPECT_EQ(product_revision(settings), c.revision);
    }
  }
}

TEST(CidTest, SdAndMmcRegistersKnownAnswers) {
  CIniFile settings = test::register_settings();
  const RegisterImage sd = build_cid(settings, false, 3800);
  // The SD known answer ends in its CRC byte. Bytes 9 to 12 are the same serial bytes the MMC form
  // carries at 10 to 13.
  EXPECT_EQ(sd, hex_image("27 50 48 53 44 34 47 20 10 12 34 56 78 00 b1 af"));
  EXPECT_EQ(test::sd_cid_product_name(sd), "SD4G ");
  EXPECT_EQ(test::register_bits(sd, 11, 8), 1u);  // month
  EXPECT_EQ(test::register_bits(sd, 19, 12), 11u);  // years since 2000
  const RegisterImage mmc = build_cid(settings, true, 3800);
  EXPECT_EQ(mmc, hex_image("27 50 48 4d 4d 43 34 47 20 10 12 34 56 78 1e 3d"));
  EXPECT_TRUE(test::register_crc_is_right(sd));
  EXPECT_TRUE(test::register_crc_is_right(mmc));
}

TEST(CidTest, ConfiguredNameIsPaddedOrCut) {
  CIniFile settings = test::register_settings();
  settings.write_string(L"CID", L"Auto Product Name", L"0");
  settings.write_string(L"CID", L"Product Name", L"AB");
  // With automatic names off, "AB" is padded with spaces to five characters for SD and to six for
  // MMC.
  EXPECT_EQ(read_cid_fields(settings, false, 100).product_name, "AB   ");
  EXPECT_EQ(read_cid_fields(settings, true, 100).product_name, "AB    ");
  settings.write_string(L"CID", L"Product Name", L"LONGNAME");
  const RegisterImage sd = build_cid(settings, false, 100);
  // A long name is cut to five characters, and byte 8 still holds the revision 0x10 rather than a
  // sixth character.
  EXPECT_EQ(test::sd_cid_product_name(sd), "LONGN");
  EXPECT_EQ(sd[8], 0x10);
  settings.write_string(L"CID", L"Product Name", L"\u00e9t\u00e9");
  // A name with non-ASCII characters is refused with an exception.
  EXPECT_THROW(build_cid(settings, false, 100), CError);
}

TEST(CidTest, FieldsThatDoNotFitAreRejected) {
  const std::pair<const wchar_t*, const wchar_t*> cases[] = {
      {L"Manufacturer ID", L"0x100"}, {L"Application OEM ID", L"0x10000"}, {L"Manufacturer ID", L"-1"}};
  for (const auto& [key, value] : cases) {
    CIniFile settings = test::register_settings();
    settings.write_string(L"CID", key, value);
    try {
      build_cid(settings, false, 100);
      ADD_FAILURE() << "accepted";
    } catch (const CError& error) {
      EXPECT_EQ(error.code(), 0x4000003);
      EXPECT_NE(error.message().find(key), std::wstring::npos);
    }
  }
}

TEST(CidTest, MissingKeyIsTheSettingsError) {
  // A [CID] section holding only the manufacturer ID lacks every other key. A missing key gives
  // 0x4000002, distinct from 0x4000003 for a value that does not fit.
  CIniFile settings = CIniFile::from_text(L"[CID]\r\nManufacturer ID = 3;\r\n", L"c.ini");
  try {
    build_cid(settings, false, 100);
    FAIL() << "accepted";
  } catch (const CError& error) {
    EXPECT_EQ(error.code(), 0x4000002);
  }
}

}  // namespace
}  // namespace plessa
