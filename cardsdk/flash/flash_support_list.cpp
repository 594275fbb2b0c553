/*
 * Loads the process-wide flash support list from a scrambled settings file and answers whether a
 * controller hardware id accepts a flash part. Load builds its maps locally and takes the mutex
 * only to swap them in. Check, check_flag, part_number and size each read under that mutex.
 */
#include "cardsdk/flash/flash_support_list.h"

#include "cardsdk/base/error.h"
#include "cardsdk/settings/ini_file.h"
#include "cardsdk/settings/integer_text.h"
#include "cardsdk/settings/scramble.h"

namespace plessa {

void CFlashSupportList::Load(const std::wstring& path) {
  const CIniFile file(path, kSettingsSeed);
  std::map<unsigned, bool> check;
  std::map<unsigned, std::wstring> part_numbers;
  const auto hw_ids = file.sections().find(L"HW ID");
  if (hw_ids == file.sections().end()) {
    throw CIniFileError(error_code::ini_section_missing, path, L"\n : Can't find [HW ID].");
  }
  for (const auto& [key, section] : hw_ids->second) {
    // Each key of [HW ID] is the hardware id as integer text, and its value names the section that
    // holds that id's settings.
    const auto hw_id = static_cast<unsigned>(convert_to_integer(key));
    const bool flag = file.read_int(section, L"Check", 1) != 0;
    check[hw_id] = flag;
    // Part numbers are kept only for checked ids, so part_number gives an empty text for an id
    // whose Check is 0.
    if (flag) part_numbers[hw_id] = file.read_string(section, L"Part Number", L"");
  }
  for (auto& [hw_id, flag] : check) flag = false;
  std::lock_guard lock(mutex_);
  check_ = std::move(check);
  part_numbers_ = std::move(part_numbers);
}

void CFlashSupportList::Check(unsigned hw_id, const std::vector<std::wstring>& part_names) const {
  std::lock_guard lock(mutex_);
  const auto flag = check_.find(hw_id);
  // An id missing from the list, or one whose flag is cleared, is accepted without looking at the
  // names.
  if (flag == check_.end() || !flag->second) return;
  const auto numbers = part_numbers_.find(hw_id);
  const std::wstring text = numbers == part_numbers_.end() ? std::wstring() : numbers->second;
  for (const std::wstring& name : part_names) {
    // Matching is a substring search: a name found anywhere in the part number text accepts the
    // part. An empty name is found at offset 0, so it always matches.
    if (text.find(name) != std::wstring::npos) return;
  }
  throw CError(error_code::flash_not_supported, L"[Error] : Flash is not in support list.");
}

bool CFlashSupportList::check_flag(unsigned hw_id) const {
  std::lock_guard lock(mutex_);
  const auto flag = check_.find(hw_id);
  return flag != check_.end() && flag->second;
}

std::wstring CFlashSupportList::part_number(unsigned hw_id) const {
  std::lock_guard lock(mutex_);
  const auto number = part_numbers_.find(hw_id);
  return number == part_numbers_.end() ? std::wstring() : number->second;
}

std::size_t CFlashSupportList::size() const {
  std::lock_guard lock(mutex_);
  return check_.size();
}

CFlashSupportList& flash_support_list() {
  // A function-local static is constructed on the first call, and C++ makes that initialization
  // thread-safe.
  static CFlashSupportList list;
  return list;
}

}  // namespace plessa
