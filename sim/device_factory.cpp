/*
 * Builds a SocDevice from a DeviceSpec: attaches NAND and a card according to the media kind,
 * applies faults and timing, and can start the device in stage two with a hand-off record
 * describing its NAND part.
 */
#include "sim/device_factory.h"

#include "sim/sd_card.h"
#include "sim/serial_card.h"
#include "wire/handoff_record.h"

namespace qvsim {

namespace {

// A device found already in stage two has been through a host's boot, which
// ends with the hand-off record: the one that describes its flash.
std::array<std::uint8_t, 92> record_of_a_booted_device(const NandPart& part) {
  // Bus width 8 and one plane are fixed; the other geometry comes from the NAND part.
  wire::HandOffConfig record;
  record.nand_bus_width = 8;
  record.nand_page_size = part.page_size;
  record.nand_pages_per_block = part.pages_per_block;
  record.nand_oob_size = part.spare_size;
  record.nand_blocks_per_chip = part.blocks_per_chip;
  record.nand_plane_num = 1;
  return wire::encode_handoff(record);
}


// A Kavix spec wins over a controller spec; with neither the card is a plain SdCard.
std::shared_ptr<Card> make_card(const DeviceSpec& spec) {
  if (spec.kavix) return std::make_shared<KavixCard>(*spec.kavix);
  if (!spec.card_controller) return std::make_shared<SdCard>(spec.sd_sectors);
  auto card = std::make_shared<ControllerCard>(*spec.card_controller, spec.sd_sectors);
  card->set_card_info_result(spec.card_info_result);
  card->set_open_card_result(spec.open_card_result);
  return card;
}

}  // namespace

std::shared_ptr<SocDevice> make_device(const DeviceSpec& spec, std::string name) {
  auto device = std::make_shared<SocDevice>(spec.chip, std::move(name));
  // A device gets NAND unless its media is sd, and a card unless it is nand.
  if (spec.media != Media::sd)
    device->attach_nand(std::make_shared<NandFlash>(spec.nand_part, spec.nand_chips, spec.factory_bad_blocks));
  if (spec.media != Media::nand) {
    auto card = make_card(spec);
    // The serial is stored only when one is given and the card is an SdCard or derives from one.
    if (const auto sd = std::dynamic_pointer_cast<SdCard>(card); sd && !spec.card_serial.empty())
      store_card_serial(*sd, spec.card_serial);
    device->attach_card(std::move(card));
  }
  device->set_faults(spec.faults);
  device->set_timing(spec.timing);
  if (spec.start_in_stage_two) device->start_in_stage_two(record_of_a_booted_device(spec.nand_part));
  return device;
}

std::shared_ptr<Card> make_reader_card(const DeviceSpec& spec) {
  // A reader card ignores the controller settings, so it is a Kavix card or a plain SdCard.
  if (spec.kavix) return std::make_shared<KavixCard>(*spec.kavix);
  return std::make_shared<SdCard>(spec.sd_sectors);
}

}  // namespace qvsim
