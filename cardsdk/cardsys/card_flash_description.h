#pragma once
// The flash as the card system builder sees it: which chips are there, the
// part's geometry, traits and timing. Taken from an identified CFlash on a
// card, or written by hand to plan a card offline.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "cardsdk/cardsys/register_inputs.h"
#include "cardsdk/flash/block_geometry.h"
#include "cardsdk/flash/flash.h"

namespace plessa {

struct CardFlashDescription {
  std::wstring id_text;               // "ec d7 98 ca 54 ff"
  std::uint8_t maker_code = 0;        // first ID byte of the reference chip
  std::vector<unsigned> present_chips;  // ascending chip positions
  unsigned reference_chip = 0;
  bool single_bus = true;  // chips only on even or only on odd positions
  // The part's mode flag (table count and reserve by the good block count,
  // one-chip zones). The flash database does not describe it, so it stays
  // off unless a caller knows better.
  bool mode_flag = false;
  // The first of the four card system values (2 when the slot starts).
  std::uint32_t card_system_value0 = 2;
  std::array<std::uint32_t, 29> traits{};  // words 0-28
  std::array<std::uint32_t, 18> timing{};  // fields 1-17 (0 unused)

  std::uint32_t dies() const { return traits[1]; }
  std::uint32_t blocks_per_device() const { return traits[2]; }
  std::uint32_t pages_per_block() const { return traits[3]; }
  // Pages are made of 1 KiB segments.
  std::uint32_t page_kib() const { return traits[4]; }
  // P: the planes a layout works with (traits word 6).
  std::uint32_t planes() const { return traits[6]; }
  // b: the logical block size in KiB.
  std::uint32_t block_kib() const { return page_kib() * pages_per_block(); }
  FlashBlockGeometry geometry() const {
    return FlashBlockGeometry(blocks_per_device(), dies(), pages_per_block(), page_kib());
  }
  // The figures the register builders take, for `chips` detected chips.
  RegisterFlashFigures register_figures() const;
};

// The description of an identified flash (timing record included).
CardFlashDescription describe_flash(const CFlash& flash);

// The single-bus flag of a set of chip positions: false when chips sit at
// both an even and an odd position.
bool single_bus_of(const std::vector<unsigned>& chips);

}  // namespace plessa
