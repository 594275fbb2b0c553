// The card information step: which controller the card has and which flash
// sits behind it, with the flash clock tuned for that flash.
#include <cstdint>
#include <vector>

#include "cardsdk/api/config_root.h"
#include "cardsdk/api/device_operations.h"
#include "cardsdk/api/export_guard.h"
#include "cardsdk/flash/flash_support_list.h"
#include "cardsdk/io/oscillator.h"

namespace plessa {

namespace {

constexpr std::size_t kFlashIdIndent = 8;
constexpr std::size_t kAdaptivePowerItems = 5;

// Bit (7 - i) for every non-zero item i: item 0 gives 0x80, item 4 0x08.
std::uint8_t adaptive_power_mask(const std::vector<unsigned>& items) {
  std::uint8_t mask = 0;
  for (std::size_t i = 0; i < kAdaptivePowerItems && i < items.size(); ++i) {
    if (items[i] != 0) mask |= static_cast<std::uint8_t>(0x80u >> i);
  }
  return mask;
}

void identify_controller(CCardInfo& slot) {
  slot.trace(L"GetControllerType()");
  slot.channel().GetControllerType();
  slot.trace(slot.channel().hw_id().model_text());
}

void load_timing(CCardInfo& slot, const std::wstring& root) {
  const CIniFile& settings = slot.settings();
  const int form_factor = settings.read_int(L"System", L"Form Factor");
  const int rw_cycle = settings.read_int(L"Flash", L"RW Cycle", 0);
  // RW Cycle 1 asks for a timing list under a key the open sequence has
  // never named; the empty key finds none and reports the part as unknown.
  slot.LoadTiming(flash_directory(root), rw_cycle, L"", form_factor);
}

void tune_oscillator(CCardInfo& slot) {
  const CIniFile& settings = slot.settings();
  const std::uint8_t mask =
      adaptive_power_mask(settings.read_ints(L"Power On Init", L"Adaptive Power Control", kAdaptivePowerItems));
  const bool fpga = settings.read_int(L"FPGA", L"Enable") != 0;
  COscillator oscillator(slot.timing(), slot.channel(), fpga);
  oscillator.Tune();
  oscillator.StoreResults(slot.timing(), mask);
}

void identify_flash(CCardInfo& slot, const std::wstring& root) {
  slot.trace(L" Read ID ");
  slot.Identify(slot.channel(), flash_directory(root), flash_support_list(), slot.device_index());
  slot.trace(slot.FlashIdText(kFlashIdIndent));
  load_timing(slot, root);
  tune_oscillator(slot);
}

}  // namespace

void get_card_info(CCardInfo& slot, const std::wstring& root) {
  // A controller that cannot be identified does not stop the flash
  // identification: its failure stays recorded unless a later one replaces it.
  run_guarded(slot, [&] { identify_controller(slot); });
  run_guarded(slot, [&] { identify_flash(slot, root); });
}

}  // namespace plessa
