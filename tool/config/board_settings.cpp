/*
 * Loads a board's INI file into BoardSettings and writes a few of its keys back. load_board finds
 * the file in the default or user board directory and runs the section readers in a fixed order
 * through one BoardReader. Each reader chains its keys with &&, so the first missing key ends
 * loading with -1 and the fields read before it keep their new values. The file count is read
 * before the histories and files, and EndPage before the service pages, because those later steps
 * depend on them. save_board collects its keys into one entry list and passes it to a single
 * profile write.
 */
#include "tool/config/board_settings.h"

#include <deque>
#include <fstream>
#include <string>
#include <vector>

#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "tool/config/tool_file.h"
#include "tool/config/zone_table.h"
#include "wire/handoff_record.h"

namespace tarnbeck {
namespace {

// Only checks that the file exists and can be opened; load_board and save_board use it to return
// -2 before touching any field or file.
bool file_opens_for_reading(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return in.is_open();
}

// Reads the keys of one board file in order; every read reports whether the
// key was present, so loading can stop at the first missing one.
class BoardReader {
 public:
  explicit BoardReader(std::filesystem::path file) : file_(std::move(file)) {}

  // An integer key; -1 (the default) counts as missing.
  bool integer(std::string_view section, std::string_view key, std::int32_t& out) const {
    const int value = platform::profile_read_int(file_, section, key, -1);
    if (value == -1) return false;
    out = value;
    return true;
  }

  // A flag key: an integer whose value above 0 means set.
  bool flag(std::string_view section, std::string_view key, std::uint8_t& out) const {
    // Because integer() refuses -1, a flag stored as -1 counts as missing; any other negative
    // value reads as 0.
    std::int32_t value = 0;
    if (!integer(section, key, value)) return false;
    out = value > 0 ? 1 : 0;
    return true;
  }

  // An integer key stored into a field of the hand-off record (its low bits
  // for the byte fields).
  template <typename Field>
  bool field(std::string_view section, std::string_view key, Field& out) const {
    std::int32_t value = 0;
    if (!integer(section, key, value)) return false;
    // A value wider than the field is cut to its low bits, so for a byte field 300 becomes 44.
    out = static_cast<Field>(value);
    return true;
  }

  // A text key read into a buffer of buffer_size bytes (the value is cut to
  // buffer_size - 1 bytes); with erorr_is_missing the default text counts as
  // missing, otherwise it is stored like any other value.
  bool text(std::string_view section, std::string_view key, std::size_t buffer_size, std::string& out,
            bool erorr_is_missing) const {
    std::string value = platform::profile_read_string(file_, section, key, kMissingText, buffer_size);
    if (erorr_is_missing && value == kMissingText) return false;
    out = std::move(value);
    return true;
  }

  // A missing key gives an empty string, never a failure.
  std::string optional_text(std::string_view section, std::string_view key, std::size_t buffer_size) const {
    return platform::profile_read_string(file_, section, key, "", buffer_size);
  }

  std::int32_t optional_integer(std::string_view section, std::string_view key, std::int32_t default_value) const {
    return platform::profile_read_int(file_, section, key, default_value);
  }

 private:
  std::filesystem::path file_;
};

// File numbers start at 1, so slot 0 is read from section File1 and its history from File1History.
std::string file_section(int file_number) { return "File" + std::to_string(file_number); }
std::string history_section(int file_number) { return file_section(file_number) + "History"; }

bool read_user_settings(const BoardReader& r, BoardSettings& b) {
  // Short-circuit order matters: if CpuType is missing, no later UserSetting key is read and -1
  // follows.
  return r.integer("UserSetting", "CpuType", b.cpu_type) && r.integer("UserSetting", "SystemUsed", b.system_used) &&
         r.integer("UserSetting", "StorageMedia", b.storage_media) &&
         r.flag("UserSetting", "ForceErase", b.force_erase) && r.flag("UserSetting", "Format", b.format) &&
         r.integer("UserSetting", "ProgrammeCount", b.programme_count) &&
         r.integer("UserSetting", "DDRType", b.ddr_type);
}

bool read_serial_number_settings(const BoardReader& r, BoardSettings& b) {
  return r.text("SN", "SerialNumber", kSerialNumberBuffer, b.serial_number, true) &&
         r.flag("SN", "AllowReplication", b.allow_replication) && r.flag("SN", "SNDialog", b.sn_dialog);
}

bool read_file_count(const BoardReader& r, BoardSettings& b) {
  std::int32_t count = 0;
  // A count of 0 or below is refused like a missing key, because the histories and files would
  // then have no slot to fill.
  if (!r.integer("Fileset", "MaxFileCount", count) || count <= 0) return false;
  // Larger counts are clamped to the slot count: MaxFileCount 12 gives 8, so the arrays are never
  // indexed past their end.
  b.max_file_count = count > kMaxFiles ? kMaxFiles : count;
  return true;
}

void read_histories(const BoardReader& r, BoardSettings& b) {
  for (int i = 0; i < kMaxFiles; ++i) {
    auto& paths = b.history[static_cast<std::size_t>(i)];
    for (int k = 0; k < kHistoryDepth; ++k) {
      auto& path = paths[static_cast<std::size_t>(k)];
      // Slots past the count are cleared rather than left over from a previously loaded board. The
      // keys of each history section are "0", "1" and "2", one for each depth.
      path = i < b.max_file_count ? r.optional_text(history_section(i + 1), std::to_string(k), kPathBuffer)
                                  : std::string{};
    }
  }
}

bool read_fileset(const BoardReader& r, BoardSettings& b) {
  return r.integer("Fileset", "ReadBackCheck", b.read_back_check) &&
         r.integer("Fileset", "AdvanceModel", b.advance_model) && r.integer("Fileset", "EndPage", b.end_page);
}

bool read_files(const BoardReader& r, BoardSettings& b) {
  // Files past the count keep nothing of an earlier board: their start pages
  // would otherwise bound the last zone by another product's layout.
  for (int i = b.max_file_count; i < kMaxFiles; ++i) b.files[static_cast<std::size_t>(i)] = BoardFile{};
  for (int i = 0; i < b.max_file_count; ++i) {
    auto& file = b.files[static_cast<std::size_t>(i)];
    const std::string section = file_section(i + 1);
    // FileName is read with erorr_is_missing false, so a missing name is stored as the default
    // text and loading goes on; only StartAddr and NandOption can fail here.
    if (!r.text(section, "FileName", kFileNameBuffer, file.file_name, false) ||
        !r.integer(section, "StartAddr", file.start_addr) || !r.integer(section, "NandOption", file.nand_option))
      return false;
  }
  return true;
}

bool read_open_card_settings(const BoardReader& r, BoardSettings& b) {
  std::uint8_t power_off_level = 0;
  // The flag's 0/1 byte is read into a local first because the board field is a 32-bit integer.
  if (!r.flag("OpenCardSetting", "PowerOffLevel", power_off_level)) return false;
  b.power_off_level = power_off_level;
  return r.integer("OpenCardSetting", "PowerPin", b.power_pin) &&
         r.text("OpenCardSetting", "CidPsnModel", kCidPsnModelBuffer, b.cid_psn_model, true);
}

bool read_pll(const BoardReader& r, wire::HandOffConfig& h) {
  std::int32_t ext_clk = 0;
  std::int32_t cpu_speed = 0;
  // An external clock of 0 would leave the CPU clock ratio undefined.
  if (!r.integer("PLL", "EXTCLK", ext_clk) || ext_clk == 0) return false;
  h.ext_clk = static_cast<std::uint8_t>(ext_clk);
  if (!r.integer("PLL", "CPUSPEED", cpu_speed)) return false;
  // The ratio is an integer division: CPUSPEED 400 with EXTCLK 12 gives 33, kept as a byte.
  h.cpu_clk_ratio = static_cast<std::uint8_t>(cpu_speed / ext_clk);
  return r.field("PLL", "PHMDIV", h.phm_div) && r.field("PLL", "USEUART", h.use_uart) &&
         r.field("PLL", "BOUDRATE", h.baud_rate);
}

bool read_sdram(const BoardReader& r, wire::HandOffConfig& h) {
  std::int32_t value = 0;
  if (!r.integer("SDRAM", "BUSWIDTH", value)) return false;
  // Only a width of exactly 32 clears the flag; 16, or any other value, sets sdram_bus_16 to 1.
  h.sdram_bus_16 = value != 32 ? 1 : 0;
  if (!r.integer("SDRAM", "BANKS", value)) return false;
  // BANKS is stored divided by four: 4 banks give 1, 8 give 2.
  h.sdram_banks_div4 = static_cast<std::uint8_t>(value / 4);
  return r.field("SDRAM", "ROWADDR", h.sdram_row_addr) && r.field("SDRAM", "COLADDR", h.sdram_col_addr) &&
         r.field("SDRAM", "ISMOBILE", h.sdram_mobile) && r.field("SDRAM", "ISBUSSHARE", h.sdram_bus_share);
}

bool read_nand(const BoardReader& r, wire::HandOffConfig& h) {
  return r.field("NAND", "BUSWIDTH", h.nand_bus_width) && r.field("NAND", "ROWCYCLES", h.nand_row_cycles) &&
         r.field("NAND", "FORCEERASE", h.nand_force_erase) && r.field("NAND", "PAGENUMBER", h.nand_page_number) &&
         r.field("NAND", "ECCPOS", h.nand_ecc_pos) && r.field("NAND", "BADBLACKPOS", h.nand_bad_block_pos) &&
         r.field("NAND", "BADBLACKPAGE", h.nand_bad_block_page) && r.field("NAND", "PLANENUM", h.nand_plane_num) &&
         r.field("NAND", "BCHBIT", h.nand_bch_bit) && r.field("NAND", "WPPIN", h.nand_wp_pin) &&
         r.field("NAND", "BLOCKPERCHIP", h.nand_blocks_per_chip) && r.field("NAND", "BCHSTYLE", h.nand_bch_style);
}

// The optional service-page keys: absent keys keep the defaults past the zones.
void read_service_pages(const BoardReader& r, BoardSettings& b) {
  // Must run after read_fileset, because the defaults are derived from end_page: EndPage 1000
  // gives 1000, 1064 and 1128 unless keys override them.
  default_service_pages(b);
  b.info_page_1 = r.optional_integer("Fileset", "InfoPage1", b.info_page_1);
  b.info_page_2 = r.optional_integer("Fileset", "InfoPage2", b.info_page_2);
  b.uid_page = r.optional_integer("Fileset", "UidPage", b.uid_page);
}

}  // namespace

void default_service_pages(BoardSettings& board) {
  board.info_page_1 = board.end_page;
  board.info_page_2 = board.end_page + kServicePageSpacing;
  board.uid_page = board.end_page + 2 * kServicePageSpacing;
}

// For example, "6210_default.ini" matches and "mine.ini" does not.
bool is_default_board_name(std::string_view name) { return name.find("_default.") != std::string_view::npos; }

std::filesystem::path board_file_path(const std::filesystem::path& program_dir, std::string_view name) {
  std::string relative =
      is_default_board_name(name) ? "tool_cfg//default_board_setting//" : "tool_cfg//user_board_setting//";
  relative += name;
  // The relative path is resolved against program_dir, so the same name gives different files
  // under different program directories.
  return platform::resolve_path(relative, program_dir);
}

int load_board(const std::filesystem::path& program_dir, std::string_view name, BoardSettings& b) {
  const std::filesystem::path file = board_file_path(program_dir, name);
  if (!file_opens_for_reading(file)) return -2;
  // board_file is set before any key is read and stays set even when loading later returns -1. It
  // is cut to 259 characters.
  b.board_file = std::string(name.substr(0, kPathBuffer - 1));
  const BoardReader r(file);
  if (!read_user_settings(r, b) || !read_serial_number_settings(r, b) || !read_file_count(r, b)) return -1;
  // Placed after read_file_count, which supplies the number of history slots to read; it cannot
  // fail.
  read_histories(r, b);
  if (!read_fileset(r, b) || !read_files(r, b) || !read_open_card_settings(r, b) ||
      !read_pll(r, b.handoff_template) || !read_sdram(r, b.handoff_template) || !read_nand(r, b.handoff_template))
    return -1;
  read_service_pages(r, b);
  // The zone order is checked only for storage medium 0. A non-empty problem text is shown to the
  // operator and ends loading with -1.
  if (b.storage_media == 0) {
    if (const std::string problem = zone_order_problem(b); !problem.empty()) {
      platform::message_box(problem);
      return -1;
    }
  }
  return 0;
}

int load_board_or_report(const std::filesystem::path& program_dir, std::string_view name, BoardSettings& board) {
  const int result = load_board(program_dir, name, board);
  // The same message is shown for -1 and -2, so the operator cannot tell a missing file from a
  // missing key.
  if (result != 0) platform::message_box("read ini file :  " + std::string(name) + " ERROR");
  return result;
}

int save_board(const std::filesystem::path& program_dir, std::string_view name, const BoardSettings& b) {
  const std::filesystem::path file = board_file_path(program_dir, name);
  if (!file_opens_for_reading(file)) return -2;
  // The tool file is written first, so if the board file write fails afterwards, HISTORY_BOARD
  // already names this board.
  if (!platform::profile_write_string(tool_file_path(program_dir), "HISTORY_BOARD", "Board_Name", b.board_file))
    return -1;
  // Every key of the board file goes into one replacement of the file: one
  // flush to the disk per save instead of one per key, and a reader never
  // sees the counter of one save beside the histories of another.
  std::deque<std::string> texts;  // keeps its strings in place as it grows
  std::vector<platform::ProfileEntry> entries;
  // The lambda moves the key and value into texts and records a reference to the copy kept there.
  // Deque push_back leaves existing elements where they are, so earlier entries stay valid until
  // the write.
  const auto put = [&](std::string_view section, std::string key, std::string value) {
    texts.push_back(std::move(key));
    const std::string& stored_key = texts.back();
    texts.push_back(std::move(value));
    entries.push_back({section, stored_key, texts.back()});
  };
  put("Fileset", "AdvanceModel", std::to_string(b.advance_model));
  put("UserSetting", "StorageMedia", std::to_string(b.storage_media));
  put("UserSetting", "ForceErase", std::to_string(b.force_erase));
  put("UserSetting", "Format", std::to_string(b.format));
  put("UserSetting", "ProgrammeCount", std::to_string(b.programme_count));
  // The count is clamped as loading does; a count of 0 or below writes no history keys.
  const int count = b.max_file_count > kMaxFiles ? kMaxFiles : b.max_file_count;
  // The history section names are kept in this array so they outlive the put calls that refer to
  // them; the other sections are string literals.
  std::array<std::string, kMaxFiles> sections;
  for (int i = 0; i < count; ++i) {
    sections[static_cast<std::size_t>(i)] = history_section(i + 1);
    for (int k = 0; k < kHistoryDepth; ++k) {
      put(sections[static_cast<std::size_t>(i)], std::to_string(k),
          b.history[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)]);
    }
  }
  // With two files this writes 11 entries: five setting keys plus three history keys per file.
  return platform::profile_write_strings(file, entries) ? 0 : -1;
}

}  // namespace tarnbeck
