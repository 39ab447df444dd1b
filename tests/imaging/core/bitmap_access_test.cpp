// Filling, rectangle copies and the alpha channel.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "imaging/core/ravovirov.h"
#include "imaging/core/ravovirov/helpers.h"

namespace {

// The scanline check reads row 1, so a fill that stopped after the first row would fail. Values
// are cut to the pixel's size: 255.9 gives 255 and 256 keeps only its low eight bits, 0. Full is
// expected only when the fill sets each channel to its maximum, so red (0x0000FF, red in the low
// byte) leaves it false and stores 0 in the first byte, which is blue.
TEST(BitmapFill, ValuesAndFullFlag) {
  const struct { const char* name; TIEPixelFormat pf; double value; uint8_t byte0; bool full; } kCases[] = {
      {"8g 255", ie8g, 255, 255, true},     {"8g 255.9 truncates", ie8g, 255.9, 255, true},
      {"8g 256 wraps", ie8g, 256, 0, false}, {"1g set", ie1g, 1, 255, true},
      {"1g clear", ie1g, 0, 0, false},      {"24RGB white", ie24RGB, 0xFFFFFF, 255, true},
      {"24RGB red", ie24RGB, 0x0000FF, 0, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TIEBitmap b(3, 2, c.pf);
    b.Fill(c.value);
    EXPECT_EQ(static_cast<uint8_t*>(b.GetScanline(1))[0], c.byte0);
    EXPECT_EQ(b.Full, c.full);
  }
}

// The same 0.5 goes through both calls: Fill stores it as a float, while FillRect cuts it to a
// whole number first and so writes 0.
TEST(BitmapFill, FloatFillKeepsFractionButFillRectTruncates) {
  TIEBitmap f(10, 10, ie32f);
  f.Fill(0.5);
  EXPECT_FLOAT_EQ(f.GetPixel32f(4, 4), 0.5f);
  f.FillRect(0, 0, 9, 9, 0.5);
  EXPECT_FLOAT_EQ(f.GetPixel32f(4, 4), 0.0f);
}

TEST(BitmapFill, Rgb32KeepsItsFourthByteInEveryRow) {
  TIEBitmap b(2, 3, ie32RGB);
  // The 0x11 marker goes into every byte, so any fourth byte that Fill touches shows up as a
  // changed value.
  for (int y = 0; y < 3; ++y) std::memset(b.GetScanline(y), 0x11, size_t(b.GetRowLen()));
  b.Fill(clWhite);
  for (int y = 0; y < 3; ++y) {
    auto* row = static_cast<const uint8_t*>(b.GetScanline(y));
    EXPECT_EQ(0, std::memcmp(row, "\xFF\xFF\xFF\x11\xFF\xFF\xFF\x11", 8)) << "row " << y;
  }
  EXPECT_TRUE(b.Full);
}

TEST(BitmapFill, Rgb32FillInAFileLandsWhateverAccessTheCallerLeft) {
  // Read-only access once dropped the fill; write-only lost the fourth bytes.
  for (TIEAccessMode mode : {iemRead, iemWrite, iemReadWrite}) {
    SCOPED_TRACE(int(mode));
    TIEBitmap b;
    // A zero threshold sends even this 2 x 2 bitmap to file storage; the assertion on Location
    // below keeps the test from passing on a memory bitmap.
    b.MinFileSize = 0;
    ASSERT_TRUE(b.Allocate(2, 2, ie32RGB));
    ASSERT_EQ(b.Location, ieFile);
    for (int y = 0; y < 2; ++y) std::memset(b.GetScanline(y), 0x11, size_t(b.GetRowLen()));
    b.UnmapAllRows();
    b.AccessMode = mode;
    b.Fill(clWhite);
    // Fill may need wider access for its own work, but the caller must find the mode it had set.
    EXPECT_EQ(b.AccessMode, mode);
    // Checking the pixels needs readable rows, which the write-only pass would not promise.
    b.AccessMode = iemReadWrite;
    for (int y = 0; y < 2; ++y) {
      auto* row = static_cast<const uint8_t*>(b.GetScanline(y));
      EXPECT_EQ(0, std::memcmp(row, "\xFF\xFF\xFF\x11\xFF\xFF\xFF\x11", 8)) << "row " << y;
    }
  }
}

TEST(BitmapCopyRect, ClipsToBothBitmaps) {
  TIEBitmap src(6, 1, ie8g), dst(6, 1, ie8g);
  for (int x = 0; x < 6; ++x) src.SetPixel8(x, 0, uint8_t(x + 1));
  auto reset = [&] { dst.Fill(0); };
  auto row = [&] {
    std::string s;
    for (int x = 0; x < 6; ++x) s += char('0' + dst.GetPixel8(x, 0));
    return s;
  };

  reset();
  // Arguments are source x, y, destination x, y, width, height. Two columns fall left of the
  // target, so the source start moves from 1 to 3 and the width drops from 4 to 2, giving the
  // values 4 and 5.
  src.CopyRectTo(&dst, 1, 0, -2, 0, 4, 1);  // starts two columns further in the source, two fewer
  EXPECT_EQ(row(), "450000");

  reset();
  src.CopyRectTo(&dst, 0, 0, 4, 0, 6, 1);  // cut at the destination's right edge
  EXPECT_EQ(row(), "000012");

  reset();
  src.CopyRectTo(&dst, 0, 0, 9, 0, 3, 1);  // entirely outside: nothing, not a clamped column
  EXPECT_EQ(row(), "000000");

  reset();
  src.CopyRectTo(&dst, -1, 0, 0, 0, 3, 1);  // a source start before column 0 moves the target too
  EXPECT_EQ(row(), "012000");

  // Starts as far off as an int goes cut to nothing; they never wrap into the images.
  const struct { int sx, dx, w; } kFarOff[] = {{1, INT_MIN, INT_MAX}, {INT_MIN, 1, 3}, {INT_MAX, 0, INT_MAX},
                                               {0, INT_MAX, INT_MAX}};
  // Each case overflows a 32-bit int if the clipping adds or subtracts plainly, for example 1 -
  // INT_MIN or INT_MAX + INT_MAX.
  for (const auto& f : kFarOff) {
    reset();
    src.CopyRectTo(&dst, f.sx, 0, f.dx, 0, f.w, 1);
    EXPECT_EQ(row(), "000000") << f.sx << " " << f.dx;
  }

  TIEBitmap empty;
  reset();
  empty.CopyRectTo(&dst, 0, 0, 0, 0, 3, 1);
  EXPECT_EQ(row(), "000000");
}

TEST(BitmapCopyRect, CopiesWholePixelsOfEachFormat) {
  TIEBitmap a(3, 1, ie32RGB), b(3, 1, ie32RGB);
  std::memcpy(a.GetScanline(0), "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C", 12);
  std::memset(b.GetScanline(0), 0, 12);
  // Pixels are four bytes wide, so source column 1 starts at the byte 0x05 and two pixels carry
  // eight bytes, fourth bytes included.
  a.CopyRectTo(&b, 1, 0, 0, 0, 2, 1);
  EXPECT_EQ(0, std::memcmp(b.GetScanline(0), "\x05\x06\x07\x08\x09\x0A\x0B\x0C\x00\x00\x00\x00", 12));

  // Bits: a run starting mid-byte lands mid-byte, its neighbours untouched.
  TIEBitmap s(16, 1, ie1g), d(16, 1, ie1g);
  s.Fill(1);
  d.Fill(0);
  s.CopyRectTo(&d, 0, 0, 3, 0, 6, 1);
  auto* bits = static_cast<const uint8_t*>(d.GetScanline(0));
  // The leftmost pixel is the highest bit. Six pixels from column 3 cover columns 3 to 7, which is
  // 0x1F, and column 8, which is 0x80 in the next byte.
  EXPECT_EQ(bits[0], 0x1F);
  EXPECT_EQ(bits[1], 0x80);

  // Different formats copy nothing, except 1-bit into 24-bit.
  TIEBitmap g(2, 1, ie8g), rgb(2, 1, ie24RGB);
  rgb.Fill(clBlack);
  g.Fill(255);
  g.CopyRectTo(&rgb, 0, 0, 0, 0, 2, 1);
  EXPECT_EQ(rgb.GetPixelRGB(0, 0), IEMakeRGB(0, 0, 0));
  s.CopyRectTo(&rgb, 0, 0, 1, 0, 1, 1);
  EXPECT_EQ(rgb.GetPixelRGB(1, 0), IEMakeRGB(255, 255, 255));
}

TEST(BitmapCopyRect, FileBackedDestinationKeepsTheRestOfItsRows) {
  TIEBitmap src(4, 2, ie8g), dst;
  dst.MinFileSize = 0;
  ASSERT_TRUE(dst.Allocate(4, 2, ie8g));
  ASSERT_EQ(dst.Location, ieFile);
  src.Fill(9);
  dst.Fill(1);
  // Only columns 1 and 2 are replaced, so columns 0 and 3 must still hold the 1 from the earlier
  // fill.
  src.CopyRectTo(&dst, 0, 0, 1, 0, 2, 2);
  EXPECT_EQ(dst.GetPixel8(0, 0), 1);
  EXPECT_EQ(dst.GetPixel8(1, 0), 9);
  EXPECT_EQ(dst.GetPixel8(3, 1), 1);
}

TEST(BitmapCopyRect, WithinOneBitmapEveryRowIsReadBeforeItIsOverwritten) {
  // Copied top-down, a rectangle moving down once repeated its first row.
  for (TIELocation location : {ieMemory, ieFile}) {
    SCOPED_TRACE(int(location));
    TIEBitmap b;
    b.Location = location;
    b.MinFileSize = location == ieFile ? 0 : int64_t(1) << 30;
    ASSERT_TRUE(b.Allocate(5, 5, ie8g));
    ASSERT_EQ(b.Location, location);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 5; ++x) b.SetPixel8(x, y, uint8_t(10 * y + x));
    // Clipping cuts the 5 x 5 request to 4 x 3. Row 2 is both a source and a target, so it must be
    // read before row 0 lands on it; otherwise pixel (4, 4) would get 2 instead of 23.
    b.CopyRectTo(&b, 0, 0, 1, 2, 5, 5);  // down and right
    EXPECT_EQ(b.GetPixel8(1, 2), 0);
    EXPECT_EQ(b.GetPixel8(4, 4), 23);
    EXPECT_EQ(b.GetPixel8(0, 4), 40) << "outside the destination";
    // Moving up reverses the need: row 2 must reach row 0 before row 4 overwrites it.
    b.CopyRectTo(&b, 1, 2, 0, 0, 4, 3);  // and back up and left
    EXPECT_EQ(b.GetPixel8(0, 0), 0);
    EXPECT_EQ(b.GetPixel8(3, 2), 23);
  }
}

TEST(BitmapAlpha, CreatedOpaqueAndFullUntilWritten) {
  TIEBitmap b(3, 3, ie24RGB);
  EXPECT_FALSE(b.HasAlphaChannel());
  // Asking for the channel creates it, whereas HasAlphaChannel above only reports. The channel has
  // no alpha of its own, which ends the chain.
  TIEBitmap* a = b.GetAlphaChannel();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->GetPixelFormat(), ie8g);
  EXPECT_TRUE(a->IsAlphaChannel());
  EXPECT_EQ(a->GetAlphaChannel(), nullptr);
  EXPECT_TRUE(a->Full);
  EXPECT_EQ(b.GetAlpha(2, 2), 255);
  b.Full = true;
  // 254 is the smallest step below opaque, and it must clear Full on both the channel and its
  // owner.
  b.SetAlpha(0, 0, 254);
  EXPECT_FALSE(a->Full);
  EXPECT_FALSE(b.Full);
}

TEST(BitmapAlpha, RemoveWithMergeBlendsTowardTheBackground) {
  // Alpha 254 over black gives 253, where an exact 255 * 254 / 255 would be 254; the results fit a
  // division by 256. Alpha 255 must therefore return the pixel unchanged, or white would darken.
  const struct { TIERGB pixel; uint8_t alpha; TColor background; TIERGB result; } kCases[] = {
      {IEMakeRGB(0, 0, 0), 128, clWhite, IEMakeRGB(127, 127, 127)},
      {IEMakeRGB(0, 0, 0), 0, clWhite, IEMakeRGB(255, 255, 255)},
      {IEMakeRGB(0, 0, 0), 255, clWhite, IEMakeRGB(0, 0, 0)},
      {IEMakeRGB(255, 255, 255), 255, clBlack, IEMakeRGB(255, 255, 255)},  // opaque: the pixel itself
      {IEMakeRGB(255, 255, 255), 254, clBlack, IEMakeRGB(253, 253, 253)},
      {IEMakeRGB(10, 200, 77), 255, clWhite, IEMakeRGB(10, 200, 77)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(int(c.alpha));
    TIEBitmap b(1, 1, ie24RGB);
    b.SetPixelRGB(0, 0, c.pixel);
    b.SetAlpha(0, 0, c.alpha);
    b.RemoveAlphaChannel(true, c.background);
    EXPECT_FALSE(b.HasAlphaChannel());
    EXPECT_EQ(b.GetPixelRGB(0, 0), c.result);
  }
}

TEST(BitmapAlpha, MergeAlphaRectKeepsTheLargerValueInsideTheClip) {
  TIEBitmap a(3, 1, ie24RGB), b(3, 1, ie24RGB);
  a.GetAlphaChannel()->Fill(0);
  b.GetAlphaChannel()->Fill(100);
  a.SetAlpha(0, 0, 200);
  a.SetAlpha(2, 0, 50);
  // The width of 5 exceeds both bitmaps and is clipped to 3. Column 0 takes the larger 200 over
  // 100, and column 2 keeps 100 over 50.
  a.MergeAlphaRectTo(&b, 0, 0, 0, 0, 5, 1);
  EXPECT_EQ(b.GetAlpha(0, 0), 200);
  EXPECT_EQ(b.GetAlpha(2, 0), 100);
}

TEST(BitmapAssign, CopiesPixelsPaletteAndAlphaAcrossStorages) {
  TIEBitmap src;
  src.MinFileSize = 0;
  ASSERT_TRUE(src.Allocate(5, 4, ie8p));
  src.Fill(3);
  // Entry 3 is the index that Fill gave every pixel, so reading the colour back from the copy
  // checks index and palette together.
  src.SetPaletteColor(3, IEMakeRGB(1, 2, 3));
  src.SetAlpha(4, 3, 7);
  TIEBitmap dst;
  dst.Location = ieMemory;
  dst.Assign(&src);
  EXPECT_EQ(dst.GetWidth(), 5);
  EXPECT_EQ(dst.GetPixelAsRGB(4, 3), IEMakeRGB(1, 2, 3));
  EXPECT_EQ(dst.GetAlpha(4, 3), 7);
  EXPECT_TRUE(dst.IsGrayScale() == false);
}

}  // namespace
