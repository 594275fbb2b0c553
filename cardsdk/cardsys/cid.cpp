/*
 * Builds the 16-byte CID register from the [CID] settings. read_cid_fields checks each value and
 * chooses or pads the product name. build_cid then passes the fields to the SD or MMC form, whose
 * serialize lays out the bytes and seals them with the CRC7. Both forms put the manufacturer and
 * OEM head in bytes 0-2 and the name from byte 3. They differ in the name's length, where the
 * revision and serial sit, and how the date is packed.
 */
#include "cardsdk/cardsys/cid.h"

#include <cstdio>

#include "cardsdk/base/error.h"
#include "cardsdk/cardsys/register_settings.h"
#include "cardsdk/settings/ini_extra_reads.h"

namespace plessa {

namespace {

const std::wstring kCid = L"CID";

// Writes exactly `length` bytes. A shorter name is filled with zero bytes and a longer one is cut,
// so "SD16G " loses its blank in the five-byte SD field.
void put_name(RegisterImage& image, std::size_t at, const std::string& name, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    image[at + i] = i < name.size() ? static_cast<std::uint8_t>(name[i]) : std::uint8_t{0};
  }
}

// Big-endian: the most significant byte goes first, at `at`.
void put_be32(RegisterImage& image, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) image[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

void put_common_head(RegisterImage& image, const CidFields& fields) {
  image[0] = fields.manufacturer_id;
  image[1] = static_cast<std::uint8_t>(fields.oem_id >> 8);
  image[2] = static_cast<std::uint8_t>(fields.oem_id);
}

// The configured name, blank-padded to the form's length. Register bytes
// are ASCII; other characters would reach the host as garbage.
std::string configured_product_name(CIniFile& settings, std::size_t length) {
  const std::wstring text = settings.read_string(kCid, L"Product Name");
  std::string name;
  for (wchar_t c : text) {
    // Only 0x20 to 0x7E pass, so a tab or any non-ASCII character stops the build.
    if (c < 0x20 || c > 0x7E) {
      throw CError(L"[Error] : \"Product Name\" in the [CID] must be printable ASCII text.");
    }
    name.push_back(static_cast<char>(c));
  }
  // A name longer than the form is not cut here; put_name cuts it when serializing.
  if (name.size() < length) name.append(length - name.size(), ' ');
  return name;
}

}  // namespace

RegisterImage CSdCID::serialize() const {
  RegisterImage image{};
  put_common_head(image, fields_);
  put_name(image, 3, fields_.product_name, kNameLength);
  image[8] = fields_.revision;
  put_be32(image, 9, fields_.serial_number);
  // For 2023, years is 23 = 0x17. The high nibble 1 goes to the low bits of byte 13, and the low
  // nibble 7 goes to the top of byte 14 beside the month.
  const int years = fields_.year - 2000;
  image[13] = static_cast<std::uint8_t>((years >> 4) & 0x0F);
  image[14] = static_cast<std::uint8_t>((years & 0x0F) << 4 | (fields_.month & 0x0F));
  seal_register(image);
  return image;
}

RegisterImage CMmcCID::serialize() const {
  RegisterImage image{};
  put_common_head(image, fields_);
  put_name(image, 3, fields_.product_name, kNameLength);
  image[9] = fields_.revision;
  put_be32(image, 10, fields_.serial_number);
  // For month 5 of 2010, (2010 - 1997) & 0x0F = 13, so byte 14 is 0x5D.
  image[14] = static_cast<std::uint8_t>(fields_.month << 4 | ((fields_.year - 1997) & 0x0F));
  seal_register(image);
  return image;
}

std::string automatic_product_name(bool mmc, std::uint64_t capacity_mib) {
  std::string name = mmc ? "MMC" : "SD";
  // Whole GiB rounded up: 1000 MiB gives (1000 + 1023) >> 10 = 1, which makes "SD1G ".
  if (capacity_mib > 511) return name + std::to_string((capacity_mib + 1023) >> 10) + "G ";
  // Above 127 MiB the size rounds up to a 128 MiB step: 200 gives 327 & ~0x7F = 256. Below that,
  // 17 is added before the low four bits are cleared, so an exact multiple of 16 still moves up a
  // step: 32 gives 49 & ~0xF = 48.
  const std::uint64_t rounded = capacity_mib > 127 ? (capacity_mib + 127) & ~std::uint64_t{0x7F}
                                                   : (capacity_mib + 17) & ~std::uint64_t{0x0F};
  char digits[8];
  // The largest value reaching here is 512, and %03u pads smaller ones, so 64 reads "064".
  std::snprintf(digits, sizeof digits, "%03u", static_cast<unsigned>(rounded));
  return name + digits;
}

std::uint8_t product_revision(CIniFile& settings) {
  std::wstring text = settings.read_string(kCid, L"Product Revision");
  if (text.size() > 1) text.erase(1, 1);
  const std::uint32_t value = parse_hex_setting(text, settings.path());
  check_bounded(settings, kCid, L"Product Revision", value, 0xFF);
  return static_cast<std::uint8_t>(value);
}

CidFields read_cid_fields(CIniFile& settings, bool mmc, std::uint64_t capacity_mib) {
  CidFields fields;
  const auto manufacturer = static_cast<unsigned>(settings.read_int(kCid, L"Manufacturer ID"));
  check_bounded(settings, kCid, L"Manufacturer ID", manufacturer, 0xFF);
  fields.manufacturer_id = static_cast<std::uint8_t>(manufacturer);
  const auto oem = static_cast<unsigned>(settings.read_int(kCid, L"Application OEM ID"));
  check_bounded(settings, kCid, L"Application OEM ID", oem, 0xFFFF);
  fields.oem_id = static_cast<std::uint16_t>(oem);
  const std::size_t name_length = mmc ? CMmcCID::kNameLength : CSdCID::kNameLength;
  // The automatic name depends only on the form and the capacity; "Product Name" is read only when
  // the flag is off.
  fields.product_name = read_flag(settings, kCid, L"Auto Product Name")
                            ? automatic_product_name(mmc, capacity_mib)
                            : configured_product_name(settings, name_length);
  fields.revision = product_revision(settings);
  fields.serial_number = static_cast<std::uint32_t>(settings.read_int(kCid, L"Product Serial Number"));
  fields.month = settings.read_int(kCid, L"Month");
  fields.year = settings.read_int(kCid, L"Year");
  return fields;
}

RegisterImage build_cid(CIniFile& settings, bool mmc, std::uint64_t capacity_mib) {
  CidFields fields = read_cid_fields(settings, mmc, capacity_mib);
  // The fields are moved into the chosen form, and the sealed image is returned by value.
  if (mmc) return CMmcCID(std::move(fields)).serialize();
  return CSdCID(std::move(fields)).serialize();
}

}  // namespace plessa
