// Copies from toolkit bitmaps and between library bitmaps, and the state queries.
#include <gtest/gtest.h>

#include "imaging/core/ravovirov.h"
#include "imaging/core/ravovirov/helpers.h"
#include "platform/graphics.h"

namespace {

// Checks how pixels move between toolkit and library bitmaps and what the whole-image queries
// report. Toolkit rows are written byte by byte and copied in, one library bitmap is copied or
// assigned to another, and a palette image is moved into toolkit storage. The last test places
// misleading values in row padding to show that the queries look at pixels only.
TEST(BitmapExchange, CopyFromToolkitBitmapPicksTheNearestFormat) {
  const struct {
    const char* name;
    TPixelFormat tpf;
    // Pixel 1 is chosen so that its place in the row matters. The 16-bit word 0xFFFF splits 5-6-5
    // into 31, 63, 31, shifted up to 248, 252, 248; 0x7C00 is red 31, giving 248. In 0x0F the low
    // nibble is pixel 1 with index 15, and in 0x40 it is the second highest bit.
    std::vector<uint8_t> row0;  // first bytes of the toolkit row 0
    TIEPixelFormat expectFormat;
    TIERGB expectPixel1;        // pixel x = 1 of row 0
  } kCases[] = {
      {"16-bit white", pf16bit, {0x00, 0x00, 0xFF, 0xFF}, ie24RGB, IEMakeRGB(248, 252, 248)},
      {"15-bit red", pf15bit, {0x00, 0x00, 0x00, 0x7C}, ie24RGB, IEMakeRGB(248, 0, 0)},
      {"24-bit", pf24bit, {0, 0, 0, 1, 2, 3}, ie24RGB, IEMakeRGB(3, 2, 1)},
      {"32-bit", pf32bit, {0, 0, 0, 0, 1, 2, 3, 4}, ie32RGB, IEMakeRGB(3, 2, 1)},
      {"4-bit low nibble", pf4bit, {0x0F}, ie8p, IEMakeRGB(255, 255, 255)},
      {"monochrome", pf1bit, {0x40}, ie1g, IEMakeRGB(255, 255, 255)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TBitmap tb(3, 2, c.tpf);
    // The table gives only the first bytes, so the rest of the row is cleared first.
    std::fill(tb.ScanLine(0), tb.ScanLine(0) + tb.RowBytes(), 0);
    std::copy(c.row0.begin(), c.row0.end(), tb.ScanLine(0));
    if (c.tpf == pf4bit) {
      PALETTEENTRY white{255, 255, 255, 0};
      // Index 15 gets a known colour, so the expected white does not depend on the default
      // palette.
      tb.SetPaletteEntries(15, 1, &white);
    }
    TIEBitmap b;
    b.Location = ieMemory;
    b.CopyFromTBitmap(&tb);
    ASSERT_EQ(b.GetPixelFormat(), c.expectFormat);
    EXPECT_EQ(b.GetWidth(), 3);
    EXPECT_EQ(b.GetPixelAsRGB(1, 0), c.expectPixel1);
    EXPECT_FALSE(b.Full);
  }
}

TEST(BitmapExchange, CopyFromTIEBitmapKeepsItsOwnAlphaAndAssignTakesTheSources) {
  TIEBitmap src(4, 4, ie24RGB);
  src.Fill(clBlue);
  TIEBitmap dst(2, 2, ie8g);
  dst.SetAlpha(0, 0, 3);
  dst.CopyFromTIEBitmap(&src);
  // Pixel (3, 3) exists only once dst has taken over the source's 4 x 4 size.
  EXPECT_EQ(dst.GetPixelRGB(3, 3), IEMakeRGB(0, 0, 255));
  ASSERT_TRUE(dst.HasAlphaChannel());
  EXPECT_EQ(dst.GetAlphaChannel()->GetWidth(), 2);  // left as it was

  dst.Assign(&src);
  EXPECT_FALSE(dst.HasAlphaChannel());  // the source has none
  src.SetAlpha(1, 1, 44);
  dst.Assign(&src);
  EXPECT_EQ(dst.GetAlpha(1, 1), 44);
}

TEST(BitmapExchange, ToolkitStorageCarriesThePalette) {
  TIEBitmap b;
  b.Location = ieMemory;
  ASSERT_TRUE(b.Allocate(2, 2, ie8p));
  b.Fill(1);
  b.SetPaletteColor(1, IEMakeRGB(200, 100, 50));
  // Asking for the toolkit bitmap moves the image out of memory, and the palette has to go along
  // or index 1 would show another colour.
  TBitmap* tb = b.GetTBitmap();
  ASSERT_NE(tb, nullptr);
  EXPECT_EQ(tb->PixelFormat(), pf8bit);
  PALETTEENTRY e{};
  tb->GetPaletteEntries(1, 1, &e);
  EXPECT_EQ(e.peRed, 200);
  EXPECT_EQ(e.peBlue, 50);
  EXPECT_EQ(b.GetPixelAsRGB(1, 1), IEMakeRGB(200, 100, 50));
}

TEST(BitmapState, FullZeroAndGreyQueriesIgnoreRowPadding) {
  TIEBitmap b(3, 2, ie8g);  // one padding byte per row
  b.Fill(255);
  // Byte 3 is the padding of a row with three pixels. Its 0 among bytes of 255 must not stop
  // SyncFull() from setting Full.
  static_cast<uint8_t*>(b.GetScanline(0))[3] = 0;
  b.Full = false;
  b.SyncFull();
  EXPECT_TRUE(b.Full);
  b.SetPixel8(2, 1, 0);
  b.SyncFull();
  EXPECT_FALSE(b.Full);
  b.Fill(0);
  static_cast<uint8_t*>(b.GetScanline(1))[3] = 9;
  EXPECT_TRUE(b.IsAllZero());

  TIEBitmap rgb(2, 1, ie24RGB);
  rgb.Fill(clGray);
  EXPECT_TRUE(rgb.IsGrayScale());
  rgb.SetPixelRGB(1, 0, IEMakeRGB(1, 2, 3));
  EXPECT_FALSE(rgb.IsGrayScale());
  TIEBitmap pal(1, 1, ie8p);
  for (int i = 0; i < 256; ++i) pal.SetPaletteColor(i, IEMakeRGB(uint8_t(i), uint8_t(i), uint8_t(i)));
  EXPECT_TRUE(pal.IsGrayScale());
  // The answer comes from the palette: one coloured entry makes it false although no pixel was
  // written.
  pal.SetPaletteColor(255, IEMakeRGB(1, 0, 0));
  EXPECT_FALSE(pal.IsGrayScale());
}

}  // namespace
