/*
 * Draws the program's icon and banner at run time with GDI. draw_chip paints a chip, a square body
 * with four pins on each side and an arrow, on a 32-unit grid scaled to any size. make_tool_icon
 * draws it twice, in colour and as a one-bit mask, and joins the two into an icon. make_banner
 * paints a left-to-right colour blend, eight bars, and the chip at its left. Each function returns
 * a GDI object the caller must free.
 */
#include "tool/console/window/win32/pictures.h"

#include <iterator>

namespace tarnbeck::win32 {
namespace {

constexpr COLORREF kChipBlue = RGB(49, 106, 197);
constexpr COLORREF kPinGrey = RGB(152, 148, 133);

void fill_rect(HDC dc, int left, int top, int right, int bottom, COLORREF colour) {
  const RECT rect{left, top, right, bottom};
  SetBkColor(dc, colour);
  // An opaque ExtTextOut fills the rectangle with the background colour, which is left changed in
  // the DC.
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &rect, nullptr, 0, nullptr);
}

// Draws the chip on a 32-unit grid scaled to `size`; `solid` replaces every
// colour (the icon's mask draws the same shapes in black).
void draw_chip(HDC dc, int x0, int y0, int size, const COLORREF* solid) {
  // For example, at size 16, s(3)=2, s(7)=4 and s(26)=13; adding 0.5 before truncating rounds to
  // the nearest pixel.
  const auto s = [size](double v) { return static_cast<int>(v * size / 32.0 + 0.5); };
  const COLORREF pins = solid ? *solid : kPinGrey;
  for (int i = 0; i < 4; ++i) {
    // The pins sit at a = 7, 12, 17 and 22 and are 2 units wide: one row above and one below the
    // body, one column left and one right.
    const int a = 7 + i * 5;
    fill_rect(dc, x0 + s(a), y0 + s(3), x0 + s(a + 2), y0 + s(7), pins);
    fill_rect(dc, x0 + s(a), y0 + s(25), x0 + s(a + 2), y0 + s(29), pins);
    fill_rect(dc, x0 + s(3), y0 + s(a), x0 + s(7), y0 + s(a + 2), pins);
    fill_rect(dc, x0 + s(25), y0 + s(a), x0 + s(29), y0 + s(a + 2), pins);
  }
  fill_rect(dc, x0 + s(6), y0 + s(6), x0 + s(26), y0 + s(26), solid ? *solid : kChipBlue);
  // The brush and pen are made per call and deleted after the DC's originals are restored.
  HBRUSH white = CreateSolidBrush(solid ? *solid : RGB(255, 255, 255));
  HPEN pen = CreatePen(PS_SOLID, 1, solid ? *solid : RGB(255, 255, 255));
  HGDIOBJ old_brush = SelectObject(dc, white);
  HGDIOBJ old_pen = SelectObject(dc, pen);
  const POINT arrow[] = {{x0 + s(14), y0 + s(9)},  {x0 + s(18), y0 + s(9)},  {x0 + s(18), y0 + s(15)},
                         {x0 + s(22), y0 + s(15)}, {x0 + s(16), y0 + s(22)}, {x0 + s(10), y0 + s(15)},
                         {x0 + s(14), y0 + s(15)}};
  Polygon(dc, arrow, static_cast<int>(std::size(arrow)));
  SelectObject(dc, old_pen);
  SelectObject(dc, old_brush);
  DeleteObject(pen);
  DeleteObject(white);
}

}  // namespace

HICON make_tool_icon(int size) {
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP colour = CreateCompatibleBitmap(screen, size, size);
  // A one-plane, one-bit bitmap is the icon's mask: in it, white becomes 1 (transparent) and black
  // becomes 0 (opaque).
  HBITMAP mask = CreateBitmap(size, size, 1, 1, nullptr);
  ReleaseDC(nullptr, screen);

  HGDIOBJ old = SelectObject(dc, colour);
  // The colour bitmap is black wherever the mask is transparent; where the mask is 1, the icon is
  // drawn by ANDing then XORing with the colour, and black leaves the screen unchanged.
  fill_rect(dc, 0, 0, size, size, RGB(0, 0, 0));
  draw_chip(dc, 0, 0, size, nullptr);
  SelectObject(dc, mask);
  fill_rect(dc, 0, 0, size, size, RGB(255, 255, 255));  // white: transparent
  const COLORREF black = RGB(0, 0, 0);
  draw_chip(dc, 0, 0, size, &black);
  SelectObject(dc, old);
  DeleteDC(dc);

  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = colour;
  info.hbmMask = mask;
  // CreateIconIndirect makes its own copies of both bitmaps, so they are deleted here.
  HICON icon = CreateIconIndirect(&info);
  DeleteObject(colour);
  DeleteObject(mask);
  return icon;
}

HBITMAP make_banner(HDC reference, int width, int height) {
  HDC dc = CreateCompatibleDC(reference);
  HBITMAP banner = CreateCompatibleBitmap(reference, width, height);
  HGDIOBJ old = SelectObject(dc, banner);
  // A diagonal blend from the bar blue to a dark blue.
  for (int x = 0; x < width; ++x) {
    // t runs from 0 at the left edge to 1 at the right; a width of 1 gives t=0. For example, at
    // t=0.5 the red channel is 49 + (20−49)·0.5 + 0.5 = 35.
    const double t = width > 1 ? static_cast<double>(x) / (width - 1) : 0.0;
    const auto mix = [t](int a, int b) { return static_cast<BYTE>(a + (b - a) * t + 0.5); };
    fill_rect(dc, x, 0, x + 1, height, RGB(mix(49, 20), mix(106, 45), mix(197, 95)));
  }
  // Eight bars of different lengths: eight devices on the line at once.
  const int rows = 8;
  // The height splits into 17 gaps: 8 bars, each one gap tall, with a gap before, between and
  // after them. At height 64 a gap is about 3.76, so bar 0 spans y 3–7 and bar 7 spans y 56–60.
  const double gap = height / (rows * 2.0 + 1);
  // The bars start one height in from the left, which leaves a square for the chip.
  const int bars_left = height;
  const int bars_width = width - height - static_cast<int>(gap);
  for (int i = 0; i < rows; ++i) {
    const int top = static_cast<int>(gap + i * 2 * gap);
    const int bottom = static_cast<int>(gap + i * 2 * gap + gap);
    // (i·37) mod 8 gives 0, 5, 2, 7, 4, 1, 6, 3 for i = 0 to 7, so every bar has its own length,
    // from 35% to 90% of bars_width.
    const int length = static_cast<int>((0.35 + 0.55 * ((i * 37) % 8) / 7.0) * bars_width);
    fill_rect(dc, bars_left, top, bars_left + bars_width, bottom, RGB(70, 115, 190));
    fill_rect(dc, bars_left, top, bars_left + length, bottom, RGB(215, 225, 240));
  }
  // At 344×64 the chip is 64 − 2·3 = 58 pixels square, placed at (3,3).
  const int chip = height - 2 * static_cast<int>(gap);
  draw_chip(dc, static_cast<int>(gap), static_cast<int>(gap), chip, nullptr);
  SelectObject(dc, old);
  DeleteDC(dc);
  return banner;
}

}  // namespace tarnbeck::win32
