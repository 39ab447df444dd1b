// Toolkit bitmaps: row lengths and colour tables.
#include <gtest/gtest.h>

#include "imaging/core/ravovirov.h"
#include "imaging/core/ravovirov/helpers.h"
#include "imaging/core/ravovirov/toolkit.h"

// Rows are rounded up to whole groups of four bytes: 3 pixels of 24 bits are 9 bytes and take 12,
// 3 of 15 bits are 45 bits and take 8. Formats without a fixed depth give 0 for both.
TEST(HelpersToolkit, FormatBitsAndRowLengths) {
  const struct { TPixelFormat format; int32_t bits, rowOf3; } kFormats[] = {
      {pf1bit, 1, 4}, {pf4bit, 4, 4}, {pf8bit, 8, 4}, {pf15bit, 15, 8}, {pf16bit, 16, 8},
      {pf24bit, 24, 12}, {pf32bit, 32, 12}, {pfDevice, 0, 0}, {pfCustom, 0, 0}};
  for (const auto& f : kFormats) {
    SCOPED_TRACE(int(f.format));
    EXPECT_EQ(IEPixelFormatToBits(f.format), f.bits);
    EXPECT_EQ(IETBitmapRowLen(3, f.format), f.rowOf3);
  }
}

TEST(HelpersToolkit, GreyColourTables) {
  TBitmap bitmap(4, 4, pf8bit);
  IESetGrayColorTable(bitmap);
  EXPECT_TRUE(IEIsGrayColorTable(bitmap));
  // A single entry whose three parts differ is enough to make the table no longer grey.
  PALETTEENTRY off{5, 5, 6, 0};
  bitmap.SetPaletteEntries(5, 1, &off);
  EXPECT_FALSE(IEIsGrayColorTable(bitmap));

  TBitmap noTable(2, 2, pf24bit);
  // A bitmap without a colour table counts as grey.
  EXPECT_TRUE(IEIsGrayColorTable(noTable));
  TBitmap mono(2, 2, pf1bit);  // black, white: entry 1 is not (1, 1, 1)
  EXPECT_FALSE(IEIsGrayColorTable(mono));

  TIEBitmap indexed(2, 2, ie8p);
  IECopyColorTableToIEBitmap(bitmap, indexed);
  EXPECT_EQ(indexed.GetPaletteColor(5), IEMakeRGB(5, 5, 6));
  // Entry 200 still has its grey value, so the whole table was copied, not just the changed entry.
  EXPECT_EQ(indexed.GetPaletteColor(200), IEMakeRGB(200, 200, 200));
  TIEBitmap grey(2, 2, ie8g);
  IECopyColorTableToIEBitmap(bitmap, grey);  // not ie8p: nothing to fill
  EXPECT_EQ(grey.GetPaletteLen(), 0);
}
