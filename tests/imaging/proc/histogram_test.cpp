// Luminance histogram, black-and-white thresholds, histogram matching and
// channel reordering.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/formats/ieformats.h"
#include "imaging/proc/varadivproc.h"

namespace {

std::array<int32_t, 256> histogram(TIEBitmap& b) {
  std::array<int32_t, 256> h;
  IEHistogram256(&b, h);
  return h;
}

// A w x h grey image whose pixels take the values in turn.
TIEBitmap* greyImage(int w, int h, const std::vector<uint8_t>& v) {
  auto* b = new TIEBitmap(w, h, ie8g);
  for (int i = 0; i < w * h; ++i) b->SetPixel8(i % w, i / w, v[size_t(i) % v.size()]);
  return b;
}

bool bitSet(TIEBitmap& b, int x, int y) { return b.GetPixelAsRGB(x, y).r == 255; }

TEST(ProcHistogram, LevelsOfEveryPixelFormat) {
  TIEBitmap rgb(3, 1, ie24RGB);
  rgb.SetPixelRGB(0, 0, IEMakeRGB(255, 0, 0));
  rgb.SetPixelRGB(1, 0, IEMakeRGB(0, 255, 0));
  rgb.SetPixelRGB(2, 0, IEMakeRGB(0, 0, 255));
  auto h = histogram(rgb);
  EXPECT_EQ(h[53], 1);
  EXPECT_EQ(h[181], 1);
  EXPECT_EQ(h[20], 1);

  TIEBitmap bits(10, 1, ie1g);
  bits.Fill(0);
  bits.FillRect(0, 0, 2, 0, 1);
  h = histogram(bits);
  EXPECT_EQ(h[0], 7);
  EXPECT_EQ(h[1], 3);
  EXPECT_EQ(h[255], 0);

  TIEBitmap floats(3, 1, ie32f), words(2, 1, ie16g), wide(1, 1, ieRGB48), pal(1, 1, ie8p);
  floats.SetPixel32f(0, 0, -0.5f);
  floats.SetPixel32f(1, 0, 0.5f);
  floats.SetPixel32f(2, 0, 2.0f);
  h = histogram(floats);
  EXPECT_EQ(h[0], 1);
  EXPECT_EQ(h[127], 1);
  EXPECT_EQ(h[255], 1) << "values beyond 1 count at the top";
  words.SetPixel16(0, 0, 0x1234);
  words.SetPixel16(1, 0, 0xFFFF);
  h = histogram(words);
  EXPECT_EQ(h[0x12], 1);
  EXPECT_EQ(h[0xFF], 1);
  wide.SetPixelRGB48(0, 0, TIERGB48{0xFF00, 0, 0});
  EXPECT_EQ(histogram(wide)[53], 1);
  pal.SetPaletteColor(7, IEMakeRGB(0, 255, 0));
  pal.SetPixel8(0, 0, 7);
  EXPECT_EQ(histogram(pal)[181], 1);

  TIEBitmap empty;
  h = histogram(empty);
  for (int32_t c : h) EXPECT_EQ(c, 0);
}

TEST(ProcThreshold, FixedAndAverageLevels) {
  std::unique_ptr<TIEBitmap> ramp(greyImage(256, 1, [] {
    std::vector<uint8_t> v(256);
    for (int i = 0; i < 256; ++i) v[size_t(i)] = uint8_t(i);
    return v;
  }()));
  TIEBitmap bw;
  IEThresholdToBW(ramp.get(), &bw, 128, nullptr);
  ASSERT_EQ(bw.GetPixelFormat(), ie1g);
  for (int x = 0; x < 256; ++x) EXPECT_EQ(bitSet(bw, x, 0), x >= 128) << x;

  // Average colour (100, 100, 100): the threshold is 100.
  std::unique_ptr<TIEBitmap> three(greyImage(3, 1, {99, 100, 101}));
  TIEBitmap avg;
  IEThresholdToBW(three.get(), &avg, -1, nullptr);
  EXPECT_FALSE(bitSet(avg, 0, 0));
  EXPECT_TRUE(bitSet(avg, 1, 0));
  EXPECT_TRUE(bitSet(avg, 2, 0));

  // The average is taken per row first (div width), then over the rows (div height).
  // Rows {1, 2} and {0, 1} average 1 and 0, so the level is 0 (not the 1 of all four pixels).
  std::unique_ptr<TIEBitmap> rows(greyImage(2, 2, {1, 2, 0, 1}));
  TIEBitmap byRows;
  IEThresholdToBW(rows.get(), &byRows, -1, nullptr);
  EXPECT_TRUE(bitSet(byRows, 0, 1));
}

TEST(ProcThreshold, MaximumEntropyPicksTheBestSplit) {
  // Ten pixels at each of 40..49 and 200..209: every split between the two
  // groups scores the same, and the first of them is 50.
  std::vector<uint8_t> v;
  for (int i = 0; i < 10; ++i) {
    v.push_back(uint8_t(40 + i));
    v.push_back(uint8_t(200 + i));
  }
  std::unique_ptr<TIEBitmap> src(greyImage(20, 10, v));
  TIEBitmap bw;
  IEThresholdToBW(src.get(), &bw, -2, nullptr);
  for (int x = 0; x < 20; ++x) EXPECT_EQ(bitSet(bw, x, 3), v[size_t(x)] >= 50) << int(v[size_t(x)]);

  // A single level has no split at all: the level stays -2 and every pixel is set.
  std::unique_ptr<TIEBitmap> flat(greyImage(4, 4, {7}));
  IEThresholdToBW(flat.get(), &bw, -2, nullptr);
  EXPECT_TRUE(bitSet(bw, 2, 2));
}

TEST(ProcThreshold, OneBitSourcesAreCopiedAndProgressIsPerRow) {
  TIEBitmap bits(9, 2, ie1g), copy;
  bits.Fill(0);
  bits.FillRect(3, 1, 3, 1, 1);
  IEThresholdToBW(&bits, &copy, 200, nullptr);
  EXPECT_TRUE(bitSet(copy, 3, 1));
  EXPECT_FALSE(bitSet(copy, 4, 1));

  std::unique_ptr<TIEBitmap> src(greyImage(5, 4, {10, 250}));
  TIEBitmap bw;
  std::vector<int> reported;
  TIEProgressContext progress;
  progress.Progress = [&](TObject*, int per) { reported.push_back(per); };
  IEThresholdToBW(src.get(), &bw, 128, &progress);
  EXPECT_EQ(reported, (std::vector<int>{22, 44, 66, 88}));
  EXPECT_DOUBLE_EQ(progress.PerUnit, 100 / 4.5);
}

TEST(ProcHistogramMatch, MatchingAnImageToItselfKeepsIt) {
  TIEBitmap img(64, 32, ie24RGB);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) img.SetPixelRGB(x, y, IEMakeRGB(uint8_t(x * 4), uint8_t(y * 8), uint8_t((x * y) % 256)));
  TIEBitmap copy;
  copy.Assign(&img);
  IEMatchHistograms(&img, &copy);
  int worst = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) {
      TIERGB a = img.GetPixelRGB(x, y), b = copy.GetPixelRGB(x, y);
      worst = std::max({worst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
    }
  EXPECT_LE(worst, 4);
}

TEST(ProcHistogramMatch, ChannelMapping) {
  // Every pixel at 10; the reference puts everything at 77 (channel 2 is red).
  TIEBitmap img(4, 4, ie24RGB), wide(2, 2, ieRGB48);
  img.Fill(0x0A0A0A);
  wide.Fill(0);
  std::array<int32_t, 256> ref{};
  ref[77] = 5;
  IEMatchChannelHistogram(&img, 2, ref, 5);
  EXPECT_EQ(img.GetPixelRGB(1, 1), IEMakeRGB(77, 10, 10));
  IEMatchChannelHistogram(&wide, 0, ref, 5);  // blue is the third word
  EXPECT_EQ(wide.GetPixelRGB48(1, 1), (TIERGB48{0, 0, 77 * 257}));
  // A reference of no pixels gives no mapping.
  IEMatchChannelHistogram(&img, 0, ref, 0);
  IEMatchChannelHistogram(&img, 0, ref, -3);
  EXPECT_EQ(img.GetPixelRGB(1, 1), IEMakeRGB(77, 10, 10));
}

TEST(ProcHistogramMatch, LargeImagesEqualiseWithoutOverflow) {
  // 3000 x 2900 pixels: cumulative counts times 255 pass 2^31.
  TIEBitmap img(3000, 2900, ie24RGB);
  img.Fill(0x0A0A0A);
  img.SetPixelRGB(0, 0, IEMakeRGB(0, 0, 0));
  std::array<int32_t, 256> ref{};
  ref[10] = 1;
  ref[200] = 1;
  IEMatchChannelHistogram(&img, 1, ref, 2);
  EXPECT_EQ(img.GetPixelRGB(5, 5).g, 200);  // the top of the curve
  EXPECT_EQ(img.GetPixelRGB(0, 0).g, 0);  // equalised to 0, where the reference curve starts
}

TEST(ProcReorderChannels, OrdersAndFormats) {
  const struct {
    const char* order;
    TIERGB out;
  } kCases[] = {
      {"BGR", IEMakeRGB(1, 2, 3)}, {"RGB", IEMakeRGB(3, 2, 1)}, {"0gb", IEMakeRGB(3, 2, 0)},
      {"000", IEMakeRGB(0, 0, 0)}, {"RG", IEMakeRGB(1, 2, 3)},  {"RGBA", IEMakeRGB(1, 2, 3)},
      {"RGX", IEMakeRGB(1, 2, 3)}, {"", IEMakeRGB(1, 2, 3)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.order);
    TIEBitmap img(2, 2, ie24RGB), wide(1, 1, ieRGB48);
    img.Fill(0);
    img.SetPixelRGB(1, 1, IEMakeRGB(1, 2, 3));
    wide.SetPixelRGB48(0, 0, TIERGB48{1000, 2000, 3000});
    IEReorderChannels(&img, c.order, nullptr, nullptr);
    IEReorderChannels(&wide, c.order, nullptr, nullptr);
    EXPECT_EQ(img.GetPixelRGB(1, 1), c.out);
    EXPECT_EQ(wide.GetPixelRGB48(0, 0),
              (TIERGB48{uint16_t(c.out.r * 1000), uint16_t(c.out.g * 1000), uint16_t(c.out.b * 1000)}));
  }
  TIEBitmap grey(2, 1, ie8g);
  grey.Fill(9);
  std::vector<int> reported;
  IEReorderChannels(&grey, "RGB", [&](TObject*, int p) { reported.push_back(p); }, nullptr);
  EXPECT_EQ(grey.GetPixel8(1, 0), 9);
  EXPECT_TRUE(reported.empty());
  TIEBitmap rows(1, 4, ie24RGB);
  IEReorderChannels(&rows, "RGB", [&](TObject*, int p) { reported.push_back(p); }, nullptr);
  EXPECT_EQ(reported, (std::vector<int>{0, 25, 50, 75}));
}

}  // namespace
