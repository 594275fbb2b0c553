#pragma once
// A card built from raw NAND behind a card controller: an SD card (sector
// store) that also answers the card-information operation (16) and, for a
// skymedi controller, takes the open-card package (operation 15) and checks
// its directory. Which controller and model it reports, and the result
// codes of both operations, are set by the test or the command line.

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/sd_card.h"

namespace qvsim {

inline constexpr std::uint8_t skymedi_controller_type = 17;
inline constexpr std::uint8_t kavix_controller_type = 127;

inline constexpr std::size_t open_card_package_size = 0x100000;
inline constexpr std::size_t open_card_directory_entries = 102;
inline constexpr std::size_t open_card_data_start = 4096;

// What the controller reports in the first 35 bytes of its 512-byte answer.
struct ControllerIdentity {
  std::array<std::uint8_t, 15> flash_id{};  // bytes 0-14
  std::uint8_t controller_type = skymedi_controller_type;  // byte 29
  std::uint8_t model_high = 0;  // byte 30
  std::uint8_t model_low = 0;   // byte 31
  std::uint8_t card_type = 0;   // byte 34: 0 SD, 1 MMC
};

// The flash ID bytes the simulated skymedi cards report (a 2 GiB part).
inline constexpr std::array<std::uint8_t, 15> skymedi_flash_id = {0xEC, 0xD5, 0x14, 0xB6, 0x74, 0x00, 0x00, 0x00,
                                                                  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// Identities of the skymedi card models: "6617SD", "6633SD", "6633MMC",
// "6811MMC" (any case). Empty for other names.
std::optional<ControllerIdentity> skymedi_identity(std::string_view model);
// A Kavix card, and a card of a controller the tool cannot open (type 33).
ControllerIdentity kavix_identity();
ControllerIdentity foreign_identity(std::uint8_t controller_type = 33);

// One directory entry of a received package.
struct PackageEntryView {
  std::string name;
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
};

class ControllerCard : public SdCard {
 public:
  explicit ControllerCard(ControllerIdentity identity, std::uint64_t sector_count = 1u << 16);

  std::optional<std::uint32_t> card_info(const CardRequest& request, std::span<std::uint8_t, 512> out) override;
  std::optional<std::uint32_t> open_card(const CardRequest& request, std::span<const std::uint8_t> data) override;
  // {"card":"controller","controller_type":T,"opened":B,"open_count":N,"protocol_problems":[]}
  std::string state_json() const override;
  std::string open_card_problem() const override { return package_problem(); }

  // Result codes to answer (low 16 bits of the status word); 0 = success.
  void set_card_info_result(std::uint32_t result);
  void set_open_card_result(std::uint32_t result);

  // What the card has seen.
  std::optional<std::uint32_t> last_info_selector() const;  // SET_DATA_ADDRESS before operation 16
  unsigned open_count() const;
  bool opened() const;  // a package passed the check and the result was 0
  std::vector<PackageEntryView> package_entries() const;  // of the last package received
  std::vector<std::uint8_t> package() const;
  // Why the last package was refused (empty when it was accepted).
  std::string package_problem() const;

 private:
  const ControllerIdentity identity_;
  mutable std::mutex card_mutex_;
  std::uint32_t info_result_ = 0;
  std::uint32_t open_result_ = 0;
  std::optional<std::uint32_t> last_info_selector_;
  unsigned open_count_ = 0;
  bool opened_ = false;
  std::vector<std::uint8_t> package_;
  std::vector<PackageEntryView> entries_;
  std::string problem_;
};

// Checks an open-card package: exactly 1 MiB; entries used from the first
// on without gaps, each with a terminated, non-empty name, the first (the
// CID file) at offset 4096 and each next one where the data ahead of it ends,
// all inside the package; free entries and bytes 4080-4095 all zero.
// Fills `entries` and returns an empty text when it is sound, else what is wrong.
std::string check_open_card_package(std::span<const std::uint8_t> package, std::vector<PackageEntryView>& entries);

// Checks what a skymedi model expects of a package that passed
// check_open_card_package: the entries "CID", "fdm", "llf_parameter", then
// "erase", "llf1_" and "llf2_" ("vt_table_" on the 6811MMC), the last three
// packed per 512-byte block with the suffixes 00, 01, ... (6633SD, 6633MMC)
// or whole with the suffix 99 (6617SD, 6811MMC); and a CID whose byte 0 is 17
// and whose byte 15 is its CRC7 shifted left with bit 0 set. Empty when
// sound, else what is wrong. Other identities are not checked.
std::string check_model_package(const ControllerIdentity& identity, std::span<const std::uint8_t> package,
                                const std::vector<PackageEntryView>& entries);

// The CRC7 of the SD/MMC card registers (x^7 + x^3 + 1, initial value 0).
std::uint8_t register_crc7(std::span<const std::uint8_t> bytes);

}  // namespace qvsim
