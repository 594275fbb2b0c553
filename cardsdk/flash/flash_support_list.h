#pragma once
// The flash support list: per controller hardware id, whether parts are
// checked and the part numbers accepted. One list serves the whole process;
// every open reloads it while other devices may be checking parts, so a load
// builds a new list and swaps it in under the lock, and a check reads under
// the same lock.

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace plessa {

class CFlashSupportList {
 public:
  static constexpr const wchar_t* kFileName = L"\\FlashSupportList.ini";

  // Reads FlashSupportList.ini (scrambled): every entry of [HW ID] maps a
  // hardware id number to a section whose "Check" (default 1) and "Part
  // Number" (default empty) are taken. Then every check flag is cleared, as
  // the shipped list has always done: the file must exist and parse, but no
  // part is refused by it.
  void Load(const std::wstring& path);
  // Fails with 0x9000006 "[Error] : Flash is not in support list." when the
  // hardware id is checked and none of `part_names` occurs in its part
  // number text.
  void Check(unsigned hw_id, const std::vector<std::wstring>& part_names) const;

  bool check_flag(unsigned hw_id) const;
  std::wstring part_number(unsigned hw_id) const;
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::map<unsigned, bool> check_;
  std::map<unsigned, std::wstring> part_numbers_;
};

// The process-wide list.
CFlashSupportList& flash_support_list();

}  // namespace plessa
