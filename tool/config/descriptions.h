#pragma once
// The hardware description ("HardwareCfg.ini": clock and SDRAM) and the NAND
// description ("MiniOSNandcfg.ini": controller settings) kept in a CPU type's
// file directory. They fill the hand-off image when the operator's CPU type
// is 0 (filling the hand-off record). Every key is read with default -1; the first missing key stops the
// reading and leaves the fields after it as they were.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "wire/handoff_record.h"


namespace tarnbeck {

// The NAND description file of a system index: 0 "MiniOSNandcfg.ini",
// 1 "LinuxNandcfg.ini", 2 "OtherNandcfg.ini". The tool always uses 0.
std::string_view nand_description_file(int system_index = 0);

// PLL keys EXTCLK, CPUSPEED, PHMDIV, BOUDRATE, USEUART, then the SDRAM keys,
// from directory/HardwareCfg.ini. 1 read, -1 a key missing (or EXTCLK 0).
int read_hardware_description(const std::filesystem::path& directory, wire::HandOffConfig& record);

// The NAND keys for cpu_type (0: with PAGENUMBER and OOBSIZE; 1-4: with the
// BCH, write-protect and blocks-per-chip keys) from
// directory/MiniOSNandcfg.ini. 1 read, -1 a key missing or cpu_type above 4.
int read_nand_description(const std::filesystem::path& directory, std::uint32_t cpu_type, wire::HandOffConfig& record);

// The reading done before configuring flash for the operator's CPU type 0,
// by the device's cpu_type: 0 the NAND description; 1-4 the hardware
// description, the NAND description and sdram_size (2^(row + column) x
// (2 - bus_16) x (banks_div4 + 1) x 4, left as it was when that does not fit
// 31 bits); other values show
// "cpu id version error!" and return -1. Otherwise 1 (the readers' own results
// are not examined: the hand-off validation catches what is missing).
int read_descriptions(const std::filesystem::path& directory, std::uint32_t cpu_type, wire::HandOffConfig& record,
                      std::int32_t& sdram_size);

}  // namespace tarnbeck
