#pragma once
// The card SDK's command channel, counting the command sectors it writes by
// their code, and able to set a break byte once a number of commands of one
// code went out (kavix-probe's --break-after).

#include <cstdint>
#include <map>
#include <string>

#include "cardsdk/io/maker_cmd.h"

namespace kavix_probe {

class CountingChannel final : public plessa::CMakerCmd {
 public:
  using plessa::CMakerCmd::CMakerCmd;

  void WriteSectors(std::uint32_t lba, std::uint32_t count, const std::uint8_t* buffer, unsigned timeout_ms) override;

  // Counting starts here (the identification's transfers are not counted).
  void start_counting() noexcept { counting_ = true; }
  // Sets `*byte` to 1 once `count` commands with code `code` were written.
  void set_break_after(std::uint8_t code, unsigned count, std::uint8_t* byte);

  // Command sectors written, by kind ("erase", "scan", ... or "0xNN").
  const std::map<std::string, unsigned>& commands() const noexcept { return commands_; }

 private:
  void count(const std::uint8_t* sector);

  bool counting_ = false;
  std::map<std::string, unsigned> commands_;
  std::map<std::uint8_t, unsigned> by_code_;
  std::uint8_t break_code_ = 0;
  unsigned break_count_ = 0;
  std::uint8_t* break_byte_ = nullptr;
};

}  // namespace kavix_probe
