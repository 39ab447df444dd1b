// TIEDibbitmap, TIEWorkBitmap and TIEBitmap's copy from a DIB bitmap.
#include <gtest/gtest.h>

#include <cstring>

#include "imaging/core/ravovirov.h"
#include "imaging/core/ravovirov/helpers.h"
#include "platform/gdi.h"

namespace {

TEST(DibBitmap, AllocatesOnlyOneAndTwentyFourBits) {
  const int handles = LiveGdiObjectCount();
  TIEDibbitmap d;
  EXPECT_FALSE(d.Allocate(10, 10, ie8g));
  EXPECT_EQ(d.Bits, nullptr);
  EXPECT_EQ(d.GetScanline(0), nullptr);
  EXPECT_FALSE(d.AllocateDIB(0, 5, 24));
  ASSERT_TRUE(d.Allocate(33, 4, ie1g));
  EXPECT_EQ(d.GetRowLen(), 8);
  EXPECT_EQ(d.GetPixelFormat(), ie1g);
  EXPECT_EQ(d.GetPaletteLen(), 0);
  ASSERT_TRUE(d.Allocate(5, 3, ie24RGB));
  EXPECT_EQ(d.GetRowLen(), 16);
  EXPECT_EQ(d.GetScanline(3), nullptr);
  EXPECT_FALSE(d.AllocateDIB(-2, 3, 24));  // nothing obtained, nothing to touch
  EXPECT_EQ(d.GetScanline(0), nullptr);
  d.FreeDIB();
  EXPECT_EQ(d.DC, nullptr);
  EXPECT_EQ(LiveGdiObjectCount(), handles);
}

TEST(DibBitmap, DrawingOnItsContextLandsInItsRows) {
  TIEDibbitmap d;
  ASSERT_TRUE(d.AllocateDIB(6, 4, 24));
  EXPECT_EQ(static_cast<uint8_t*>(d.GetScanline(2))[3 * 5], 0);  // starts black
  SetPixel(d.DC, 5, 2, RGB(10, 20, 30));
  const auto* row = static_cast<const uint8_t*>(d.GetScanline(2));
  EXPECT_EQ(row[3 * 5], 30);  // blue first
  EXPECT_EQ(row[3 * 5 + 2], 10);

  TIEDibbitmap mono;
  ASSERT_TRUE(mono.AllocateDIB(9, 2, 1));
  SetPixel(mono.DC, 8, 1, clWhite);
  EXPECT_EQ(static_cast<uint8_t*>(mono.GetScanline(1))[1], 0x80);
}

// The rows are a bottom-up DIB: row 0 (the top of the picture) is the last row in memory,
// and drawing at the top of its context lands there.
TEST(DibBitmap, RowsAreBottomUpInMemory) {
  TIEDibbitmap d;
  ASSERT_TRUE(d.AllocateDIB(33, 4, 1));
  EXPECT_EQ(d.GetScanline(0), d.Bits + 3 * 8);
  EXPECT_EQ(d.GetScanline(3), d.Bits);
  SetPixel(d.DC, 0, 0, clWhite);
  EXPECT_EQ(d.Bits[3 * 8], 0x80);
  EXPECT_EQ(d.Bits[0], 0);

  ASSERT_TRUE(d.AllocateDIB(2, 3, 24));
  SetPixel(d.DC, 1, 0, RGB(1, 2, 3));   // top row
  SetPixel(d.DC, 0, 2, RGB(7, 8, 9));   // bottom row
  const uint8_t kTop[] = {3, 2, 1}, kBottom[] = {9, 8, 7};
  EXPECT_EQ(std::memcmp(d.Bits + 2 * 8 + 3, kTop, 3), 0);
  EXPECT_EQ(std::memcmp(d.Bits, kBottom, 3), 0);

  // A copy into a TIEBitmap turns the picture the right way up.
  TIEBitmap copy;
  copy.CopyFromTIEDibbitmap(&d);
  EXPECT_EQ(std::memcmp(static_cast<uint8_t*>(copy.GetScanline(0)) + 3, kTop, 3), 0);
  EXPECT_EQ(std::memcmp(copy.GetScanline(2), kBottom, 3), 0);
}

TEST(DibBitmap, AssignCopiesOnlyAnotherDibBitmap) {
  TIEDibbitmap a, b;
  ASSERT_TRUE(a.AllocateDIB(3, 2, 24));
  static_cast<uint8_t*>(a.GetScanline(1))[7] = 99;
  TIEBitmap foreign(4, 4, ie24RGB);
  b.Assign(&foreign);
  EXPECT_EQ(b.Bits, nullptr);
  b.Assign(&a);
  ASSERT_NE(b.Bits, a.Bits);
  EXPECT_EQ(b.Width, 3);
  EXPECT_EQ(b.BitCount, 24);
  EXPECT_EQ(static_cast<uint8_t*>(b.GetScanline(1))[7], 99);
  TIEDibbitmap empty;
  b.Assign(&empty);
  EXPECT_EQ(b.Bits, nullptr);
}

TEST(WorkBitmap, RowsBottomUpAndTheBlockKeptForTheSameSize) {
  TIEWorkBitmap w(5, 3, 24);
  ASSERT_NE(w.Bits, nullptr);
  EXPECT_EQ(w.RowLen, 16);
  EXPECT_EQ(w.GetScanline(2), w.Bits);
  static_cast<uint8_t*>(w.GetScanline(0))[0] = 42;
  void* block = w.Bits;
  w.Allocate(5, 3, 24);
  EXPECT_EQ(w.Bits, block);
  EXPECT_EQ(static_cast<uint8_t*>(w.GetScanline(0))[0], 42);
  w.Allocate(5, 3, 8);
  EXPECT_EQ(w.RowLen, 8);
  EXPECT_EQ(w.GetScanline(3), nullptr);
  TIEWorkBitmap none(0, 0, 24);
  EXPECT_EQ(none.Bits, nullptr);
  EXPECT_EQ(none.GetScanline(0), nullptr);
}

// The bytes of a work row that hold no pixel start as zeros, as those of a bitmap's rows do, whatever
// the heap held there: the second round gets the block the first one dirtied and gave back.
TEST(WorkBitmap, RowPaddingStartsAsZeros) {
  const struct {
    int bitCount, width;
  } kCases[] = {{24, 5}, {8, 7}, {1, 13}, {16, 3}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.bitCount << " bits, width " << c.width);
    const int used = c.width * c.bitCount / 8;
    for (int round = 0; round < 2; ++round) {
      TIEWorkBitmap w(c.width, 4, c.bitCount);
      ASSERT_NE(w.Bits, nullptr);
      ASSERT_LT(used, w.RowLen);
      for (int y = 0; y < 4; ++y) {
        auto* row = static_cast<uint8_t*>(w.GetScanline(y));
        for (int i = used; i < w.RowLen; ++i) EXPECT_EQ(row[i], 0) << "row " << y << ", byte " << i;
        std::memset(row, 0xA5, size_t(w.RowLen));
      }
    }
  }
}

TEST(DibBitmap, BitmapCopiesItInEveryStorage) {
  TIEDibbitmap d;
  ASSERT_TRUE(d.AllocateDIB(7, 3, 24));
  SetPixel(d.DC, 6, 2, RGB(1, 2, 3));
  TIEDibbitmap mono;
  ASSERT_TRUE(mono.AllocateDIB(10, 2, 1));
  SetPixel(mono.DC, 9, 0, clWhite);
  for (TIELocation loc : {ieMemory, ieFile, ieTBitmap}) {
    SCOPED_TRACE(int(loc));
    TIEBitmap b;
    b.Location = loc;
    b.CopyFromTIEDibbitmap(&d);
    ASSERT_EQ(b.GetPixelFormat(), ie24RGB);
    EXPECT_EQ(b.GetWidth(), 7);
    EXPECT_EQ(b.GetPixelRGB(6, 2), IEMakeRGB(1, 2, 3));
    b.CopyFromTIEDibbitmap(&mono);
    ASSERT_EQ(b.GetPixelFormat(), ie1g);
    EXPECT_EQ(b.GetPixelAsRGB(9, 0), IEMakeRGB(255, 255, 255));
    EXPECT_EQ(b.GetPixelAsRGB(8, 0), IEMakeRGB(0, 0, 0));
    if (loc == ieTBitmap) {
      EXPECT_EQ(b.GetTBitmap()->PixelFormat(), pf1bit);
    }
    b.CopyFromTIEDibbitmap(nullptr);
    EXPECT_EQ(b.GetWidth(), 10);
  }
}

}  // namespace
