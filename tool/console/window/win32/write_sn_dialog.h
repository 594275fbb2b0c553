#pragma once
// CWriteSnDialog ("写序列号窗口") of the Windows build: the serial-number
// station's window. The station's cycle is SerialStation; this dialog shows
// it, runs its 800 ms timer and passes Enter on.

#include <windows.h>

#include <string>

#include "tool/jobs/station/serial_station.h"

namespace tarnbeck::win32 {

class CWriteSnDialog final : private StationView {
 public:
  // `mask` is the board setting's serial_number.
  CWriteSnDialog(StationDevice& device, std::string mask);
  ~CWriteSnDialog() override;
  CWriteSnDialog(const CWriteSnDialog&) = delete;
  CWriteSnDialog& operator=(const CWriteSnDialog&) = delete;

  // Runs the station modally over `owner`.
  void DoModal(HWND owner);

 private:
  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  INT_PTR Handle(UINT message, WPARAM wparam, LPARAM lparam);
  void OnInitDialog();

  void set_prompt(std::string_view text) override;
  void set_status(std::string_view text) override;
  void show_entry(bool visible) override;
  void focus_entry() override;
  void clear_entry() override;
  bool overwrite_allowed() const override;
  void start_timer(unsigned interval_ms) override;
  void stop_timer() override;
  void wait(unsigned milliseconds) override;

  std::string mask_;
  SerialStation station_;
  HWND hwnd_ = nullptr;
  HFONT font_ = nullptr;
  HFONT large_font_ = nullptr;
};

}  // namespace tarnbeck::win32
