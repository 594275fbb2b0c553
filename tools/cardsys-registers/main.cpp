// cardsys-registers: the card registers a card system would carry, built
// offline from card settings files and a user capacity.

#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "cardsdk/base/error.h"
#include "cardsdk/settings/ini_file.h"
#include "cardsdk/settings/scramble.h"
#include "tools/cardsys-registers/options.h"
#include "tools/cardsys-registers/registers_json.h"

namespace {

// Copies each char into one wchar_t without decoding, so only ASCII paths arrive unchanged.
std::wstring widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::string narrow(const std::wstring& text) {
  std::string out;
  // Every non-ASCII character becomes '?', so an SDK message always prints on the byte stream.
  for (wchar_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

// The first file becomes the base and each later one goes through merge_into, so list order
// decides which value a repeated key keeps. parse_options rejects an empty list, so the
// default-constructed result is never returned.
plessa::CIniFile load_settings(const std::vector<cardsys_registers::SettingsFile>& files) {
  plessa::CIniFile merged;
  bool first = true;
  for (const auto& file : files) {
    // Scrambled files need the settings seed to be read.
    plessa::CIniFile one = file.scrambled ? plessa::CIniFile(widen(file.path), plessa::kSettingsSeed)
                                          : plessa::CIniFile(widen(file.path));
    if (first) {
      merged = std::move(one);
      first = false;
    } else {
      merged.merge_into(one);
    }
  }
  return merged;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const cardsys_registers::Options options =
        cardsys_registers::parse_options(std::vector<std::string>(argv + 1, argv + argc));
    if (options.help) {
      std::cout << cardsys_registers::help_text();
      return 0;
    }
    // Settings load only after option parsing succeeds, so a bad option never touches the files.
    plessa::CIniFile settings = load_settings(options.settings);
    const plessa::CardRegisters registers = plessa::build_card_registers(settings, options.inputs);
    std::cout << cardsys_registers::registers_json(registers, options.inputs) << "\n";
    return 0;
  } catch (const std::invalid_argument& error) {
    std::cerr << "cardsys-registers: " << error.what() << "\n\n" << cardsys_registers::help_text();
    return 2;
  } catch (const plessa::CError& error) {
    std::cerr << "cardsys-registers: error " << error.code() << ": " << narrow(error.message()) << "\n";
    return 1;
  }
}
