// Turning an image upright by its EXIF orientation.
#include <gtest/gtest.h>

#include <vector>

#include "imaging/io/ioparams.h"

namespace {

// A 3 x 2 grey image whose pixels are numbered row by row: 0 1 2 / 3 4 5.
void numbered(TIEBitmap& b, TIEPixelFormat pf) {
  b.Location = ieMemory;
  // A fatal assertion leaves this helper alone; the calling test carries on after it.
  ASSERT_TRUE(b.Allocate(3, 2, pf));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      // Red is n, green n + 10 and blue n + 20, so pixels() finds the same numbers in the red
      // channel as in a grey image and one table serves both formats.
      uint8_t n = uint8_t(y * 3 + x);
      if (pf == ie8g)
        b.SetPixel8(x, y, n);
      else
        b.SetPixelRGB(x, y, IEMakeRGB(n, uint8_t(n + 10), uint8_t(n + 20)));
    }
}

std::vector<std::vector<int>> pixels(TIEBitmap& b) {
  std::vector<std::vector<int>> rows(size_t(b.GetHeight()));
  for (int y = 0; y < b.GetHeight(); ++y)
    for (int x = 0; x < b.GetWidth(); ++x)
      rows[size_t(y)].push_back(b.GetPixelFormat() == ie8g ? b.GetPixel8(x, y) : b.GetPixelRGB(x, y).r);
  return rows;
}

using Rows = std::vector<std::vector<int>>;
// Values 0 and 9 lie outside 1 to 8 and leave the image as it is. 5 to 8 swap the sides, giving 2
// x 3. For 6 a pixel goes from (x, y) to (1 - y, x): number 3 at (0, 1) lands at (0, 0).
const struct { int orientation; Rows rows; } kCases[] = {
    {0, {{0, 1, 2}, {3, 4, 5}}},
    {1, {{0, 1, 2}, {3, 4, 5}}},
    {2, {{2, 1, 0}, {5, 4, 3}}},
    {3, {{5, 4, 3}, {2, 1, 0}}},
    {4, {{3, 4, 5}, {0, 1, 2}}},
    {5, {{0, 3}, {1, 4}, {2, 5}}},
    {6, {{3, 0}, {4, 1}, {5, 2}}},
    {7, {{5, 2}, {4, 1}, {3, 0}}},
    {8, {{2, 5}, {1, 4}, {0, 3}}},
    {9, {{0, 1, 2}, {3, 4, 5}}},
};

TEST(Orientation, EveryValueOnAThreeByTwoImage) {
  for (TIEPixelFormat pf : {ie8g, ie24RGB}) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(testing::Message() << "format " << int(pf) << ", orientation " << c.orientation);
      TIEBitmap b;
      numbered(b, pf);
      IEApplyEXIFOrientation(&b, c.orientation);
      EXPECT_EQ(b.GetPixelFormat(), pf);
      // Vectors of different lengths are unequal, so this checks the new width and height too.
      EXPECT_EQ(pixels(b), c.rows);
      if (pf == ie24RGB) {
        EXPECT_EQ(b.GetPixelRGB(0, 0).b - b.GetPixelRGB(0, 0).r, 20) << "whole pixels move";
      }
    }
  }
}

TEST(Orientation, QuarterTurnsCarryTheAlphaChannelAndOneBitRows) {
  TIEBitmap b;
  numbered(b, ie24RGB);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) b.SetAlpha(x, y, uint8_t(100 + y * 3 + x));
  IEApplyEXIFOrientation(&b, 6);
  ASSERT_TRUE(b.HasAlphaChannel());
  ASSERT_EQ(b.GetAlphaChannel()->GetWidth(), 2);
  // Alpha was 100 plus the pixel number. The turn takes 103 from (0, 1) to (0, 0) and 102 from (2,
  // 0) to (1, 2).
  EXPECT_EQ(b.GetAlpha(0, 0), 103);
  EXPECT_EQ(b.GetAlpha(1, 2), 102);

  // A 1-bit image 10 x 3 with one set pixel at (9, 0) and one at (0, 2).
  TIEBitmap bw;
  bw.Location = ieMemory;
  ASSERT_TRUE(bw.Allocate(10, 3, ie1g));
  bw.Fill(0);
  // The leftmost pixel is the highest bit of a byte: x = 9 is byte 1 with mask 0x80 >> 1 = 0x40,
  // so the source rows cross a byte boundary.
  auto set = [](TIEBitmap& m, int x, int y) { static_cast<uint8_t*>(m.GetScanline(y))[x / 8] |= uint8_t(0x80 >> (x % 8)); };
  auto isSet = [](TIEBitmap& m, int x, int y) {
    return (static_cast<uint8_t*>(m.GetScanline(y))[x / 8] & (0x80 >> (x % 8))) != 0;
  };
  set(bw, 9, 0);
  set(bw, 0, 2);
  IEApplyEXIFOrientation(&bw, 8);  // counter-clockwise: (x, y) goes to (y, w - 1 - x)
  ASSERT_EQ(bw.GetWidth(), 3);
  ASSERT_EQ(bw.GetHeight(), 10);
  int count = 0;
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 3; ++x) count += isSet(bw, x, y);
  EXPECT_EQ(count, 2);
  // With w = 10, (9, 0) goes to (0, 10 - 1 - 9) = (0, 0), and (0, 2) goes to (2, 9).
  EXPECT_TRUE(isSet(bw, 0, 0));
  EXPECT_TRUE(isSet(bw, 2, 9));
}

TEST(Orientation, NothingToTurn) {
  // The null call leaves nothing to compare; it passes by returning.
  IEApplyEXIFOrientation(nullptr, 6);
  TIEBitmap empty;
  IEApplyEXIFOrientation(&empty, 6);
  EXPECT_TRUE(empty.IsEmpty());
}

}  // namespace
