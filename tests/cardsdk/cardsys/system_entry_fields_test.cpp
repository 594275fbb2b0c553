// The System Entry's values worked out from plain flash, settings and
// controller figures.

#include <gtest/gtest.h>

#include "cardsdk/cardsys/system_entry_fields.h"
#include "tests/cardsdk/cardsys/record_layout_fixture.h"

namespace plessa {
namespace {

using testing::HandLayout;

// Builds the inputs for two present chips with makers 0xEC and 0x98 and 128 good pages. Segment
// map 0x0F marks segments 0 to 3 good. Speed entries are 0x50 + index, so a speed field of 0x5N
// shows that entry N was chosen. Slots 2 to 7 are absent.
SystemEntryInputs two_chip_inputs() {
  SystemEntryInputs in;
  in.flash.id_text = L"ec d7 98 ca 54 ff";
  in.flash.maker_code = 0xEC;
  in.flash.traits[0] = 1;
  in.flash.traits[5] = 5;
  in.flash.traits[6] = 1;
  in.flash.traits[7] = 7;
  in.flash.traits[19] = 1;
  in.flash.traits[20] = 1;
  in.flash.traits[27] = 0x103;
  in.flash.traits[28] = 9;
  in.chips[0] = {true, 0xEC};
  in.chips[1] = {true, 0x98};
  in.pages_per_block = 128;
  in.row_bytes = 3;
  in.page_kib = 4;
  in.parity_bytes = 42;
  in.page_bit_map = std::vector<std::uint8_t>(16, 0xFF);  // 128 good pages
  in.segment_bit_map = {0x0F};
  in.pages_to_test = {0x03};
  in.samsung_data_reg_cmd = 1;
  in.power_fail_retry = 3;
  for (std::uint32_t i = 0; i < 9; ++i) in.speed.entries[i] = 0x50 + i;
  in.power_on_init.assign(14, 0x11);
  return in;
}

// Absent chips get maker class 140 and geometry code 0. good_segments lists the good segment
// indexes 0 to 3 and pads with zeros. With every page good the middle group page value is 127, and
// the first case shows it drop to 126 when one page is bad. Without the page map flag,
// test_page_map starts with the pages to test and fills with 0xFF.
TEST(SystemEntryFields, TwoChipCard) {
  HandLayout layout;
  const SystemEntryFields f = system_entry_fields(two_chip_inputs(), layout);
  EXPECT_EQ(f.ecc_mode, ecc_mode_constant(42));
  EXPECT_EQ(f.first_page_bit_map[15], 0xFF);
  EXPECT_EQ(f.good_segments, (std::array<std::uint8_t, 8>{0, 1, 2, 3, 0, 0, 0, 0}));
  EXPECT_EQ(f.maker_classes, (std::array<std::uint8_t, 8>{12, 9, 140, 140, 140, 140, 140, 140}));
  EXPECT_EQ(f.geometry_codes, (std::array<std::uint8_t, 8>{38, 38, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(f.good_pages, 128);
  EXPECT_EQ(f.good_segment_count, 4);
  EXPECT_EQ(f.controller_options, 4 + 0 + 1);
  EXPECT_EQ(f.firmware_variant, 0x103u);
  EXPECT_EQ(f.bank_mode, 1);  // the layout packs its banks
  EXPECT_EQ(f.ecc_bits, 24);
  EXPECT_EQ(f.byte274, 128);
  EXPECT_EQ(f.speed_by_scr, 0x53);
  EXPECT_EQ(f.speed_by_planes, 0x55);  // zone 0 type 1 x one plane
  EXPECT_EQ(f.cell_type, 1);
  EXPECT_EQ(f.group_page, (std::array<std::uint16_t, 3>{1, 127, 1}));
  EXPECT_EQ(f.test_page_map[0], 0x03);  // no page map: the pages to test
  EXPECT_EQ(f.test_page_map[1], 0xFF);
  EXPECT_EQ(f.system_entry_block, layout.system_entry());
  EXPECT_EQ(f.sub_system_root, layout.sub_system_root());
}

// Each case is a pair of capture-less lambdas, which convert to plain function pointers. One
// changes a fresh copy of the two-chip inputs and the other checks the resulting fields, so no
// case sees another case's changes.
TEST(SystemEntryFields, RulesThatDependOnFlags) {
  HandLayout layout;
  struct Case {
    const char* name;
    void (*change)(SystemEntryInputs&);
    bool (*holds)(const SystemEntryFields&);
  };
  const Case cases[] = {
      {"mode flag, one chip: variant from word 28, byte 274 zero",
       [](SystemEntryInputs& in) { in.mode_flag = true; in.chips[1] = {}; },
       [](const SystemEntryFields& f) { return f.firmware_variant == 9 && f.byte274 == 0 && f.maker_classes[1] == 140; }},
      {"mode flag, two chips: variant from word 27", [](SystemEntryInputs& in) { in.mode_flag = true; },
       [](const SystemEntryFields& f) { return f.firmware_variant == 0x103; }},
      {"SCR index 3 takes entry 4", [](SystemEntryInputs& in) { in.scr_index = 3; },
       [](const SystemEntryFields& f) { return f.speed_by_scr == 0x54; }},
      {"two planes take entry 6", [](SystemEntryInputs& in) { in.flash.traits[6] = 2; },
       [](const SystemEntryFields& f) { return f.speed_by_planes == 0x56; }},
      {"type 2 zone on two planes takes entry 7",
       [](SystemEntryInputs& in) { in.flash.traits[6] = 2; in.zone0_type = 2; },
       [](const SystemEntryFields& f) { return f.speed_by_planes == 0x57; }},
      {"word 12 with a 0x98 maker", [](SystemEntryInputs& in) { in.flash.traits[12] = 1; in.flash.maker_code = 0x98; },
       [](const SystemEntryFields& f) { return f.maker_option == 1; }},
      {"word 13 with a 0x2C maker", [](SystemEntryInputs& in) { in.flash.traits[13] = 1; in.flash.maker_code = 0x2C; },
       [](const SystemEntryFields& f) { return f.maker_option == 2; }},
      {"read retry word adds 2", [](SystemEntryInputs& in) { in.flash.traits[22] = 1; },
       [](const SystemEntryFields& f) { return f.controller_options == 7; }},
      {"group page A with four values", [](SystemEntryInputs& in) { in.group_page_a = std::vector<std::uint32_t>{3, 60, 2, 9}; },
       [](const SystemEntryFields& f) { return f.group_page == std::array<std::uint16_t, 3>{3, 60, 2}; }},
      {"group page A with three values is absorbed",
       [](SystemEntryInputs& in) { in.group_page_a = std::vector<std::uint32_t>{3, 60, 2}; },
       [](const SystemEntryFields& f) { return f.group_page == std::array<std::uint16_t, 3>{1, 127, 1}; }},
      {"group page A needs every page good",
       [](SystemEntryInputs& in) { in.group_page_a = std::vector<std::uint32_t>{3, 60, 2, 9}; in.page_bit_map[0] = 0x7F; },
       [](const SystemEntryFields& f) { return f.group_page == std::array<std::uint16_t, 3>{1, 126, 1}; }},
      {"extended controller: pages to test replace the map", [](SystemEntryInputs& in) { in.extended_hw_id = true; },
       [](const SystemEntryFields& f) { return f.first_page_bit_map[0] == 0x03 && f.first_page_bit_map[1] == 0xFF; }},
      {"FW in group page A on the listed flash", [](SystemEntryInputs& in) { in.fw_in_group_page_a = 1; },
       [](const SystemEntryFields& f) { return f.first_page_bit_map[0] == 0x03; }},
      {"page map flag keeps the map and copies it to 282",
       [](SystemEntryInputs& in) { in.extended_hw_id = true; in.page_map_flag = true; },
       [](const SystemEntryFields& f) { return f.first_page_bit_map[0] == 0xFF && f.test_page_map[15] == 0xFF && f.bank_mode == 1; }},
  };
  // The case name is printed so a failing rule is identified.
  for (const Case& c : cases) {
    SystemEntryInputs in = two_chip_inputs();
    c.change(in);
    EXPECT_TRUE(c.holds(system_entry_fields(in, layout))) << c.name;
  }
}

}  // namespace
}  // namespace plessa
