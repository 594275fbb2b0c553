#pragma once
// The shaded progress bar of a progress-list cell, drawn with GDI: a filled
// part that grows with the fraction and an empty part, each dark at its upper
// and lower edge and full colour in the middle, with the row's text centred on
// it in white.

#include <windows.h>

#include <string>
#include <vector>

namespace tarnbeck::win32 {

inline constexpr COLORREF kBarFilledColour = RGB(49, 106, 197);
inline constexpr COLORREF kBarEmptyColour = RGB(152, 148, 133);

class ProgressBarPainter {
 public:
  // Paints the cell (its height less one line) and its text into `dc`.
  void paint(HDC dc, const RECT& cell, float fraction, const std::wstring& text, HFONT font);
  // The shading factors for a bar of height h (rebuilt when h changes).
  const std::vector<double>& shading(int height);

 private:
  void paint_part(HDC dc, const RECT& part, COLORREF colour);

  int height_ = -1;
  std::vector<double> factors_;
};

}  // namespace tarnbeck::win32
