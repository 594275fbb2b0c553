#pragma once
// The flash behind a card controller: which chip-enable positions hold a
// chip, the part's traits and timing, and the parameter sector that tells
// the controller the geometry. A device slot is a CFlash.

#include <array>
#include <cstdint>
#include <string>

#include "cardsdk/flash/flash_id_text.h"
#include "cardsdk/flash/flash_support_list.h"
#include "cardsdk/flash/flash_traits.h"
#include "cardsdk/io/flash_timing_record.h"
#include "cardsdk/io/parameter_sector_source.h"
#include "cardsdk/io/producer_cmd.h"

namespace plessa {

inline constexpr std::size_t kTimingListSize = 15;

// The geometry code of a chip of this shape (parameter byte 1): the page
// base code, the row address bytes less one in the high nibble, and the
// segment code.
unsigned flash_geometry_code(unsigned pages_per_block, unsigned block_address_space, unsigned segments_per_page);

class CFlash : public CFlashTraits, public ParameterSectorSource {
 public:
  static constexpr const wchar_t* kTimingFile = L"\\FlashTiming.ini";

  CFlash() = default;

  // Reads the ID record through `channel`, finds the chips (0x5000002 when
  // there is none, 0x5000003 when makers differ), sets the reference chip
  // and the part's flash ID text, loads the traits from `flash_directory`,
  // sets the single-bus flag and the ECC class and checks the part against
  // `support_list` for the channel's controller. `device_index` names the
  // device in traces.
  void Identify(CProducerCmd& channel, const std::wstring& flash_directory, const CFlashSupportList& support_list,
                int device_index);
  // Takes an ID record already read (the steps of Identify up to the flash
  // ID text).
  void SetFlashIds(const FlashIdRecord& record, int device_index);

  // Fills the timing record from FlashTiming.ini (scrambled) in
  // `flash_directory`. With RW Cycle 1 the list is read under `rw_cycle_key`
  // (a failure is 0x5000004); otherwise under the part's first name. A Form
  // Factor below 0 is refused naming [System] "Form Factor".
  void LoadTiming(const std::wstring& flash_directory, int rw_cycle, const std::wstring& rw_cycle_key,
                  int form_factor);
  // Fills the timing record from a 15-number timing list.
  void SetTimingList(const std::vector<unsigned>& list, int rw_cycle, int form_factor);

  // The flash ID text of all four positions (indent 8 for the export, 1 in
  // messages).
  std::wstring FlashIdText(std::size_t indent) const { return flash_id_text(raw_ids_, indent); }

  CommandSector parameter_sector() const override;

  bool chip_present(std::size_t chip) const { return present_.at(chip); }
  const RawFlashIds& raw_ids() const noexcept { return raw_ids_; }
  int chip_count() const noexcept { return chip_count_; }
  int reference_chip() const noexcept { return reference_chip_; }
  std::uint8_t reference_maker() const { return raw_ids_.at(static_cast<std::size_t>(reference_chip_))[0]; }
  bool single_bus() const noexcept { return single_bus_; }
  // Always set: the parameter sector carries the fixed values.
  bool fixed_parameters() const noexcept { return fixed_parameters_; }
  int ecc_parity_bytes() const noexcept { return ecc_parity_bytes_; }
  FlashTimingRecord& timing() noexcept { return timing_; }
  const FlashTimingRecord& timing() const noexcept { return timing_; }

  // Geometry code of a position (parameter byte 1): 0 for no chip.
  unsigned geometry_code(std::size_t chip) const;
  unsigned maker_index_of(std::size_t chip) const;
  // Blocks erased by one command at most: 8 for makers 0x01 and 0x4A, else 60.
  unsigned erase_batch_size() const;

 protected:
  // Shapes the bad block map for the chips found; the bad block bookkeeping
  // fills this in.
  virtual void shape_bad_block_map() {}

 private:
  std::array<bool, 8> present_{};
  RawFlashIds raw_ids_{};
  int chip_count_ = 0;
  int reference_chip_ = 0;
  bool fixed_parameters_ = true;
  bool single_bus_ = true;
  FlashTimingRecord timing_;
  int ecc_parity_bytes_ = 28;
};

}  // namespace plessa
