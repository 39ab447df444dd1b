// Row lengths and the stored bytes of each pixel format.
#include <gtest/gtest.h>

#include <cstring>

#include "imaging/core/ravovirov.h"
#include "imaging/core/ravovirov/helpers.h"
#include "tests/imaging/cmyk_formulas.h"

namespace {

const uint8_t* row0(TIEBitmap& b) { return static_cast<const uint8_t*>(b.GetScanline(0)); }

TEST(BitmapLayout, RowLengthsFollowWidthFormatAndAlignment) {
  const struct { int width; TIEPixelFormat pf; int alignment; int rowLen; } kCases[] = {
      {1, ie1g, 32, 4},     {10, ie1g, 32, 4},     {33, ie1g, 32, 8},   {5, ie24RGB, 32, 16},
      {5, ie24RGB, 8, 15},  {3, ie8g, 32, 4},      {3, ie16g, 32, 8},   {3, ieRGB48, 32, 20},
      {3, ieCMYK, 32, 12},  {7, ieCIELab, 32, 24}, {2, ie32f, 32, 8},   {3, ie32RGB, 32, 12},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.width << " px, format " << int(c.pf) << ", align " << c.alignment);
    TIEBitmap bmp;
    bmp.Location = ieMemory;
    bmp.SetRowAlignment(c.alignment);
    ASSERT_TRUE(bmp.Allocate(c.width, 2, c.pf));
    EXPECT_EQ(bmp.GetRowLen(), c.rowLen);
    EXPECT_EQ(bmp.GetBitCount(), IEPixelFormat2BitCount[c.pf]);
    EXPECT_EQ(bmp.GetChannelCount(), IEPixelFormat2ChannelCount[c.pf]);
  }
}

TEST(BitmapLayout, StoredBytesPerFormat) {
  const vep::test::CMYKByFormula formulas;  // the cases hold the formulas' results
  // ie24RGB: blue, green, red.
  TIEBitmap rgb(2, 1, ie24RGB);
  rgb.SetPixelRGB(1, 0, IEMakeRGB(255, 0, 0));
  EXPECT_EQ(0, std::memcmp(row0(rgb) + 3, "\x00\x00\xFF", 3));

  // ie1g: most significant bit first, 1 is white.
  TIEBitmap bw(10, 1, ie1g);
  bw.Fill(0);
  bw.FillRect(9, 0, 9, 0, 1);
  EXPECT_EQ(row0(bw)[1], 0x40);
  EXPECT_EQ(row0(bw)[0], 0x00);
  EXPECT_EQ(bw.GetPixelAsRGB(9, 0), IEMakeRGB(255, 255, 255));
  EXPECT_EQ(bw.GetPixelAsRGB(8, 0), IEMakeRGB(0, 0, 0));

  // ie16g: little-endian words; the 8-bit view is the high byte.
  TIEBitmap g16(2, 1, ie16g);
  g16.SetPixel16(1, 0, 0x12AB);
  EXPECT_EQ(row0(g16)[2], 0xAB);
  EXPECT_EQ(row0(g16)[3], 0x12);
  EXPECT_EQ(g16.GetPixelAsRGB(1, 0), IEMakeRGB(0x12, 0x12, 0x12));

  // ieRGB48: words red, green, blue.
  TIEBitmap r48(1, 1, ieRGB48);
  r48.Fill(clRed);
  EXPECT_EQ(0, std::memcmp(row0(r48), "\xFF\xFF\x00\x00\x00\x00", 6));
  EXPECT_EQ(r48.GetPixelAsRGB(0, 0), IEMakeRGB(255, 0, 0));

  // ieCMYK: inks stored inverted, so white (no ink) is all 255; black is C, M, Y 0
  // with K 1 (the formula scales by the largest channel, at least 1).
  TIEBitmap cmyk(2, 1, ieCMYK);
  cmyk.Fill(clWhite);
  EXPECT_EQ(0, std::memcmp(row0(cmyk), "\xFF\xFF\xFF\xFF", 4));
  EXPECT_TRUE(cmyk.Full);
  cmyk.FillRect(1, 0, 1, 0, clBlack);
  EXPECT_EQ(0, std::memcmp(row0(cmyk) + 4, "\x00\x00\x00\x01", 4));
  EXPECT_EQ(cmyk.GetPixelAsRGB(1, 0), IEMakeRGB(0, 0, 0));
  EXPECT_EQ(cmyk.GetPixelAsRGB(0, 0), IEMakeRGB(255, 255, 255));

  // ie8p: an index into a palette of 256 entries.
  TIEBitmap pal(1, 1, ie8p);
  EXPECT_EQ(pal.GetPaletteLen(), 256);
  pal.SetPaletteColor(7, IEMakeRGB(1, 2, 3));
  pal.SetPixel8(0, 0, 7);
  EXPECT_EQ(pal.GetPixelAsRGB(0, 0), IEMakeRGB(1, 2, 3));
}

}  // namespace
