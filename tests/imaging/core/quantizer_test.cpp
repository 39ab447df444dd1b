// Colour quantizers: the exact colour set, grey ramps, palette images, the
// choice of method, and what the variance split and NeuQuant make of real spreads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "imaging/core/neurquant.h"
#include "imaging/core/ravovirov.h"
#include "imaging/core/ravovirov/helpers.h"
#include "imaging/core/stdquant.h"
#include "imaging/io/varadivio.h"

namespace {

// A w x h image of smoothly varying colours (every pixel different enough
// that no exact set holds them).
void gradient(TIEBitmap& b, int w, int h) {
  b.Allocate(w, h, ie24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixelRGB(x, y, IEMakeRGB(uint8_t(x * 255 / (w - 1)), uint8_t(y * 255 / (h - 1)), uint8_t((x + y) % 256)));
}

int distance(TIERGB a, TIERGB b) { return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b); }

TEST(Quantizer, FewColoursAreKeptExactlyInOrderOfAppearance) {
  const TIERGB colours[] = {IEMakeRGB(9, 8, 7), IEMakeRGB(200, 0, 0), IEMakeRGB(0, 200, 0), IEMakeRGB(1, 2, 3),
                            IEMakeRGB(255, 255, 0)};
  TIEBitmap b(7, 3, ie24RGB);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 7; ++x) b.SetPixelRGB(x, y, colours[(x + y * 7) % 5]);
  std::vector<TIERGB> palette(16, IEMakeRGB(1, 1, 1));
  TIEQuantizer q(&b, palette, 16);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(palette[size_t(i)], colours[i]) << i;
    EXPECT_EQ(q.RGBIndex(colours[i]), i);
  }
  EXPECT_EQ(palette[5], IEMakeRGB(1, 1, 1));  // entries past the set are not touched
  EXPECT_EQ(q.RGBIndex(IEMakeRGB(5, 5, 5)), -1);

  // One colour at 256 is the exact set of one entry.
  TIEBitmap one(4, 4, ie24RGB);
  one.Fill(TColor(0x123456));
  std::vector<TIERGB> p1(256);
  TIEQuantizer q1(&one, p1, 256);
  EXPECT_EQ(p1[0], IEColorToIERGB(TColor(0x123456)));
  EXPECT_EQ(q1.RGBIndex(p1[0]), 0);
}

TEST(Quantizer, GreyImagesGetARamp) {
  TIEBitmap b(2, 1, ie24RGB);
  b.SetPixelRGB(0, 0, IEMakeRGB(200, 200, 200));
  b.SetPixelRGB(1, 0, IEMakeRGB(10, 10, 10));
  std::vector<TIERGB> palette(4);
  TIEQuantizer q(&b, palette, 4);
  EXPECT_TRUE(q.IsGray);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(palette[size_t(i)].r, i * 64);
  EXPECT_EQ(q.RGBIndex(IEMakeRGB(200, 200, 200)), 3);
  EXPECT_EQ(q.RGBIndex(IEMakeRGB(10, 10, 10)), 0);
}

TEST(Quantizer, PaletteImagesAnswerFromTheirOwnPalette) {
  // A grey palette in reverse order: a ramp would give the wrong entries.
  TIEBitmap b(2, 1, ie8p);
  for (int i = 0; i < 256; ++i) b.SetPaletteColor(i, IEMakeRGB(uint8_t(255 - i), uint8_t(255 - i), uint8_t(255 - i)));
  std::vector<TIERGB> palette(256);
  TIEQuantizer q(&b, palette, 256);
  EXPECT_EQ(palette[3], IEMakeRGB(252, 252, 252));
  EXPECT_EQ(q.RGBIndex(IEMakeRGB(10, 10, 10)), 245);

  // A colour the palette lacks gives the palette length.
  b.SetPaletteColor(0, IEMakeRGB(1, 2, 3));
  TIEQuantizer q2(&b, palette, 256);
  EXPECT_EQ(q2.RGBIndex(IEMakeRGB(1, 2, 3)), 0);
  EXPECT_EQ(q2.RGBIndex(IEMakeRGB(255, 255, 255)), 256);
}

TEST(Quantizer, MethodFollowsTheColourCount) {
  TIEBitmap b;
  gradient(b, 40, 30);
  const struct { int32_t method, colours, expected; } kCases[] = {
      {-1, 16, 1}, {-1, 127, 1}, {-1, 128, 0}, {-1, 256, 0}, {0, 16, 0}, {1, 256, 1}, {7, 16, 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.colours);
    IEQuantizerMethod = c.method;
    std::vector<TIERGB> palette(256);
    TIEQuantizer q(&b, palette, c.colours);
    EXPECT_EQ(q.Method, c.expected);
    // Whatever the method, every pixel lands on an entry of the palette asked for,
    // and near its own colour.
    for (int y = 0; y < 30; y += 7)
      for (int x = 0; x < 40; x += 5) {
        int i = q.RGBIndex(b.GetPixelRGB(x, y));
        ASSERT_GE(i, 0);
        ASSERT_LT(i, c.colours);
        EXPECT_LT(distance(palette[size_t(i)], b.GetPixelRGB(x, y)), c.colours >= 128 ? 60 : 150);
      }
  }
  IEQuantizerMethod = -1;
}

TEST(Quantizer, VarianceSplitFindsClusters) {
  // Two clusters: the split puts each pixel with its own.
  TIEBitmap b(20, 10, ie24RGB);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x)
      b.SetPixelRGB(x, y, x < 10 ? IEMakeRGB(uint8_t(200 + y), 16, 16) : IEMakeRGB(16, 16, uint8_t(200 + x)));
  std::vector<TIERGB> palette(2);
  TIEVarQuantState* st = IEVarQuantCreate(&b, palette, 2);
  ASSERT_NE(st, nullptr);
  int left = IEVarQuantIndex(st, b.GetPixelRGB(0, 0)), right = IEVarQuantIndex(st, b.GetPixelRGB(19, 9));
  EXPECT_NE(left, right);
  EXPECT_GT(palette[size_t(left)].r, 190);
  EXPECT_GT(palette[size_t(right)].b, 190);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) EXPECT_EQ(IEVarQuantIndex(st, b.GetPixelRGB(x, y)), x < 10 ? left : right);
  IEVarQuantFree(st);
  EXPECT_EQ(st, nullptr);
}

TEST(Quantizer, NeuQuantSamplingFactor) {
  const struct { int64_t pixels; int32_t quality, factor; } kCases[] = {
      {1000, -1, 1}, {1999, -1, 1}, {2000, 100, 1}, {2000, 0, 30}, {24000000, -1, 30}, {100000, -1, 11},
      {5000, 150, 1}, {5000, -50, 30}};
  for (const auto& c : kCases)
    EXPECT_EQ(ie::detail::neuQuantSampleFactor(c.pixels, c.quality), c.factor) << c.pixels << " q " << c.quality;
}

TEST(Quantizer, ColourCountsOutsideTheTablesAreHeld) {
  TIEBitmap b;
  gradient(b, 30, 20);
  for (int32_t n : {0, -5, 1, 300, 100000}) {
    SCOPED_TRACE(n);
    std::vector<TIERGB> palette(3);  // shorter than asked: never written past its end
    TIEQuantizer q(&b, palette, n);
    EXPECT_GE(q.NColors, 1);
    EXPECT_LE(q.NColors, 256);
    int i = q.RGBIndex(b.GetPixelRGB(3, 3));
    EXPECT_GE(i, 0);
    EXPECT_LT(i, q.NColors);
  }
}

}  // namespace
