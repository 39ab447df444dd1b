// DIBs: sections, raw rows drawn bottom-up and top-down, stretching and reading back.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/platform/graphics/pixels.h"

namespace {

constexpr COLORREF kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000, kWhite = 0xFFFFFF;

// A w x h DIB of `bits` bits per pixel whose picture (top row first) is given by
// colour(x, y); the rows are stored in the order the sign of the height says.
struct Dib {
  BITMAPINFO info;
  std::vector<uint8_t> bits;
  Dib(int w, int h, int bpp, bool bottomUp, COLORREF (*colour)(int, int)) {
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = bottomUp ? h : -h;
    info.bmiHeader.biBitCount = uint16_t(bpp);
    const int stride = DibRowBytes(w, bpp);
    bits.assign(size_t(stride) * h, 0);
    for (int y = 0; y < h; ++y) {
      uint8_t* row = bits.data() + size_t(bottomUp ? h - 1 - y : y) * stride;
      for (int x = 0; x < w; ++x) {
        const COLORREF c = colour(x, y);
        if (bpp == 8) {
          row[x] = uint8_t(x + y * w);
          info.bmiColors[x + y * w] = RGBQUAD{uint8_t(GetBValue(c)), uint8_t(GetGValue(c)), uint8_t(GetRValue(c)), 0};
        } else {
          uint8_t* p = row + x * (bpp / 8);
          p[0] = GetBValue(c);
          p[1] = GetGValue(c);
          p[2] = GetRValue(c);
        }
      }
    }
  }
};

// Top row red, green; bottom row blue, white.
COLORREF quad(int x, int y) { return y == 0 ? (x == 0 ? kRed : kGreen) : (x == 0 ? kBlue : kWhite); }

TEST(Dib, StretchDIBitsFromBottomUpAndTopDownRows) {
  for (const int bpp : {24, 32, 8}) {
    for (const bool bottomUp : {true, false}) {
      SCOPED_TRACE(std::to_string(bpp) + (bottomUp ? " bottom-up" : " top-down"));
      Dib d(2, 2, bpp, bottomUp, quad);
      auto target = gfxtest::blank(4, 4, 0);
      EXPECT_EQ(StretchDIBits(target->Canvas(), 0, 0, 4, 4, 0, 0, 2, 2, d.bits.data(), &d.info, DIB_RGB_COLORS,
                              SRCCOPY),
                2);
      EXPECT_EQ(target->GetPixelColor(1, 1), kRed);
      EXPECT_EQ(target->GetPixelColor(2, 1), kGreen);
      EXPECT_EQ(target->GetPixelColor(1, 2), kBlue);
      EXPECT_EQ(target->GetPixelColor(3, 3), kWhite);
      // Mirrored by a negative destination width.
      StretchDIBits(target->Canvas(), 3, 0, -4, 4, 0, 0, 2, 2, d.bits.data(), &d.info, DIB_RGB_COLORS, SRCCOPY);
      EXPECT_EQ(target->GetPixelColor(0, 0), kGreen);
      EXPECT_EQ(target->GetPixelColor(3, 3), kBlue);
    }
  }
}

// In a bottom-up DIB the source rectangle's y names its lowest row; a band of scan lines
// draws only its own rows.
TEST(Dib, SourceRectanglesAndBandsOfScanLines) {
  auto column = [](int, int y) -> COLORREF { return RGB(y * 10, 0, 0); };
  Dib up(1, 6, 24, true, column), down(1, 6, 24, false, column);
  auto target = gfxtest::blank(1, 2, kWhite);
  // Rows 1 and 2 from the bottom are picture rows 4 (top) and 3.
  SetDIBitsToDevice(target->Canvas(), 0, 0, 1, 2, 0, 1, 0, 6, up.bits.data(), &up.info, DIB_RGB_COLORS);
  EXPECT_EQ(target->GetPixelColor(0, 0), RGB(30, 0, 0));
  EXPECT_EQ(target->GetPixelColor(0, 1), RGB(40, 0, 0));
  SetDIBitsToDevice(target->Canvas(), 0, 0, 1, 2, 0, 1, 0, 6, down.bits.data(), &down.info, DIB_RGB_COLORS);
  EXPECT_EQ(target->GetPixelColor(0, 0), RGB(10, 0, 0));
  EXPECT_EQ(target->GetPixelColor(0, 1), RGB(20, 0, 0));

  // The whole picture, given as two bands of three scan lines from the bottom.
  auto whole = gfxtest::blank(1, 6, kWhite);
  const int stride = DibRowBytes(1, 24);
  EXPECT_EQ(SetDIBitsToDevice(whole->Canvas(), 0, 0, 1, 6, 0, 0, 0, 3, up.bits.data(), &up.info, DIB_RGB_COLORS), 3);
  EXPECT_EQ(whole->GetPixelColor(0, 2), kWhite);  // not in the band
  EXPECT_EQ(whole->GetPixelColor(0, 5), RGB(50, 0, 0));
  SetDIBitsToDevice(whole->Canvas(), 0, 0, 1, 6, 0, 0, 3, 3, up.bits.data() + 3 * stride, &up.info, DIB_RGB_COLORS);
  for (int y = 0; y < 6; ++y) EXPECT_EQ(whole->GetPixelColor(0, y), RGB(y * 10, 0, 0)) << y;

  // Bad headers draw nothing.
  BITMAPINFO bad = up.info;
  bad.bmiHeader.biCompression = BI_RLE8;
  EXPECT_EQ(StretchDIBits(whole->Canvas(), 0, 0, 1, 1, 0, 0, 1, 1, up.bits.data(), &bad, DIB_RGB_COLORS, SRCCOPY), 0);
  bad = up.info;
  bad.bmiHeader.biBitCount = 7;
  EXPECT_EQ(SetDIBitsToDevice(whole->Canvas(), 0, 0, 1, 1, 0, 0, 0, 1, up.bits.data(), &bad, DIB_RGB_COLORS), 0);
}

TEST(Dib, HalftoneShrinkAveragesAndStretchingKeepsNearestPixels) {
  auto stripes = [](int x, int) -> COLORREF { return x % 2 ? kWhite : 0; };
  Dib d(4, 2, 24, true, stripes);
  auto target = gfxtest::blank(2, 1, kRed);
  SetStretchBltMode(target->Canvas(), HALFTONE);
  StretchDIBits(target->Canvas(), 0, 0, 2, 1, 0, 0, 4, 2, d.bits.data(), &d.info, DIB_RGB_COLORS, SRCCOPY);
  EXPECT_EQ(target->GetPixelColor(0, 0), RGB(127, 127, 127));
  SetStretchBltMode(target->Canvas(), COLORONCOLOR);
  StretchDIBits(target->Canvas(), 0, 0, 2, 1, 0, 0, 4, 2, d.bits.data(), &d.info, DIB_RGB_COLORS, SRCCOPY);
  EXPECT_EQ(target->GetPixelColor(0, 0), 0u);
  EXPECT_EQ(target->GetPixelColor(1, 0), 0u);
}

TEST(Dib, SectionsAreBottomUpForAPositiveHeightAndReadBack) {
  const int handles = LiveGdiObjectCount();
  for (const bool bottomUp : {true, false}) {
    SCOPED_TRACE(bottomUp ? "bottom-up" : "top-down");
    BITMAPINFO info;
    info.bmiHeader.biWidth = 3;
    info.bmiHeader.biHeight = bottomUp ? 2 : -2;
    info.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    HBITMAP section = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(section, nullptr);
    ASSERT_NE(bits, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, section);
    SetPixel(dc, 2, 0, RGB(1, 2, 3));  // top right
    const auto* mem = static_cast<const uint8_t*>(bits);
    const size_t stride = size_t(DibRowBytes(3, 24));
    const uint8_t* top = mem + (bottomUp ? stride : 0);
    EXPECT_EQ(top[6], 3);
    EXPECT_EQ(top[8], 1);
    // Writing the memory shows through the context.
    uint8_t* bottom = static_cast<uint8_t*>(bits) + (bottomUp ? 0 : stride);
    bottom[0] = 0xFF;
    EXPECT_EQ(GetPixel(dc, 0, 1), RGB(0, 0, 255));

    // GetDIBits: the header first, then the rows in the order asked.
    BITMAPINFO asked;
    asked.bmiHeader.biBitCount = 0;
    EXPECT_EQ(GetDIBits(dc, section, 0, 2, nullptr, &asked, DIB_RGB_COLORS), 2);
    EXPECT_EQ(asked.bmiHeader.biWidth, 3);
    EXPECT_EQ(asked.bmiHeader.biBitCount, 24);
    EXPECT_EQ(asked.bmiHeader.biSizeImage, 24u);
    asked.bmiHeader.biBitCount = 32;
    asked.bmiHeader.biHeight = -2;  // top-down
    std::vector<uint8_t> out(24, 0xEE);
    EXPECT_EQ(GetDIBits(dc, section, 0, 2, out.data(), &asked, DIB_RGB_COLORS), 2);
    EXPECT_EQ(out[8], 3);
    EXPECT_EQ(out[10], 1);
    EXPECT_EQ(out[12], 0xFF);  // bottom row, blue
    SelectObject(dc, old);
    DeleteDC(dc);
    EXPECT_TRUE(DeleteObject(section));
  }
  EXPECT_EQ(LiveGdiObjectCount(), handles);
  BITMAPINFO none;
  EXPECT_EQ(CreateDIBSection(nullptr, &none, DIB_RGB_COLORS, nullptr, nullptr, 0), nullptr);  // no size
}

}  // namespace
