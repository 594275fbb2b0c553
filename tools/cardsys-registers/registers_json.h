#pragma once
// The JSON object cardsys-registers prints.

#include <string>

#include "cardsdk/cardsys/card_registers.h"

namespace cardsys_registers {

std::string registers_json(const plessa::CardRegisters& registers, const plessa::CardRegisterInputs& inputs);

}  // namespace cardsys_registers
