#pragma once
// One device slot of the card library: the flash description of the card
// (it is a CFlash), its command channel with the disk back end, the merged
// card settings, the last error, the device index and the bad block map.
// A slot is used only by the thread working on its device; it takes no lock.

#include <string>

#include "cardsdk/api/returned_texts.h"
#include "cardsdk/base/error.h"
#include "cardsdk/flash/bad_block_creation.h"
#include "cardsdk/flash/flash.h"
#include "cardsdk/flash/flash_block.h"
#include "cardsdk/flash/flash_block_map.h"
#include "cardsdk/io/maker_cmd.h"
#include "cardsdk/settings/ini_file.h"

namespace plessa {

class CCardInfo : public CFlash {
 public:
  static constexpr int kNoDeviceIndex = -1;

  CCardInfo();
  ~CCardInfo() override = default;
  CCardInfo(const CCardInfo&) = delete;
  CCardInfo& operator=(const CCardInfo&) = delete;

  CMakerCmd& channel() noexcept { return channel_; }
  const CMakerCmd& channel() const noexcept { return channel_; }

  CIniFile& settings() noexcept { return settings_; }
  const CIniFile& settings() const noexcept { return settings_; }
  void set_settings(CIniFile settings) { settings_ = std::move(settings); }

  const CError& error() const noexcept { return error_; }
  void reset_error();
  // Stores a caught failure ("SDLL : Kavix " + its message) and traces it.
  void record(const CError& failure);
  // The last resort when recording itself fails: code -1, no message, so a
  // failure is never left looking like a success.
  void record_bare_failure() noexcept { error_ = CError(error_code::generic); }

  // The configuration root the slot was opened with (its settings and
  // support files lie below it).
  const std::wstring& config_root() const noexcept { return config_root_; }
  void set_config_root(std::wstring root) { config_root_ = std::move(root); }

  int device_index() const noexcept { return device_index_; }
  void set_device_index(int index) noexcept { device_index_ = index; }
  // A trace line "SDLL : DevIdx = <index>, Msg = <message>".
  void trace(const std::wstring& message) const;

  CFlashBlockMap& bad_block_map() noexcept { return bad_blocks_.map; }
  const CFlashBlockMap& bad_block_map() const noexcept { return bad_blocks_.map; }
  // The map with each chip's two table blocks and the map-has-defects flag.
  SlotBadBlocks& bad_blocks() noexcept { return bad_blocks_; }
  const SlotBadBlocks& bad_blocks() const noexcept { return bad_blocks_; }
  // The two block sets the card system builder takes its blocks from.
  CFlashBlock& system_blocks() noexcept { return system_blocks_; }
  CFlashBlock& spare_blocks() noexcept { return spare_blocks_; }

  ReturnedTexts& texts() noexcept { return texts_; }

 protected:
  // A freshly identified card starts with every block of every present chip
  // good; the bad block steps then mark what they find.
  void shape_bad_block_map() override;

 private:
  CMakerCmd channel_;
  CIniFile settings_;
  std::wstring config_root_;
  CError error_;
  int device_index_ = kNoDeviceIndex;
  SlotBadBlocks bad_blocks_;
  CFlashBlock system_blocks_;
  CFlashBlock spare_blocks_;
  ReturnedTexts texts_;
};

}  // namespace plessa
