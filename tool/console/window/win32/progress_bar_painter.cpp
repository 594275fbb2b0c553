/*
 * Paints one progress cell. paint_part fills each part of the bar line by line in a memory bitmap;
 * shading supplies the per-line factors, computes them once for each height, and caches them in
 * height_ and factors_. paint copies the bar into the target DC, then draws the text over it. That
 * cache is the painter's only state between calls.
 */
#include "tool/console/window/win32/progress_bar_painter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "tool/console/core/progress_row.h"

namespace tarnbeck::win32 {
namespace {

void fill(HDC dc, const RECT& rect, COLORREF colour) {
  // ExtTextOut with an opaque rectangle fills without creating a brush.
  SetBkColor(dc, colour);
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &rect, nullptr, 0, nullptr);
}

// Factors lie between 0 and 1, so the result stays within 0–255; adding 0.5 rounds it to the
// nearest value.
BYTE shade(BYTE channel, double factor) { return static_cast<BYTE>(static_cast<int>(channel * factor + 0.5)); }

}  // namespace

const std::vector<double>& ProgressBarPainter::shading(int height) {
  if (height == height_) return factors_;
  height_ = height;
  // n is the number of line pairs. Height 20 gives 10 pairs with factors sin(i·90°/9), from 0 on
  // the outermost lines to 1 in the middle. Height 21 gives 11, and the middle line is painted
  // twice with the same colour.
  const int n = std::max(0, (height + 1) / 2);
  factors_.assign(static_cast<std::size_t>(n), 1.0);
  // A bar one or two pixels high has a single line pair: it is drawn at full
  // colour, since the edge darkening has nowhere to go.
  if (n >= 2) {
    for (int i = 0; i < n; ++i) factors_[static_cast<std::size_t>(i)] = std::sin(i * (std::numbers::pi / 2) / (n - 1));
  }
  return factors_;
}

void ProgressBarPainter::paint_part(HDC dc, const RECT& part, COLORREF colour) {
  if (part.right <= part.left || part.bottom <= part.top) return;
  // Black stays black at every factor, so it is filled in one call.
  if (colour == RGB(0, 0, 0)) {
    fill(dc, part, colour);
    return;
  }
  const std::vector<double>& t = shading(part.bottom - part.top);
  for (std::size_t i = 0; i < t.size(); ++i) {
    const COLORREF line = RGB(shade(GetRValue(colour), t[i]), shade(GetGValue(colour), t[i]),
                              shade(GetBValue(colour), t[i]));
    const int offset = static_cast<int>(i);
    // Line i from the top and line i from the bottom get the same factor, which darkens both edges
    // evenly.
    fill(dc, RECT{part.left, part.top + offset, part.right, part.top + offset + 1}, line);
    fill(dc, RECT{part.left, part.bottom - 1 - offset, part.right, part.bottom - offset}, line);
  }
}

void ProgressBarPainter::paint(HDC dc, const RECT& cell, float fraction, const std::wstring& text, HFONT font) {
  const int w = cell.right - cell.left;
  // The bar is one line shorter than the cell, so the cell's bottom line is never painted here.
  const int h = cell.bottom - cell.top - 1;
  if (w <= 0 || h <= 0) return;
  HDC bar_dc = CreateCompatibleDC(dc);
  HBITMAP bar = CreateCompatibleBitmap(dc, w, h);
  HGDIOBJ old_bar = SelectObject(bar_dc, bar);
  // Everything left of f takes the filled colour and the rest the empty colour; paint_part skips a
  // part of zero width.
  const int f = filled_width(fraction, w);
  paint_part(bar_dc, RECT{0, 0, f, h}, kBarFilledColour);
  paint_part(bar_dc, RECT{f, 0, w, h}, kBarEmptyColour);
  BitBlt(dc, cell.left, cell.top, w, h, bar_dc, 0, 0, SRCCOPY);
  SelectObject(bar_dc, old_bar);
  DeleteObject(bar);
  DeleteDC(bar_dc);

  HGDIOBJ old_font = SelectObject(dc, font);
  // The DC's font, text colour and background mode are saved and restored, so the caller's later
  // drawing is unaffected.
  const COLORREF old_colour = SetTextColor(dc, RGB(255, 255, 255));
  const int old_mode = SetBkMode(dc, TRANSPARENT);
  RECT text_rect{cell.left, cell.top, cell.right, cell.top + h};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &text_rect,
            DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
  SetBkMode(dc, old_mode);
  SetTextColor(dc, old_colour);
  SelectObject(dc, old_font);
}

}  // namespace tarnbeck::win32
