// Rendering into 24-bit bitmaps: blend operations, opacity and alpha, every
// source format, geometry at the edges, clip rectangles, hostile rectangles,
// file-backed destinations, and StretchRectTo.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/core/ravovirov.h"
#include "imaging/core/ravovirov/helpers.h"
#include "platform/gdi.h"
#include "platform/graphics.h"
#include "tests/imaging/cmyk_formulas.h"

namespace {

// Draws small bitmaps through the renderer and compares the pixels with values worked out by hand,
// with the source position encoded in a pixel's colour, or with IEBlendRGB applied pixel by pixel.
// The helper here turns the in-place result of IEBlendRGB into a return value; two more build
// sources and filled destinations. Drawing mixes with what the destination already holds, so the
// tests refill it or remember its old pixels before they compare. Several tests repeat the same
// draw with the baseline switch off and on, and both runs must give the same pixels.
TIERGB blend(TIERGB s, TIERGB d, int op) {
  IEBlendRGB(s, d, TIEBlendOperation(op));
  return d;
}

TEST(Render, BlendOperations) {
  const TIERGB grey128 = IEMakeRGB(128, 128, 128), black = IEMakeRGB(0, 0, 0), white = IEMakeRGB(255, 255, 255);
  // Channels are computed one by one for the simple operations: op 1 gives 200 + 100 held at 255
  // instead of wrapping to 44, op 2 gives |10 - 200| = 190, and op 10 gives (100 + 201) / 2 = 150,
  // rounded down. Op 34 treats a grey source like pure red, so (9, 9, 9) and (255, 0, 0) yield the
  // same result. Number 255 leaves the destination as it was.
  const struct { int op; TIERGB s, d, expected; } kCases[] = {
      {0, IEMakeRGB(1, 2, 3), grey128, IEMakeRGB(1, 2, 3)},
      {1, IEMakeRGB(200, 10, 0), IEMakeRGB(100, 10, 0), IEMakeRGB(255, 20, 0)},
      {2, IEMakeRGB(10, 200, 0), IEMakeRGB(200, 10, 0), IEMakeRGB(190, 190, 0)},
      {4, grey128, grey128, IEMakeRGB(64, 64, 64)},
      {7, IEMakeRGB(0xF0, 0, 0), IEMakeRGB(0xFF, 0, 0), IEMakeRGB(0x0F, 0, 0)},
      {10, IEMakeRGB(100, 0, 0), IEMakeRGB(201, 0, 0), IEMakeRGB(150, 0, 0)},
      {11, black, black, IEMakeRGB(1, 1, 1)},
      {11, white, IEMakeRGB(3, 90, 200), white},
      {12, black, black, black},
      {12, white, black, white},
      {14, grey128, IEMakeRGB(64, 200, 0), IEMakeRGB(64, 201, 0)},
      {16, IEMakeRGB(255, 0, 0), grey128, IEMakeRGB(180, 64, 64)},
      {18, white, IEMakeRGB(7, 0, 0), IEMakeRGB(255, 255, 255)},
      {19, black, grey128, black},
      {28, grey128, grey128, black},
      {29, white, white, IEMakeRGB(255, 255, 255)},
      {29, black, black, black},
      {31, IEMakeRGB(9, 8, 7), grey128, IEMakeRGB(9, 128, 128)},
      {33, IEMakeRGB(9, 8, 7), grey128, IEMakeRGB(128, 128, 7)},
      {34, IEMakeRGB(255, 0, 0), IEMakeRGB(50, 100, 200), IEMakeRGB(200, 50, 50)},
      {34, IEMakeRGB(255, 255, 0), IEMakeRGB(50, 100, 200), IEMakeRGB(200, 200, 50)},
      {34, IEMakeRGB(9, 9, 9), IEMakeRGB(50, 100, 200), IEMakeRGB(200, 50, 50)},
      {34, IEMakeRGB(0, 255, 255), grey128, grey128},
      {36, IEMakeRGB(255, 0, 0), grey128, IEMakeRGB(255, 1, 1)},
      {37, IEMakeRGB(255, 0, 0), grey128, IEMakeRGB(128, 128, 128)},
      {38, white, grey128, grey128},
      {255, white, grey128, grey128},
  };
  for (const auto& c : kCases) EXPECT_EQ(blend(c.s, c.d, c.op), c.expected) << "op " << c.op;
}

// A w x h 24-bit image whose pixel (x, y) is (x, y, 7).
void coordinates(TIEBitmap& b, int w, int h) {
  // The colour doubles as a position, which lets a test read from a drawn pixel where it came
  // from. Coordinates are cut to a byte, so this holds for sizes up to 256.
  b.Location = ieMemory;
  // A failed ASSERT leaves this helper but not the test that called it; the test goes on with a
  // bitmap that was not filled.
  ASSERT_TRUE(b.Allocate(w, h, ie24RGB));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixelRGB(x, y, IEMakeRGB(uint8_t(x), uint8_t(y), 7));
}

void canvas(TIEBitmap& d, int w, int h, TColor fill = clBlack, TIELocation where = ieMemory) {
  d.Location = where;
  // The size threshold goes with the location: 0 for a file, so that even a tiny bitmap qualifies,
  // and 2^40 bytes for memory, far above what these tests allocate.
  d.MinFileSize = where == ieFile ? 0 : int64_t(1) << 40;
  ASSERT_TRUE(d.Allocate(w, h, ie24RGB));
  d.Fill(fill);
}

TEST(Render, NegativeOriginStartsFurtherIntoTheSource) {
  TIEBitmap src, dst;
  coordinates(src, 100, 100);
  canvas(dst, 120, 120, clBlue);
  // Ten columns and rows fall off the top left, so destination (x, y) shows source (x + 10, y +
  // 10). The rectangle ends at 89, and from 90 on the blue fill must remain.
  src.RenderToTIEBitmap(&dst, -10, -10, 100, 100, 0, 0, 100, 100);
  EXPECT_EQ(dst.GetPixelRGB(0, 0), IEMakeRGB(10, 10, 7));
  EXPECT_EQ(dst.GetPixelRGB(89, 89), IEMakeRGB(99, 99, 7));
  EXPECT_EQ(dst.GetPixelRGB(90, 0), IEMakeRGB(0, 0, 255));  // nothing beyond the source
}

TEST(Render, ScalingNearestNeighbour) {
  TIEBitmap src, dst;
  coordinates(src, 4, 4);
  canvas(dst, 8, 8);
  std::vector<uint8_t*> rows;
  std::vector<int32_t> xm, ym;
  // The row and map vectors go in empty and, with FreeMaps false (the argument before the blend
  // operation), come back filled. Each source pixel covers a 2 x 2 block.
  src.RenderToTIEBitmapEx(&dst, rows, xm, ym, nullptr, 0, 0, 8, 8, 0, 0, 4, 4, true, true, 255, rfNone, false, 0);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) ASSERT_EQ(dst.GetPixelRGB(x, y), IEMakeRGB(uint8_t(x / 2), uint8_t(y / 2), 7));
  // The tables come back and serve the next call of the same geometry.
  ASSERT_EQ(xm.size(), 8u);
  // Column 5 of 8 maps to 5 * 4 / 8 = 2.5, cut to 2.
  EXPECT_EQ(xm[5], 2);
  // Cleared so that the pixel checked after the second draw must come from that draw, made with
  // the tables of the first.
  dst.Fill(clBlack);
  // FreeMaps frees only the tables the call built: the rows handed in stay the caller's.
  const std::vector<uint8_t*> handedIn = rows;
  ASSERT_EQ(handedIn.size(), 8u);
  src.RenderToTIEBitmapEx(&dst, rows, xm, ym, nullptr, 0, 0, 8, 8, 0, 0, 4, 4, true, true, 255, rfNone, true, 0);
  EXPECT_EQ(dst.GetPixelRGB(7, 7), IEMakeRGB(3, 3, 7));
  EXPECT_EQ(rows, handedIn);
  // With an empty rows vector the call has to build its own table, and FreeMaps true makes it drop
  // that table again before it returns.
  std::vector<uint8_t*> none;
  src.RenderToTIEBitmapEx(&dst, none, xm, ym, nullptr, 0, 0, 8, 8, 0, 0, 4, 4, true, true, 255, rfNone, true, 0);
  EXPECT_TRUE(none.empty());

  // Shrinking takes every other pixel.
  TIEBitmap small;
  canvas(small, 2, 2);
  // Destination 1 reads source 1 * 4 / 2 = 2, so source rows and columns 1 and 3 are skipped.
  src.RenderToTIEBitmap(&small, 0, 0, 2, 2, 0, 0, 4, 4);
  EXPECT_EQ(small.GetPixelRGB(1, 1), IEMakeRGB(2, 2, 7));
}

TEST(Render, ScaledRowsTakeThePixelsTheirColumnMapsName) {
  // Shrunk and enlarged rows of every length around the vectorised gather's
  // eight pixels, from an area that ends at the source's last column (whose
  // pixel cannot be read as a whole word), through either variant.
  uint32_t seed = 3;
  // A small linear congruential generator with a fixed seed, so a failure repeats. The result is
  // its top byte, because the low bits of such a generator repeat after short periods. The
  // unsigned product wraps by definition.
  auto next = [&] { return uint8_t((seed = seed * 1103515245u + 12345u) >> 24); };
  for (int width : {5, 41, 203})
    for (int across : {1, 2, 9, 10, 11, 17, 18, 19, 51, 203 * 4 + 1})
      for (bool baseline : {false, true}) {
        SCOPED_TRACE(testing::Message() << "width " << width << " across " << across << " baseline " << baseline);
        TIEBitmap src, dst;
        canvas(src, width, 2);
        for (int y = 0; y < 2; ++y)
          for (int x = 0; x < width; ++x) src.SetPixelRGB(x, y, IEMakeRGB(next(), next(), next()));
        canvas(dst, across, 2);
        std::vector<uint8_t*> rows;
        std::vector<int32_t> xm, ym;
        // The area starts at column 3 for these widths and runs to the last column: 2, 38 or 200
        // columns. Starting past 0 also shows whether the offset is added to the map.
        const int from = 3 % width, area = width - from;
        {
          // The inner braces end this object's life right after the draw, so it covers that one
          // call and not the comparison.
          ie::detail::BaselineOnlyScope variant(baseline);
          src.RenderToTIEBitmapEx(&dst, rows, xm, ym, nullptr, 0, 0, across, 2, from, 0, area, 2, true, true, 255, rfNone,
                                  false, 0);
        }
        // An area as wide as the row is copied without maps.
        auto column = [&](int x) { return xm.empty() ? from + x : xm[size_t(x)]; };
        // When the row is at least as wide as the area, its last pixel must come from the source's
        // last column. A shrunk row may stop short of it: one pixel drawn from 38 columns shows
        // just the first of them.
        if (across >= area) {
          EXPECT_EQ(column(across - 1), width - 1);
        }
        for (int y = 0; y < 2; ++y)
          for (int x = 0; x < across; ++x)
            ASSERT_EQ(dst.GetPixelRGB(x, y), src.GetPixelRGB(column(x), ym.empty() ? y : ym[size_t(y)])) << x;
      }
}

TEST(Render, ClipRectangle) {
  TIEBitmap src, dst;
  coordinates(src, 10, 10);
  canvas(dst, 10, 10, clBlue);
  std::vector<uint8_t*> rows;
  std::vector<int32_t> xm, ym;
  const TRect disjoint{20, 20, 30, 30};
  // The clip starts at 20 and the destination ends at 9, so nothing is left to draw and the blue
  // fill has to stay.
  src.RenderToTIEBitmapEx(&dst, rows, xm, ym, &disjoint, 0, 0, 10, 10, 0, 0, 10, 10, true, false, 255, rfNone, true, 0);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) ASSERT_EQ(dst.GetPixelRGB(x, y), IEMakeRGB(0, 0, 255));
  // Scaled, with repeated rows: nothing is written outside the clip.
  const TRect inside{2, 3, 4, 5};  // inclusive
  // Each source row serves two destination rows, and the clip begins at row 3, the second of such
  // a pair. Clipping must not shift the picture: pixel (2, 3) still shows source (1, 1), not (0,
  // 0).
  src.RenderToTIEBitmapEx(&dst, rows, xm, ym, &inside, 0, 0, 10, 10, 0, 0, 5, 5, true, true, 255, rfNone, true, 0);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) {
      bool in = x >= 2 && x <= 4 && y >= 3 && y <= 5;
      ASSERT_EQ(dst.GetPixelRGB(x, y), in ? IEMakeRGB(uint8_t(x / 2), uint8_t(y / 2), 7) : IEMakeRGB(0, 0, 255))
          << x << "," << y;
    }
}

TEST(Render, RectanglesBeyondTheSourceReadNothingOutside) {
  TIEBitmap src;
  coordinates(src, 7, 5);
  // The source is 7 x 5, so most of these areas reach past it or miss it altogether. With an
  // origin of 5 and a size of 2147483647 the right edge does not fit in 32 bits, so adding the two
  // as int would overflow.
  const struct { int dx, dy, dw, dh, sx, sy, sw, sh; } kCases[] = {
      {0, 0, 40, 40, 0, 0, 40, 40},       {0, 0, 20, 20, 5, 3, 20, 20},     {0, 0, 20, 20, -5, -5, 20, 20},
      {0, 0, 30, 30, 0, 0, 10, 10},       {-5, -5, 50, 50, 3, 3, 100, 100}, {0, 0, 10, 10, 7, 5, 3, 3},
      {0, 0, 10, 10, 100000, 0, 5, 5},    {0, 0, 10, 10, -100000, 0, 5, 5}, {0, 0, 10, 10, 0, 0, 2147483647, 5},
      {5, 5, 2147483647, 2147483647, 0, 0, 7, 5}, {0, 0, 3, 3, 0, 0, 7, 5},
  };
  for (uint8_t opacity : {uint8_t(255), uint8_t(100)})
    for (const auto& c : kCases) {
      SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy << " " << c.dw << "x" << c.dh << " from " << c.sx << ","
                                      << c.sy << " " << c.sw << "x" << c.sh << " opacity " << int(opacity));
      TIEBitmap dst;
      canvas(dst, 20, 20, clBlue);
      src.RenderToTIEBitmap(&dst, c.dx, c.dy, c.dw, c.dh, c.sx, c.sy, c.sw, c.sh, opacity);
      TIEBitmap stretched;
      canvas(stretched, 20, 20, clBlue);
      // These pixels are not compared; the call has to get through the same rectangles without
      // touching memory outside either bitmap.
      src.StretchRectTo(&stretched, c.dx, c.dy, c.dw, c.dh, c.sx, c.sy, c.sw, c.sh, rfNone, opacity);
      // Unscaled, the pixels that are drawn are the source's own.
      if (c.dw == c.sw && c.dh == c.sh && opacity == 255) {
        for (int y = 0; y < 20; ++y)
          for (int x = 0; x < 20; ++x) {
            TIERGB p = dst.GetPixelRGB(x, y);
            // Blue 255 marks a pixel that was not drawn, since source pixels have blue 7. The test
            // accepts both and checks the position of the drawn ones.
            if (p != IEMakeRGB(0, 0, 255)) {
              ASSERT_EQ(p.b, 7);
              // Red holds the source column. With sx = 5 and dx = 0, destination 0 must show 5 and
              // destination 1 must show 6, the last column there is.
              ASSERT_EQ(p.r, x - c.dx + c.sx);
            }
          }
      }
    }
}

TEST(Render, OpacityAndAlpha) {
  TIEBitmap white, dst;
  canvas(white, 4, 1, clWhite);
  canvas(dst, 4, 1, clBlack);
  // 255 * 128 / 256 is 127.5, cut to 127.
  white.RenderToTIEBitmap(&dst, 0, 0, 4, 1, 0, 0, 4, 1, 128);
  EXPECT_EQ(dst.GetPixelRGB(0, 0), IEMakeRGB(127, 127, 127));
  // Full opacity has to replace the pixel. Mixing 255/256 of the way from the 127 left by the last
  // draw would end at 254.
  white.RenderToTIEBitmap(&dst, 0, 0, 4, 1, 0, 0, 4, 1, 255);
  EXPECT_EQ(dst.GetPixelRGB(3, 0), IEMakeRGB(255, 255, 255));

  // Per-pixel alpha, limited by the opacity; UseAlpha off ignores it.
  white.SetAlpha(0, 0, 0);
  white.SetAlpha(1, 0, 128);
  canvas(dst, 4, 1, clBlack);
  // The weight is the smaller of alpha and opacity. Pixel 1 has min(128, 64) and pixel 2 has
  // min(255, 64), so both get 255 * 64 / 256 = 63, while alpha 0 keeps pixel 0 black.
  white.RenderToTIEBitmap(&dst, 0, 0, 4, 1, 0, 0, 4, 1, 64);
  EXPECT_EQ(dst.GetPixelRGB(0, 0), IEMakeRGB(0, 0, 0));
  EXPECT_EQ(dst.GetPixelRGB(1, 0), IEMakeRGB(63, 63, 63));
  EXPECT_EQ(dst.GetPixelRGB(2, 0), IEMakeRGB(63, 63, 63));
  canvas(dst, 4, 1, clBlack);
  std::vector<uint8_t*> rows;
  std::vector<int32_t> xm, ym;
  // The first false turns alpha off, so pixel 0 is drawn white although its alpha is 0.
  white.RenderToTIEBitmapEx(&dst, rows, xm, ym, nullptr, 0, 0, 4, 1, 0, 0, 4, 1, false, false, 255, rfNone, true, 0);
  EXPECT_EQ(dst.GetPixelRGB(0, 0), IEMakeRGB(255, 255, 255));
}

TEST(Render, EverySourceFormat) {
  const vep::test::CMYKByFormula formulas;  // the cases hold the formulas' results
  const struct {
    const char* name;
    TIEPixelFormat pf;
    // The bytes as they lie in memory, low byte first: {0x00, 0x9A} is the 16-bit value 0x9A00,
    // which shows as its high byte 0x9A. The 32-bit pixel is stored blue first, so {3, 2, 1, 0}
    // reads as red 1, green 2, blue 3.
    std::vector<uint8_t> pixel;
    TIERGB expected;
  } kCases[] = {
      {"1-bit", ie1g, {0xFF}, IEMakeRGB(255, 255, 255)},
      {"grey", ie8g, {77}, IEMakeRGB(77, 77, 77)},
      {"16-bit grey", ie16g, {0x00, 0x9A}, IEMakeRGB(0x9A, 0x9A, 0x9A)},
      {"float", ie32f, {0, 0, 0, 0x3F}, IEMakeRGB(127, 127, 127)},  // 0.5
      {"CMYK", ieCMYK, {255, 0, 0, 255}, IEMakeRGB(255, 0, 0)},
      {"Lab", ieCIELab, {250, 0, 0}, IEMakeRGB(249, 249, 249)},
      {"48-bit", ieRGB48, {0, 0x12, 0, 0x34, 0, 0x56}, IEMakeRGB(0x12, 0x34, 0x56)},
      {"32-bit", ie32RGB, {3, 2, 1, 0}, IEMakeRGB(1, 2, 3)},
      {"palette", ie8p, {5}, IEMakeRGB(40, 50, 60)},
  };
  for (TIELocation where : {ieMemory, ieFile})
    for (uint8_t opacity : {uint8_t(255), uint8_t(254)})
      for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.name << (where == ieFile ? " in a file" : "") << " opacity " << int(opacity));
        TIEBitmap src;
        src.Location = where;
        src.MinFileSize = where == ieFile ? 0 : int64_t(1) << 40;
        ASSERT_TRUE(src.Allocate(3, 3, c.pf));
        for (int y = 0; y < 3; ++y) {
          auto* row = static_cast<uint8_t*>(src.GetScanline(y));
          // At one bit per pixel a single byte holds the whole row of three, so it is written once
          // instead of once per pixel.
          if (c.pf == ie1g) row[0] = c.pixel[0];
          else for (int x = 0; x < 3; ++x) std::memcpy(row + x * c.pixel.size(), c.pixel.data(), c.pixel.size());
        }
        // The rows fetched with GetScanline are let go before the renderer asks for them; the same
        // code runs for bitmaps kept in a file.
        src.UnmapAllRows();
        if (c.pf == ie8p) src.SetPaletteColor(5, IEMakeRGB(40, 50, 60));
        TIEBitmap dst;
        canvas(dst, 6, 6, clBlack, where);
        src.RenderToTIEBitmap(&dst, 0, 0, 6, 6, 0, 0, 3, 3, opacity);
        // The far corner of the doubled picture, taken from source pixel (2, 2).
        TIERGB got = dst.GetPixelRGB(5, 5);
        if (opacity == 255) {
          EXPECT_EQ(got, c.expected);
        } else {
          // Over black the mix comes down to value * 254 / 256, cut: 255 becomes 253 and 77
          // becomes 76. An opacity of 254 keeps the draw from being a plain copy.
          EXPECT_EQ(got, IEMakeRGB(uint8_t((c.expected.r * 254) >> 8), uint8_t((c.expected.g * 254) >> 8),
                                   uint8_t((c.expected.b * 254) >> 8)));
        }
      }
}

TEST(Render, GreyRangesAndAdjustments) {
  TIEBitmap grey, dst;
  grey.Location = ieMemory;
  grey.Allocate(3, 1, ie8g);
  grey.SetPixel8(0, 0, 60);
  grey.SetPixel8(1, 0, 127);
  grey.SetPixel8(2, 0, 200);
  canvas(dst, 3, 1);
  // An empty range, with both ends equal, switches the stretching off: 60 stays 60 and nothing is
  // divided by the zero width.
  grey.RangeMin = grey.RangeMax = 50;
  grey.RenderToTIEBitmap(&dst, 0, 0, 3, 1, 0, 0, 3, 1);
  EXPECT_EQ(dst.GetPixelRGB(0, 0).r, 60);
  grey.RangeMin = 0;
  // The range 0 to 127 is spread over 0 to 255: 60 becomes 60 * 255 / 127 = 120, 127 becomes 255,
  // and 200, beyond the range, is held at 255.
  grey.RangeMax = 127;
  grey.RenderToTIEBitmap(&dst, 0, 0, 3, 1, 0, 0, 3, 1);
  EXPECT_EQ(dst.GetPixelRGB(0, 0).r, 120);
  EXPECT_EQ(dst.GetPixelRGB(1, 0).r, 255);
  EXPECT_EQ(dst.GetPixelRGB(2, 0).r, 255);

  // Channel offsets and contrast on 24-bit pixels.
  TIEBitmap rgb;
  canvas(rgb, 1, 1, TColor(0x404040));
  rgb.AdjustEnabled = true;
  rgb.ChannelOffsetRed = 16;
  rgb.RenderToTIEBitmap(&dst, 0, 0, 1, 1, 0, 0, 1, 1);
  EXPECT_EQ(dst.GetPixelRGB(0, 0), IEMakeRGB(0x50, 0x40, 0x40));
  // The offset is reset so that contrast acts alone on 0x40 = 64: it lies 64 below mid-grey, and
  // twice that distance reaches 0.
  rgb.ChannelOffsetRed = 0;
  rgb.Contrast = 10;  // twice the distance from mid-grey
  rgb.RenderToTIEBitmap(&dst, 0, 0, 1, 1, 0, 0, 1, 1);
  EXPECT_EQ(dst.GetPixelRGB(0, 0), IEMakeRGB(0, 0, 0));
  rgb.Contrast = -100;  // everything mid-grey
  rgb.RenderToTIEBitmap(&dst, 0, 0, 1, 1, 0, 0, 1, 1);
  EXPECT_EQ(dst.GetPixelRGB(0, 0), IEMakeRGB(128, 128, 128));

  // 48-bit black at high contrast stays black.
  TIEBitmap deep;
  deep.Location = ieMemory;
  deep.Allocate(1, 1, ieRGB48);
  deep.SetPixelRGB48(0, 0, TIERGB48{0, 0, 0});
  deep.Contrast = 50;
  deep.RenderToTIEBitmap(&dst, 0, 0, 1, 1, 0, 0, 1, 1);
  EXPECT_EQ(dst.GetPixelRGB(0, 0), IEMakeRGB(0, 0, 0));

  // A blend operation through the renderer: multiply.
  TIEBitmap half;
  canvas(half, 1, 1, TColor(0x808080));
  canvas(dst, 1, 1, TColor(0x808080));
  // The operands of op 4 in the BlendOperations table, so the renderer must arrive at the same 64.
  half.RenderToTIEBitmap(&dst, 0, 0, 1, 1, 0, 0, 1, 1, 255, rfNone, 4);
  EXPECT_EQ(dst.GetPixelRGB(0, 0), IEMakeRGB(64, 64, 64));
}

TEST(Render, RowBlendsMatchTheBlendOfEachPixel) {
  // Every operation through the renderer (plain and at opacity 200) gives what
  // IEBlendRGB gives pixel by pixel, scaled or not.
  TIEBitmap src, under;
  canvas(src, 23, 7);
  canvas(under, 23, 7);
  uint32_t seed = 7;
  auto next = [&] { return uint8_t((seed = seed * 1103515245u + 12345u) >> 24); };
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 23; ++x) {
      src.SetPixelRGB(x, y, IEMakeRGB(next(), next(), next()));
      under.SetPixelRGB(x, y, IEMakeRGB(next(), next(), next()));
    }
  // The range goes past 37, so numbers such as 38, which left grey unchanged under white in the
  // table above, must behave alike in the renderer and in IEBlendRGB.
  for (int op = 0; op <= 40; ++op)
    for (uint8_t opacity : {uint8_t(255), uint8_t(200)})
      for (int scale : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "op " << op << " opacity " << int(opacity) << " scale " << scale);
        TIEBitmap dst;
        canvas(dst, 23 * scale, 7 * scale);
        // The old pixels are enlarged by the same factor as the source will be, so each
        // destination pixel has a known pair: source and underlay at (x / scale, y / scale).
        for (int y = 0; y < 7 * scale; ++y)
          for (int x = 0; x < 23 * scale; ++x) dst.SetPixelRGB(x, y, under.GetPixelRGB(x / scale, y / scale));
        src.RenderToTIEBitmap(&dst, 0, 0, 23 * scale, 7 * scale, 0, 0, 23, 7, opacity, rfNone, TIEBlendOperation(op));
        for (int y = 0; y < 7 * scale; ++y)
          for (int x = 0; x < 23 * scale; ++x) {
            TIERGB d = under.GetPixelRGB(x / scale, y / scale), c = d;
            IEBlendRGB(src.GetPixelRGB(x / scale, y / scale), c, TIEBlendOperation(op));
            // The shift rounds down for negative differences too: from 100 towards 99 at opacity
            // 200 it is -200 >> 8 = -1, which gives 99. A division would cut to 0 and leave 100.
            auto mix = [&](uint8_t cv, uint8_t dv) { return uint8_t(dv + (((cv - dv) * opacity) >> 8)); };
            TIERGB expected = opacity == 255 ? c : IEMakeRGB(mix(c.r, d.r), mix(c.g, d.g), mix(c.b, d.b));
            ASSERT_EQ(dst.GetPixelRGB(x, y), expected) << x << "," << y;
          }
      }
}

TEST(Render, HueBlendsMatchTheBlendOfEachPixelOnHardColours) {
  // Every pair of colours made of the channel values where HSL turns (black,
  // white, the middle, their neighbours) meets every other: greys, saturated
  // colours, near-equal channels and hues either side of red. Through the
  // renderer, plain and through alpha 0, 255 and partial, each pixel is what
  // IEBlendRGB gives it.
  const uint8_t kLevels[] = {0, 1, 2, 127, 128, 129, 253, 254, 255};
  std::vector<TIERGB> colours;
  for (uint8_t r : kLevels)
    for (uint8_t g : kLevels)
      for (uint8_t b : kLevels) colours.push_back(IEMakeRGB(r, g, b));
  // Nine levels in three channels make 729 colours, so the n x n bitmaps hold 531441 pairs: the
  // source colour changes along x, the one underneath along y.
  const int n = int(colours.size());
  TIEBitmap src, under;
  canvas(src, n, n);
  canvas(under, n, n);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      src.SetPixelRGB(x, y, colours[size_t(x)]);
      under.SetPixelRGB(x, y, colours[size_t(y)]);
    }
  // A grey underneath has no hue or saturation to give: a hue blend leaves
  // every grey as it is, whatever lies over it.
  for (int v = 0; v < 256; ++v)
    for (const TIERGB& s : colours) ASSERT_EQ(blend(s, IEMakeRGB(uint8_t(v), uint8_t(v), uint8_t(v)), 34), IEMakeRGB(uint8_t(v), uint8_t(v), uint8_t(v))) << v;
  // The pass without alpha has to come first: the alpha set in the second pass stays on src, which
  // is not rebuilt.
  for (bool withAlpha : {false, true}) {
    if (withAlpha)
      for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) src.SetAlpha(x, y, (x + y) % 3 == 0 ? uint8_t(0) : (x + y) % 3 == 1 ? uint8_t(255) : uint8_t(77));
    for (int op = 34; op <= 37; ++op) {
      SCOPED_TRACE(testing::Message() << "op " << op << " alpha " << withAlpha);
      TIEBitmap dst;
      canvas(dst, n, n);
      // The last draw changed the destination, so each operation starts from a fresh copy; n * 3
      // bytes are the pixels of a row without its padding.
      for (int y = 0; y < n; ++y) std::memcpy(dst.GetScanline(y), under.GetScanline(y), size_t(n) * 3);
      src.RenderToTIEBitmap(&dst, 0, 0, n, n, 0, 0, n, n, 255, rfNone, TIEBlendOperation(op));
      for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
          TIERGB d = colours[size_t(y)], c = d;
          IEBlendRGB(colours[size_t(x)], c, TIEBlendOperation(op));
          // Alpha 255 counts as 256, so that the shift by 8 gives back the full difference and the
          // result is the blended colour itself. With 77, going from 0 to 255 gives 255 * 77 >> 8
          // = 76.
          const int a = withAlpha ? src.GetAlpha(x, y) : 255, w = a == 255 ? 256 : a;
          auto mix = [&](uint8_t cv, uint8_t dv) { return uint8_t(dv + (((cv - dv) * w) >> 8)); };
          const TIERGB expected = !withAlpha ? c : IEMakeRGB(mix(c.r, d.r), mix(c.g, d.g), mix(c.b, d.b));
          ASSERT_EQ(dst.GetPixelRGB(x, y), expected) << x << "," << y;
        }
    }
  }
}

TEST(Render, HueBlendRowsMatchTheBlendOfEachPixel) {
  // Long rows of pseudo-random pairs through both variants of the row blend,
  // at odd widths (whole 16-pixel blocks and leftovers), unscaled and scaled
  // (where the row is blended in place): each pixel is what IEBlendRGB gives.
  // The pairs mix any colours, near-greys (small ranges, where the middle
  // channel often lands halfway between two bytes), channels at 0, 1, 127,
  // 128, 254 and 255, greys and colours with two equal channels.
  uint32_t seed = 45;
  auto next = [&] { return uint8_t((seed = seed * 1103515245u + 12345u) >> 24); };
  const uint8_t kEdges[] = {0, 1, 127, 128, 254, 255};
  auto colour = [&](int kind) {
    const uint8_t base = next();
    switch (kind) {
      // C++ does not fix the order in which the arguments are evaluated, so the channels may come
      // out swapped with another compiler. The expected values are therefore worked out from the
      // stored pixels, not written down as numbers.
      case 0: return IEMakeRGB(next(), next(), next());
      case 1: {
        // Each channel lies within 3 of base and is held to 0 to 255, so two channels of a colour
        // differ by 6 at most.
        auto near = [&] { return uint8_t(std::clamp(base + next() % 7 - 3, 0, 255)); };
        return IEMakeRGB(near(), near(), near());
      }
      case 2: return IEMakeRGB(kEdges[next() % 6], kEdges[next() % 6], kEdges[next() % 6]);
      case 3: return IEMakeRGB(base, base, base);
      default: {
        const uint8_t other = next();
        const int where = next() % 3;
        return IEMakeRGB(where == 0 ? other : base, where == 1 ? other : base, where == 2 ? other : base);
      }
    }
  };
  int halfway = 0;
  for (int width : {1, 15, 16, 17, 33, 1001})
    for (int scale : {1, 2}) {
      // The widest case gets 150 destination rows at either scale, which supplies most of the
      // pairs counted in halfway; the other widths need just a few rows.
      const int height = width == 1001 ? 150 / scale : 3;
      TIEBitmap src;
      canvas(src, width, height);
      std::vector<TIERGB> under, expected;
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) src.SetPixelRGB(x, y, colour(next() % 5));
      for (int y = 0; y < height * scale; ++y)
        for (int x = 0; x < width * scale; ++x) {
          // The colour underneath is drawn afresh for each destination pixel, so at scale 2 the
          // four copies of a source pixel meet different colours. under and expected are filled
          // row by row and indexed by y * width * scale + x.
          const TIERGB s = src.GetPixelRGB(x / scale, y / scale), d = colour(next() % 5);
          under.push_back(d);
          expected.push_back(blend(s, d, 34));
          const int range = std::max({s.r, s.g, s.b}) - std::min({s.r, s.g, s.b});
          const int mid = s.r + s.g + s.b - std::max({s.r, s.g, s.b}) - std::min({s.r, s.g, s.b});
          const int span = std::max({d.r, d.g, d.b}) - std::min({d.r, d.g, d.b});
          // Op 34 keeps the lowest and highest channel values of d and places the middle one at
          // span * (mid - min) / range above the lowest. The test is true where that falls exactly
          // on a half: span 5, mid - min 1 and range 2 give 2.5, and (10 + 2) % 4 is 0. A grey
          // source has range 0 and is left out, since the remainder would divide by zero.
          if (range && (2 * span * (mid - std::min({s.r, s.g, s.b})) + range) % (2 * range) == 0) ++halfway;
        }
      for (bool baseline : {false, true}) {
        SCOPED_TRACE(testing::Message() << "width " << width << " scale " << scale << " baseline " << baseline);
        TIEBitmap dst;
        canvas(dst, width * scale, height * scale);
        // Both variants start from the same saved pixels, as the draw overwrites the destination.
        // Copying TIERGB values straight into the row relies on their layout being that of a
        // 24-bit pixel.
        for (int y = 0; y < height * scale; ++y)
          std::memcpy(dst.GetScanline(y), &under[size_t(y * width * scale)], size_t(width * scale) * 3);
        {
          ie::detail::BaselineOnlyScope variant(baseline);
          src.RenderToTIEBitmap(&dst, 0, 0, width * scale, height * scale, 0, 0, width, height, 255, rfNone,
                                TIEBlendOperation(34));
        }
        for (int y = 0; y < height * scale; ++y)
          for (int x = 0; x < width * scale; ++x)
            ASSERT_EQ(dst.GetPixelRGB(x, y), expected[size_t(y * width * scale + x)]) << x << "," << y;
      }
    }
  EXPECT_GT(halfway, 1000);  // the pairs reach the halfway cases often enough to test them
}

TEST(Render, AlphaBlendOfLongRowsMatchesEachPixel) {
  // Rows long enough for the vectorised blend and its leftovers, scaled or
  // not, through either variant: each pixel is d + floor((c - d) x w / 256),
  // byte by byte, w being min(alpha, opacity), or 256 where that is an opaque 255.
  uint32_t seed = 11;
  auto next = [&] { return uint8_t((seed = seed * 1103515245u + 12345u) >> 24); };
  for (bool baseline : {false, true})
    for (int width : {15, 16, 17, 47, 50})
      for (uint8_t opacity : {uint8_t(255), uint8_t(130)})
        for (int scale : {1, 2}) {
          SCOPED_TRACE(testing::Message() << "baseline " << baseline << " width " << width << " opacity "
                                          << int(opacity) << " scale " << scale);
          TIEBitmap src, dst;
          canvas(src, width, 3);
          canvas(dst, width * scale, 3 * scale);
          for (int y = 0; y < 3; ++y)
            for (int x = 0; x < width; ++x) {
              src.SetPixelRGB(x, y, IEMakeRGB(next(), next(), next()));
              // Column 0 counts as a multiple of 5 and gets 255, as does 35, because that test
              // comes first. Opaque and clear pixels thus sit among partial ones within one block.
              src.SetAlpha(x, y, x % 5 == 0 ? uint8_t(255) : x % 7 == 0 ? uint8_t(0) : next());
            }
          std::vector<TIERGB> under;
          for (int y = 0; y < 3 * scale; ++y)
            for (int x = 0; x < width * scale; ++x) {
              under.push_back(IEMakeRGB(next(), next(), next()));
              dst.SetPixelRGB(x, y, under.back());
            }
          {
            ie::detail::BaselineOnlyScope variant(baseline);
            src.RenderToTIEBitmap(&dst, 0, 0, width * scale, 3 * scale, 0, 0, width, 3, opacity);
          }
          for (int y = 0; y < 3 * scale; ++y)
            for (int x = 0; x < width * scale; ++x) {
              const TIERGB c = src.GetPixelRGB(x / scale, y / scale), d = under[size_t(y * width * scale + x)];
              // At opacity 130 the minimum cannot reach 255, so even opaque pixels are mixed, with
              // w = 130. At opacity 255 an alpha of 254 keeps w = 254 and only 255 is raised to
              // 256.
              const int a = std::min<int>(src.GetAlpha(x / scale, y / scale), opacity), w = a == 255 ? 256 : a;
              auto mix = [&](uint8_t cv, uint8_t dv) { return uint8_t(dv + (((cv - dv) * w) >> 8)); };
              ASSERT_EQ(dst.GetPixelRGB(x, y), IEMakeRGB(mix(c.r, d.r), mix(c.g, d.g), mix(c.b, d.b))) << x << "," << y;
            }
        }
}

TEST(Render, AnOpaquePixelIsDrawnExactlyAndAClearOneNotAtAll) {
  // Through its alpha channel a pixel moves toward its colour by min(alpha,
  // opacity) / 256 of the way, except that an opaque 255 lands on the colour
  // itself: a frame drawn with alpha over another keeps the colours of its
  // opaque pixels (white used to come out 254). Alpha 0 leaves the destination.
  const struct { uint8_t c, d, alpha, opacity, expected; } kCases[] = {
      {255, 0, 255, 255, 255}, {0, 255, 255, 255, 0},   {200, 13, 255, 255, 200}, {13, 200, 255, 255, 13},
      {255, 0, 0, 255, 0},     {0, 255, 0, 255, 255},   {255, 0, 255, 0, 0},      {255, 0, 254, 255, 253},
      {255, 0, 128, 255, 127}, {255, 0, 255, 128, 127}, {0, 255, 1, 255, 254},
  };
  const int kWidth = 37;  // two blocks of the vectorised blend and a leftover
  for (const auto& c : kCases)
    for (TIEPixelFormat pf : {ie24RGB, ie8g})
      for (int scale : {1, 2})
        for (bool baseline : {false, true}) {
          SCOPED_TRACE(testing::Message() << int(c.c) << " over " << int(c.d) << " alpha " << int(c.alpha)
                                          << " opacity " << int(c.opacity) << " format " << int(pf) << " scale "
                                          << scale << " baseline " << baseline);
          TIEBitmap src, dst;
          src.Location = ieMemory;
          ASSERT_TRUE(src.Allocate(kWidth, 2, pf));
          // Fill takes a grey level for ie8g and a packed colour for ie24RGB. The three channels
          // are equal, so their order in the packed value does not matter.
          src.Fill(pf == ie8g ? double(c.c) : double(c.c | c.c << 8 | c.c << 16));
          src.GetAlphaChannel()->Fill(c.alpha);
          // Cleared for alpha 255 as well, so the channel is not flagged as opaque throughout and
          // its values have to be looked at.
          src.GetAlphaChannel()->Full = false;
          canvas(dst, kWidth * scale, 2 * scale, TColor(c.d | c.d << 8 | c.d << 16));
          {
            ie::detail::BaselineOnlyScope variant(baseline);
            src.RenderToTIEBitmap(&dst, 0, 0, kWidth * scale, 2 * scale, 0, 0, kWidth, 2, c.opacity);
          }
          for (int y = 0; y < 2 * scale; ++y)
            for (int x = 0; x < kWidth * scale; ++x)
              ASSERT_EQ(dst.GetPixelRGB(x, y), IEMakeRGB(c.expected, c.expected, c.expected)) << x << "," << y;
        }
}

TEST(Render, FilteredAndToolkitDestinations) {
  TIEBitmap src;
  canvas(src, 10, 10, TColor(0x336699));
  TBitmap target(20, 20, pf24bit);
  // A filter averages neighbouring pixels, and the average of equal colours is that colour. The
  // corner (19, 19) shows that the weights still add up to one where the filter reaches past the
  // edge.
  src.RenderToTBitmap(&target, 0, 0, 20, 20, 0, 0, 10, 10, 255, rfTriangle);
  EXPECT_EQ(target.GetPixelColor(10, 10), COLORREF(0x336699));
  EXPECT_EQ(target.GetPixelColor(19, 19), COLORREF(0x336699));
}

TEST(Render, StretchRectToWritesPixelsAndAlpha) {
  TIEBitmap bits;
  bits.Location = ieMemory;
  bits.Allocate(2, 1, ie1g);
  bits.Fill(0);
  // For a 1-bit bitmap this writes a whole byte of eight pixels, the highest bit being the
  // leftmost: 0x80 sets pixel 0 and clears pixel 1.
  bits.SetPixel8(0, 0, 0x80);  // pixel 0 white
  TIEBitmap dst;
  canvas(dst, 4, 2, clBlue);
  // Here the opacity goes into the destination's alpha and is not mixed into the colours: white
  // stays 255 and the alpha becomes 90.
  bits.StretchRectTo(&dst, 0, 0, 4, 2, 0, 0, 2, 1, rfNone, 90);
  EXPECT_EQ(dst.GetPixelRGB(1, 1), IEMakeRGB(255, 255, 255));
  EXPECT_EQ(dst.GetPixelRGB(2, 0), IEMakeRGB(0, 0, 0));
  EXPECT_EQ(dst.GetAlpha(3, 1), 90);

  // Source alpha is carried and limited by the opacity.
  TIEBitmap rgb;
  coordinates(rgb, 3, 3);
  rgb.SetAlpha(1, 1, 40);
  canvas(dst, 3, 3, clBlue);
  // The smaller value wins again: the pixel with alpha 40 keeps it, and the opaque ones come down
  // to 200.
  rgb.StretchRectTo(&dst, 0, 0, 3, 3, 0, 0, 3, 3, rfNone, 200);
  EXPECT_EQ(dst.GetAlpha(1, 1), 40);
  EXPECT_EQ(dst.GetAlpha(0, 0), 200);
  EXPECT_EQ(dst.GetPixelRGB(2, 1), IEMakeRGB(2, 1, 7));

  // Filtered: a uniform picture stays uniform, and a rectangle far larger than
  // the destination only costs the part that lands in it.
  TIEBitmap flat;
  canvas(flat, 8, 8, TColor(0x336699));
  TIEBitmap big;
  canvas(big, 16, 16, clBlack);
  flat.StretchRectTo(&big, -4, -4, 24, 24, 0, 0, 8, 8, rfTriangle, 255);
  EXPECT_EQ(big.GetPixelRGB(0, 0), IEColorToIERGB(TColor(0x336699)));
  EXPECT_EQ(big.GetPixelRGB(15, 15), IEColorToIERGB(TColor(0x336699)));
  // Drawn in full this would be 4 * 10^12 pixels, of which 16 x 16 land in the destination. The
  // work must follow the visible part.
  flat.StretchRectTo(&big, -1000000, -1000000, 2000000, 2000000, 0, 0, 8, 8, rfTriangle, 255);
  EXPECT_EQ(big.GetPixelRGB(8, 8), IEColorToIERGB(TColor(0x336699)));
  // Black again, so the colour found at (8, 8) has to come from the RenderToTIEBitmap call.
  canvas(big, 16, 16, clBlack);
  flat.RenderToTIEBitmap(&big, -1000000, -1000000, 2000000, 2000000, 0, 0, 8, 8, 255, rfTriangle);
  EXPECT_EQ(big.GetPixelRGB(8, 8), IEColorToIERGB(TColor(0x336699)));

  // Other formats write their colours too.
  TIEBitmap grey;
  grey.Location = ieMemory;
  grey.Allocate(1, 1, ie8g);
  grey.SetPixel8(0, 0, 99);
  grey.StretchRectTo(&dst, 0, 0, 1, 1, 0, 0, 1, 1, rfNone, 255);
  EXPECT_EQ(dst.GetPixelRGB(0, 0), IEMakeRGB(99, 99, 99));
}

TEST(Render, DrawDibStretchesDibRows) {
  // A 2 x 2 bottom-up 24-bit DIB: bottom row blue, red; top row green, white.
  struct {
    // The pixels must follow the header directly: the draw call gets no pointer to them, and a
    // 24-bit DIB has no colour table in between.
    BITMAPINFOHEADER header;
    uint8_t bits[16];
  } dib{};
  dib.header.biWidth = 2;
  dib.header.biHeight = 2;
  dib.header.biBitCount = 24;
  // Pixels are stored as blue, green, red. Two of them take 6 bytes, and rows are padded to a
  // multiple of 4, hence the two zeros at the end of each 8-byte row. The positive height means
  // that the first row is the bottom one.
  const uint8_t rows[16] = {255, 0, 0, 0, 0, 255, 0, 0, 0, 255, 0, 255, 255, 255, 0, 0};
  std::memcpy(dib.bits, rows, sizeof rows);
  TBitmap target(4, 4, pf24bit);
  HDRAWDIB h = IEDrawDibOpen();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(IEDrawDibRealize(h, target.Canvas(), false), 0u);
  // The null is the pixel pointer, and -1, -1 as source size stands for the whole picture. Doubled
  // to 4 x 4, each corner shows a different source pixel, so a flipped or cropped picture would
  // fail.
  EXPECT_TRUE(IEDrawDibDraw(h, target.Canvas(), 0, 0, 4, 4, &dib.header, nullptr, 0, 0, -1, -1, 0));
  EXPECT_EQ(target.GetPixelColor(0, 0), COLORREF(RGB(0, 255, 0)));
  EXPECT_EQ(target.GetPixelColor(3, 0), COLORREF(RGB(255, 255, 255)));
  EXPECT_EQ(target.GetPixelColor(0, 3), COLORREF(RGB(0, 0, 255)));
  EXPECT_EQ(target.GetPixelColor(3, 3), COLORREF(RGB(255, 0, 0)));
  // Without a header the draw reports false, and the handle stays usable: closing it afterwards
  // still succeeds.
  EXPECT_FALSE(IEDrawDibDraw(h, target.Canvas(), 0, 0, 4, 4, nullptr, nullptr, 0, 0, -1, -1, 0));
  EXPECT_TRUE(IEDrawDibClose(h));
}

}  // namespace
