// The shaded progress bar of the Windows window, painted into a memory
// bitmap: the filled width, the shading towards the edges and the colours.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>

#include "tool/console/window/win32/progress_bar_painter.h"

namespace tarnbeck::win32 {
namespace {

// A 32-bit top-down DIB selected into a memory DC, cleared to magenta so that
// unpainted pixels stand out.
class Canvas {
 public:
  Canvas(int width, int height) : width_(width), height_(height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), nullptr, 0);
    old_ = SelectObject(dc_, bitmap_);
    for (int i = 0; i < width * height; ++i) bits_[i] = 0x00FF00FF;
  }
  ~Canvas() {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  HDC dc() const { return dc_; }
  COLORREF pixel(int x, int y) const {
    GdiFlush();
    const DWORD v = bits_[y * width_ + x];
    return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
  }
  int height() const { return height_; }

 private:
  int width_;
  int height_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  DWORD* bits_ = nullptr;
};

constexpr int kWidth = 400;
constexpr int kCellHeight = 23;  // the bar is one line less: 22, so n = 11
constexpr COLORREF kMagenta = RGB(255, 0, 255);

TEST(Win32ProgressBar, ShadingGoesFromDarkEdgeToFullColourInTheMiddle) {
  ProgressBarPainter painter;
  const auto& t = painter.shading(22);
  ASSERT_EQ(t.size(), 11u);
  EXPECT_DOUBLE_EQ(t.front(), 0.0);
  EXPECT_DOUBLE_EQ(t.back(), 1.0);
  EXPECT_NEAR(t[5], std::sin(5 * (3.14159265358979323846 / 2) / 10), 1e-12);
  // A bar of height 1 or 2 has one factor; it is drawn at full colour.
  EXPECT_EQ(painter.shading(2), std::vector<double>{1.0});
  EXPECT_EQ(painter.shading(1), std::vector<double>{1.0});
}

struct FillCase {
  float fraction;
  int filled;  // pixels of the filled colour in a 400-pixel cell
};

class Win32ProgressBarFill : public ::testing::TestWithParam<FillCase> {};

TEST_P(Win32ProgressBarFill, FillsFractionTimesWidthClippedToTheCell) {
  Canvas canvas(kWidth, kCellHeight);
  ProgressBarPainter painter;
  painter.paint(canvas.dc(), RECT{0, 0, kWidth, kCellHeight}, GetParam().fraction, L"", nullptr);
  const int middle = 10;  // factor 1 lies on lines 10 and 11 of a 22-line bar
  for (int x = 0; x < kWidth; ++x) {
    const COLORREF expected = x < GetParam().filled ? kBarFilledColour : kBarEmptyColour;
    ASSERT_EQ(canvas.pixel(x, middle), expected) << "x " << x;
  }
  // The cell's last line is not the bar's.
  EXPECT_EQ(canvas.pixel(0, kCellHeight - 1), kMagenta);
}

INSTANTIATE_TEST_SUITE_P(Fractions, Win32ProgressBarFill,
                         ::testing::Values(FillCase{0.0f, 0}, FillCase{0.5f, 200}, FillCase{0.999f, 399},
                                           FillCase{1.0f, 400}, FillCase{100.0f, 400}));

TEST(Win32ProgressBar, EdgesAreDarkAndTheShadingIsSymmetric) {
  Canvas canvas(kWidth, kCellHeight);
  ProgressBarPainter painter;
  painter.paint(canvas.dc(), RECT{0, 0, kWidth, kCellHeight}, 0.5f, L"", nullptr);
  EXPECT_EQ(canvas.pixel(10, 0), RGB(0, 0, 0));   // factor 0 at the upper edge
  EXPECT_EQ(canvas.pixel(10, 21), RGB(0, 0, 0));  // and at the lower one
  for (int i = 0; i < 11; ++i) EXPECT_EQ(canvas.pixel(300, i), canvas.pixel(300, 21 - i)) << "line " << i;
  const double t3 = std::sin(3 * (3.14159265358979323846 / 2) / 10);
  const auto shade = [t3](int c) { return static_cast<BYTE>(static_cast<int>(c * t3 + 0.5)); };
  EXPECT_EQ(canvas.pixel(10, 3), RGB(shade(49), shade(106), shade(197)));
}

TEST(Win32ProgressBar, TextIsWhiteAndCentred) {
  Canvas canvas(kWidth, kCellHeight);
  ProgressBarPainter painter;
  HFONT font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  painter.paint(canvas.dc(), RECT{0, 0, kWidth, kCellHeight}, 0.0f, L"WWWW", font);
  int white_left = kWidth, white_right = -1;
  for (int y = 0; y < kCellHeight - 1; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if (canvas.pixel(x, y) != RGB(255, 255, 255)) continue;
      white_left = std::min(white_left, x);
      white_right = std::max(white_right, x);
    }
  }
  ASSERT_LE(white_left, white_right) << "no white text";
  EXPECT_NEAR((white_left + white_right) / 2.0, kWidth / 2.0, 3.0);
}

}  // namespace
}  // namespace tarnbeck::win32
