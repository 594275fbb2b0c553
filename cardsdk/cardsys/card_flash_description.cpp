/*
 * Builds the card system's view of a flash. describe_flash copies the identification, the
 * positions of present chips, the trait words and the timing record out of an identified CFlash.
 * register_figures narrows that description to what the register builders take.
 */
#include "cardsdk/cardsys/card_flash_description.h"

namespace plessa {

RegisterFlashFigures CardFlashDescription::register_figures() const {
  RegisterFlashFigures figures;
  figures.id_text = id_text;
  figures.maker_code = maker_code;
  // The chip count is the number of present chips, not the number of identified positions.
  figures.chip_count = static_cast<unsigned>(present_chips.size());
  figures.card_system_value0 = card_system_value0;
  figures.traits = traits;
  figures.timing = timing;
  return figures;
}

bool single_bus_of(const std::vector<unsigned>& chips) {
  bool even = false;
  bool odd = false;
  // Each chip marks its parity. An empty set, or one with a single parity, stays single-bus: {0,2}
  // gives true and {0,1} gives false.
  for (unsigned chip : chips) (chip % 2 == 0 ? even : odd) = true;
  return !(even && odd);
}

CardFlashDescription describe_flash(const CFlash& flash) {
  CardFlashDescription description;
  description.id_text = flash.flash_id_key();
  description.maker_code = flash.reference_maker();
  // Absent chips are left out, so the positions stay ascending but may have gaps.
  for (unsigned chip = 0; chip < flash.raw_ids().size(); ++chip) {
    if (flash.chip_present(chip)) description.present_chips.push_back(chip);
  }
  description.reference_chip = static_cast<unsigned>(flash.reference_chip());
  description.single_bus = flash.single_bus();
  for (std::size_t word = 0; word < description.traits.size(); ++word) description.traits[word] = flash.word(word);
  const FlashTimingRecord& t = flash.timing();
  // Field 0 stays zero; fields 1-17 take the record's values in this order.
  description.timing = {0,
                        t.option_a,
                        t.option_b,
                        t.capability_a,
                        t.capability_b,
                        static_cast<std::uint32_t>(t.clock_divider),
                        static_cast<std::uint32_t>(t.bus_timing),
                        static_cast<std::uint32_t>(t.bus_timing_2),
                        static_cast<std::uint32_t>(t.value_8),
                        static_cast<std::uint32_t>(t.min_delay),
                        static_cast<std::uint32_t>(t.max_delay),
                        static_cast<std::uint32_t>(t.value_11),
                        static_cast<std::uint32_t>(t.power_word),
                        static_cast<std::uint32_t>(t.clock_select),
                        static_cast<std::uint32_t>(t.high_speed),
                        static_cast<std::uint32_t>(t.speed_1),
                        static_cast<std::uint32_t>(t.speed_2),
                        static_cast<std::uint32_t>(t.value_17)};
  return description;
}

}  // namespace plessa
