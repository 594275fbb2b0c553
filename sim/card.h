#pragma once
// A card behind the device's SD/MMC interface, served by stage two's
// operations 11 (init), 12 (write), 13 (read), 15 (open card) and 16 (card
// information). Kinds of card (plain SD card, cards with a controller to be
// opened) implement this; the device calls it under its own lock, one
// operation at a time.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace qvsim {

inline constexpr std::size_t sector_size = 512;

// What the host asked with the operation word and the set address/length.
struct CardRequest {
  unsigned chip = 0;
  unsigned mode = 0;
  std::uint32_t address = 0;  // SET_DATA_ADDRESS
  std::uint32_t length = 0;   // SET_DATA_LENGTH
};

class Card {
 public:
  virtual ~Card() = default;

  // Operation 11; the status word (not examined by the tool).
  virtual std::uint32_t init(const CardRequest& request) = 0;
  // Operation 12 with the bulk data written before it; the status word:
  // 0 = written, anything else = failed.
  virtual std::uint32_t write(const CardRequest& request, std::span<const std::uint8_t> data) = 0;
  // Operation 13: the bytes to give the host (`request.length` sectors);
  // false when the card cannot serve the read (the request fails).
  virtual bool read(const CardRequest& request, std::span<std::uint8_t> out) = 0;
  // Operation 15 with the open-card parameter data: the result code 0-11,
  // or nullopt when this card has nothing to open (the request fails).
  virtual std::optional<std::uint32_t> open_card(const CardRequest& request, std::span<const std::uint8_t> data) {
    (void)request, (void)data;
    return std::nullopt;
  }
  // Operation 16: fills the 512 bytes of card information and returns the
  // status word, or nullopt when this card gives none (the request fails).
  virtual std::optional<std::uint32_t> card_info(const CardRequest& request, std::span<std::uint8_t, 512> out) {
    (void)request, (void)out;
    return std::nullopt;
  }
  // The card loses power and comes up again, as when the device's supply is
  // switched off and on; a card that keeps no state of its own across
  // power-ups has nothing to do.
  virtual void power_cycle() {}
  // What the card did in its last operation, for the request trace's note
  // (empty when nothing worth telling); reading it clears it.
  virtual std::string take_note() { return {}; }
  // The card's state as one JSON object on one line, with at least "card"
  // (its kind) and "protocol_problems" (what the host did that the card does
  // not allow).
  virtual std::string state_json() const { return R"({"card":"sd","protocol_problems":[]})"; }
  // Why the last open-card data broke the controller's rules (empty when it
  // kept them or none came); the device marks such a request as a breach.
  virtual std::string open_card_problem() const { return {}; }
};

}  // namespace qvsim
