#pragma once
// What a simulated device is made of, and making one.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "sim/chip.h"
#include "sim/controller_card.h"
#include "sim/faults.h"
#include "sim/kavix_card.h"
#include "sim/nand_flash.h"
#include "sim/soc_device.h"

namespace qvsim {

enum class Media { nand, sd, both };

struct DeviceSpec {
  Chip chip = Chip::qv6430;
  Media media = Media::nand;
  NandPart nand_part = nand_parts().front();
  unsigned nand_chips = 1;
  std::set<std::uint32_t> factory_bad_blocks;
  std::uint64_t sd_sectors = 8ull << 21;  // 8 GiB
  std::string card_serial;                // stored in the card's serial-number sector when not empty
  // A card behind a controller instead of a plain SD card, with the result
  // codes of its card-information and open-card answers.
  std::optional<ControllerIdentity> card_controller;
  std::uint32_t card_info_result = 0;
  std::uint32_t open_card_result = 0;
  // A card with a Kavix controller running the vendor programs (wins over
  // card_controller).
  std::optional<KavixSpec> kavix;
  bool start_in_stage_two = false;
  FaultPlan faults;
  Timing timing;
};

std::shared_ptr<SocDevice> make_device(const DeviceSpec& spec, std::string name);

// The card behind a simulated card reader: a Kavix card when the spec has
// one, else a plain SD card of the spec's size.
std::shared_ptr<Card> make_reader_card(const DeviceSpec& spec);

}  // namespace qvsim
