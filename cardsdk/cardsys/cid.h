#pragma once
// The card identification register, SD and MMC forms. The fields come from
// [CID]; the product name may be made from the capacity.

#include <cstdint>
#include <string>

#include "cardsdk/cardsys/crc7.h"
#include "cardsdk/settings/ini_file.h"

namespace plessa {

struct CidFields {
  std::uint8_t manufacturer_id = 0;
  std::uint16_t oem_id = 0;
  std::string product_name;
  std::uint8_t revision = 0;
  std::uint32_t serial_number = 0;
  int year = 2000;
  int month = 1;
};

class CCID {
 public:
  explicit CCID(CidFields fields) : fields_(std::move(fields)) {}
  virtual ~CCID() = default;

  const CidFields& fields() const noexcept { return fields_; }
  // The 16-byte register, CRC7 included.
  virtual RegisterImage serialize() const = 0;

 protected:
  CidFields fields_;
};

// SD: name of 5 characters, year from 2000 in 8 bits, month in 4.
class CSdCID final : public CCID {
 public:
  static constexpr std::size_t kNameLength = 5;
  using CCID::CCID;
  RegisterImage serialize() const override;
};

// MMC: name of 6 characters, month in the high nibble and year from 1997 in
// the low one.
class CMmcCID final : public CCID {
 public:
  static constexpr std::size_t kNameLength = 6;
  using CCID::CCID;
  RegisterImage serialize() const override;
};

// "SD"/"MMC" and the capacity: above 511 MiB the GiB count rounded up and
// "G " (3800 -> "SD4G "); else three digits, rounded up to 128 MiB steps
// above 127 MiB (243 -> "SD256") and to 16 MiB steps below (61 -> "SD064").
std::string automatic_product_name(bool mmc, std::uint64_t capacity_mib);

// "Product Revision" with its second character left out, read as
// hexadecimal: "1.0" -> 0x10, "2.5" -> 0x25. More than a byte is
// CIniFileError 0x4000003.
std::uint8_t product_revision(CIniFile& settings);

// The fields from [CID], the product name made or padded for the form.
CidFields read_cid_fields(CIniFile& settings, bool mmc, std::uint64_t capacity_mib);
RegisterImage build_cid(CIniFile& settings, bool mmc, std::uint64_t capacity_mib);

}  // namespace plessa
