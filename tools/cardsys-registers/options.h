#pragma once
// Command line of cardsys-registers.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "cardsdk/cardsys/card_registers.h"

namespace cardsys_registers {

struct SettingsFile {
  std::string path;
  bool scrambled = false;
};

struct Options {
  bool help = false;
  std::vector<SettingsFile> settings;  // merged in order, earlier values stay
  plessa::CardRegisterInputs inputs;
};

// The --help text: every option and what it takes.
std::string help_text();

// Throws std::invalid_argument with a message for the user.
Options parse_options(const std::vector<std::string>& args);

// The flash timing record as a device slot starts it (fields 1-17).
std::array<std::uint32_t, 18> default_timing();

}  // namespace cardsys_registers
