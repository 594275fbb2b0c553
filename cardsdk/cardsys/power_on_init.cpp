/*
 * Builds the 14-byte Power On Init register block. It starts from the settings' Default bytes and
 * overwrites byte 1 with eight option flags. In debug mode flash feature bits then come from
 * settings keys; otherwise interface timing and program-feature bits come from the flash figures.
 * The common bits, written last in both modes, come from the high-capacity flag, traits words and
 * status-check keys.
 */
#include "cardsdk/cardsys/power_on_init.h"

#include <string>

#include "cardsdk/base/error.h"
#include "cardsdk/cardsys/register_settings.h"

namespace plessa {

namespace {

const std::wstring kPowerOnInit = L"Power On Init";
const std::wstring kFpga = L"FPGA";
constexpr std::size_t kBlockLength = 14;

// Traits words of the flash description that the block reflects.
enum TraitsWord : unsigned {
  kMultiPlaneProgram = 8,
  kCacheProgram = 9,
  kCopyBackMode = 10,
  kInterleaveProgram = 11,
  kNonStandardReadA = 12,
  kNonStandardReadB = 13,
  kDeviceEraseType = 14,
  kMultiPlaneErase = 15,
  kScrambleErase = 20,
  kCopyBackChecked = 23,
};

// Sets or clears one bit and leaves the rest, so default bits that no step touches survive.
void put_bit(std::uint8_t& byte, unsigned bit, bool on) {
  const auto mask = static_cast<std::uint8_t>(1u << bit);
  byte = on ? static_cast<std::uint8_t>(byte | mask) : static_cast<std::uint8_t>(byte & ~mask);
}

std::uint8_t timing_byte(const RegisterFlashFigures& flash, unsigned field) {
  const std::uint32_t value = flash.timing_field(field);
  // Timing values wider than a byte are refused with a CError naming the field, not truncated.
  if (value > 0xFF) {
    throw CError(L"[Error] : Flash timing field " + std::to_wstring(field) + L" = " + std::to_wstring(value) +
                 L" does not fit a byte.");
  }
  return static_cast<std::uint8_t>(value);
}

std::uint8_t option_mask(CIniFile& settings) {
  const wchar_t* const keys[] = {L"Disable ECC",          L"SysClk divided by Two",    L"SysClk divided by Four",
                                 L"ECC Error Pass",       L"SD IO Output Edge_24",     L"SD IO Output Edge_48",
                                 L"Disable Host ECC Status", L"Disable Flash Bus PullUp"};
  std::uint8_t mask = 0;
  // Bit n follows the nth key, e.g. SysClk divided by Two lands on bit 1.
  for (unsigned bit = 0; bit < 8; ++bit) put_bit(mask, bit, read_flag(settings, kPowerOnInit, keys[bit]));
  return mask;
}

void apply_debug_flash_bits(CIniFile& settings, std::vector<std::uint8_t>& block) {
  const auto flag = [&](const wchar_t* key) { return read_flag(settings, kPowerOnInit, key); };
  put_bit(block[0], 7, flag(L"EDO Mode"));
  put_bit(block[0], 6, flag(L"ECC Acc Mode"));
  put_bit(block[0], 5, flag(L"Scramble Erase"));
  put_bit(block[0], 4, flag(L"High Speed DevIO Read"));
  put_bit(block[0], 3, flag(L"High Speed DevIO Write"));
  put_bit(block[0], 0, flag(L"All Flash Write Protect"));
  put_bit(block[4], 4, flag(L"Multi Plane Program"));
  put_bit(block[4], 3, flag(L"Standard Read"));
  put_bit(block[4], 2, flag(L"Cache Program"));
  put_bit(block[4], 1, flag(L"Copy Back Program"));
  put_bit(block[4], 0, flag(L"Interleave Program"));
  // These three bits are inverted: each is set when its key is off.
  put_bit(block[5], 2, !flag(L"Multi Plane Copy Back Program"));
  put_bit(block[5], 1, !flag(L"Device Erase Type"));
  put_bit(block[5], 7, !flag(L"Copy Back Checked"));
}

void apply_interface_bits(CIniFile& settings, const RegisterFlashFigures& flash, std::vector<std::uint8_t>& block) {
  // Byte 0 is cleared first, so outside debug mode its bits 0 to 2 end up 0 whatever the defaults
  // held.
  block[0] = 0;
  unsigned divisor = 0;
  // With the FPGA section enabled its keys replace timing fields 14, 3, 4 and 5 for the bus bits
  // and clock divisor; field 2 and the scramble trait apply either way.
  if (read_flag(settings, kFpga, L"Enable")) {
    put_bit(block[0], 7, read_flag(settings, kFpga, L"EDO Mode"));
    put_bit(block[0], 4, read_flag(settings, kFpga, L"High Speed DevIO Read"));
    put_bit(block[0], 3, read_flag(settings, kFpga, L"High Speed DevIO Write"));
    divisor = static_cast<unsigned>(settings.read_int(kFpga, L"System Clock Divisor"));
  } else {
    put_bit(block[0], 7, flash.timing_field(14) != 0);
    put_bit(block[0], 4, flash.timing_field(3) != 0);
    put_bit(block[0], 3, flash.timing_field(4) != 0);
    divisor = flash.timing_field(5);
  }
  put_bit(block[0], 6, flash.timing_field(2) != 0);
  put_bit(block[0], 5, flash.traits_flag(kScrambleErase));
  // Runs after option_mask, so outside debug mode the divisor overrides the SysClk keys: 2 sets
  // bit 1, 4 sets bit 2, any other value clears both.
  put_bit(block[1], 1, divisor == 2);
  put_bit(block[1], 2, divisor == 4);
  // Bit 3 is only ever forced on here, so a set ECC Error Pass key keeps it when field 8 is zero.
  if (flash.timing_field(8) != 0) put_bit(block[1], 3, true);
  block[2] = timing_byte(flash, 6);
  block[3] = timing_byte(flash, 7);
  block[7] = timing_byte(flash, 12);
  block[8] = timing_byte(flash, 13);
}

void apply_program_bits(const RegisterFlashFigures& flash, std::vector<std::uint8_t>& block) {
  put_bit(block[4], 4, flash.traits_flag(kMultiPlaneProgram));
  // Standard Read is set only when neither non-standard read trait is.
  put_bit(block[4], 3, !(flash.traits_flag(kNonStandardReadA) || flash.traits_flag(kNonStandardReadB)));
  put_bit(block[4], 2, flash.traits_flag(kCacheProgram));
  put_bit(block[4], 0, flash.traits_flag(kInterleaveProgram));
  const std::uint32_t copy_back = flash.traits_word(kCopyBackMode);
  // Copy-back mode 1 or 2 enables copy-back program; byte 5 bit 2 is cleared only for mode 2, so
  // mode 1 leaves both bits set.
  put_bit(block[4], 1, copy_back == 1 || copy_back == 2);
  put_bit(block[5], 2, copy_back != 2);
  put_bit(block[5], 1, !flash.traits_flag(kDeviceEraseType));
  put_bit(block[5], 7, !flash.traits_flag(kCopyBackChecked));
}

void apply_common_bits(CIniFile& settings, bool high_capacity, const RegisterFlashFigures& flash,
                       std::vector<std::uint8_t>& block) {
  put_bit(block[4], 7, high_capacity);
  put_bit(block[4], 6, flash.traits_flag(kNonStandardReadB));
  put_bit(block[4], 5, flash.traits_flag(kNonStandardReadA));
  put_bit(block[5], 6, !flash.traits_flag(kMultiPlaneErase));
  // The ECC status check stays off for maker code 0x01 whatever the key says.
  put_bit(block[5], 5, read_flag(settings, kPowerOnInit, L"Check ECC Status") && flash.maker_code != 0x01);
  put_bit(block[5], 4, read_flag(settings, kPowerOnInit, L"Check Erase Status"));
  put_bit(block[5], 3, read_flag(settings, kPowerOnInit, L"Check Program Status"));
  // This key is read from the Card Type section, not Power On Init.
  put_bit(block[5], 0, read_flag(settings, L"Card Type", L"Auto Switch for 4GB"));
  put_bit(block[6], 0, read_flag(settings, kPowerOnInit, L"Enable ECC Correction"));
}

}  // namespace

std::vector<std::uint8_t> build_power_on_init(CIniFile& settings, bool debug, bool high_capacity,
                                              const RegisterFlashFigures& flash) {
  std::vector<std::uint8_t> block = read_register_bytes(settings, kPowerOnInit, L"Default", kBlockLength);
  block[1] = option_mask(settings);
  if (debug) {
    apply_debug_flash_bits(settings, block);
  } else {
    apply_interface_bits(settings, flash, block);
    apply_program_bits(flash, block);
  }
  // Runs in both modes and touches only bits the mode-specific steps leave alone, so its bits on
  // bytes 4, 5 and 6 always replace the defaults.
  apply_common_bits(settings, high_capacity, flash, block);
  return block;
}

}  // namespace plessa
