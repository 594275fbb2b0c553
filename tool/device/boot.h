#pragma once
// The two-stage boot. A device in USB boot mode runs only its boot ROM; the
// tool identifies the chip, downloads stage one (clocks and SDRAM, at most
// 16 KiB into cache memory), then stage two ("usb_boot.bin", in SDRAM), which
// serves the media operations, and finally sends it the hand-off record.

#include <cstdint>
#include <filesystem>
#include <string>

#include "tool/device/device_context.h"
#include "wire/handoff_record.h"

namespace tarnbeck {

// Where the stage programs are and how they start; the job fills it from the
// selected board (its CPU type's file directory and stage-one address, and
// its DDRType).
struct BootSetup {
  std::filesystem::path file_directory;           // program directory + "6210/" ... "6540/"
  std::uint32_t stage_one_address = 0x80000000;   // load and entry address of stage one
  int ddr_type = 0;                                // picks the stage-one program
  // The device needs these pauses: stage one brings up SDRAM before it takes
  // stage two, and stage two before it takes the hand-off record. The
  // simulator needs none, so tests set them to 0.
  unsigned stage_one_settle_ms = 100;
  unsigned stage_two_settle_ms = 500;
};

inline constexpr std::uint32_t kMaxStageOneSize = 0x4000;
inline constexpr std::uint32_t kStageTwoBase = 0x7FC00000;  // + sdram_size: 4 MiB below the top of SDRAM
inline constexpr std::int32_t kBootSdramSize = 0x01000000;   // used for CPU types 1-5
inline constexpr const char* kStageTwoFileName = "usb_boot.bin";

// "fw_ddr1.bin", "fw_ddr2.bin", "fw_mddr.bin" for DDRType 1, 2, 3, else "fw.bin".
std::string stage_one_file_name(int ddr_type);

// 0x7FC00000 + sdram_size.
std::uint32_t stage_two_address(const DeviceContext& context);

// Copies record bytes 64..91 (cpu_id to the end) over image bytes 8..35, as
// far as the image reaches.
void patch_stage_image(std::uint8_t* image, std::size_t image_length, const wire::HandOffConfig& record);

// Downloads and starts both stages. 1 done, -1 failed (its message shown).
int download_stages(DeviceContext& context, const BootSetup& setup);

// Identifies, downloads when needed and configures the device. 1 booted and
// configured, 0 failed (the failing step has shown its message). The
// context's handoff must hold the board's template.
int boot_device(DeviceContext& context, const BootSetup& setup);

}  // namespace tarnbeck
