// The fast resampling paths: fixed-point linear and box means, area-weighted
// bilinear and bicubic, projection to one bit, and 1-bit reduction to grey.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "imaging/proc/varadivproc.h"
#include "tests/imaging/proc/oracle.h"

namespace {

// Checks each resampling path against results that can be worked out by hand or against
// ImageMagick. line and values turn a list of numbers into a one-row image and back, smooth draws
// a gentle colour picture for the ImageMagick comparisons, and page draws a 1-bit image from a
// rule. A destination bitmap is created at the wanted size beforehand, and that size sets the
// scale; its pixel format may be replaced, as the projection filters do. The comparisons with
// ImageMagick are skipped when the program is not installed.
std::unique_ptr<TIEBitmap> line(TIEPixelFormat pf, std::vector<uint8_t> values) {
  auto b = std::make_unique<TIEBitmap>(int(values.size()), 1, pf);
  for (size_t x = 0; x < values.size(); ++x) {
    uint8_t v = values[x];
    if (pf == ie8g)
      b->SetPixel8(int(x), 0, v);
    else
      b->SetPixelRGB(int(x), 0, IEMakeRGB(v, v, v));
  }
  return b;
}

std::vector<int> values(TIEBitmap& b) {
  std::vector<int> v;
  // Only row 0 and the red channel are read, which is enough because line makes every pixel grey.
  for (int x = 0; x < b.GetWidth(); ++x) v.push_back(b.GetPixelAsRGB(x, 0).r);
  return v;
}

// Smooth colours with some detail, the kind of picture the oracle comparisons need.
std::unique_ptr<TIEBitmap> smooth(int w, int h) {
  auto b = std::make_unique<TIEBitmap>(w, h, ie24RGB);
  // Red stays within 7 to 247 and blue within 27 to 227, so the conversion to a byte never wraps
  // and no sharp jump appears.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      b->SetPixelRGB(x, y, IEMakeRGB(uint8_t(127 + 120 * std::sin(x * 0.05 + y * 0.02)), uint8_t(x * 255 / w),
                                     uint8_t(127 + 100 * std::cos(y * 0.07))));
  return b;
}

// A 1-bit image, white except the pixels that black() says.
template <class F>
std::unique_ptr<TIEBitmap> page(int w, int h, F black) {
  auto b = std::make_unique<TIEBitmap>(w, h, ie1g);
  b->Fill(1);
  for (int y = 0; y < h; ++y) {
    auto* r = static_cast<uint8_t*>(b->GetScanline(y));
    // A set bit is white in this format, hence the inverted value.
    for (int x = 0; x < w; ++x) IESetBit(r, x, black(x, y) ? 0 : 1);
  }
  return b;
}

TEST(ProcFastResample, FastLinearMeansWhenShrinkingAndInterpolatesWhenEnlarging) {
  // Shrinking averages blocks that share their edge pixel. In the first case (0 + 100 + 200) / 3 =
  // 100, then pixel 2 alone gives 200, and the 255 is never used. In the third, 10, 20, 30 give
  // 20; 30, 40, 50 give 40; and 50 stands alone. Enlarging 0, 255 to four pixels samples at 0,
  // 0.5, 1 and 1.5, where 127.5 is cut to 127.
  const struct {
    std::vector<uint8_t> in;
    int width;
    std::vector<int> out;
  } kCases[] = {
      {{0, 100, 200, 255}, 2, {100, 200}},    // pixels 0..2 (the last shared), then pixel 2 alone
      {{0, 255}, 4, {0, 127, 255, 255}},      // 17-bit fractions, the right edge repeats
      {{10, 20, 30, 40, 50, 60}, 3, {20, 40, 50}},
  };
  for (TIEPixelFormat pf : {ie24RGB, ie8g})
    for (const auto& c : kCases) {
      SCOPED_TRACE(testing::Message() << int(pf) << " " << c.in.size() << "->" << c.width);
      auto src = line(pf, c.in);
      TIEBitmap dst(c.width, 1, pf);
      IEResampleBitmap(src.get(), &dst, rfFastLinear, nullptr, nullptr);
      EXPECT_EQ(values(dst), c.out);
    }
}

TEST(ProcFastResample, FastLinearHalvesAsDescribedAndReportsEveryRow) {
  // 200 -> 100: pixel i < 99 averages 2i..2i+2, pixel 99 takes pixel 198 alone.
  std::vector<uint8_t> ramp(200);
  // Each value equals its index, so a result names the centre of the block it came from: pixel 50
  // averages 100, 101 and 102 to 101. The largest value, 199, fits in a byte.
  for (int i = 0; i < 200; ++i) ramp[size_t(i)] = uint8_t(i);
  auto src = line(ie24RGB, ramp);
  TIEBitmap dst(100, 1, ie24RGB);
  std::vector<int> reported;
  IEResampleFastLinear24(src.get(), &dst, nullptr, [&](TObject*, int per) { reported.push_back(per); });
  EXPECT_EQ(dst.GetPixelRGB(0, 0).r, 1);
  EXPECT_EQ(dst.GetPixelRGB(50, 0).r, 101);
  EXPECT_EQ(dst.GetPixelRGB(99, 0).r, 198);
  EXPECT_EQ(reported, (std::vector<int>{0, 40})) << "one source row, then one destination row";
}

TEST(ProcFastResample, FastLinearIsCloseToImageMagicksTriangle) {
  if (!vep::test::haveImageMagick()) GTEST_SKIP() << "no /usr/bin/convert";
  auto src = smooth(240, 160);
  for (auto [w, h] : {std::pair{120, 80}, std::pair{480, 320}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    TIEBitmap ours(w, h, ie24RGB), theirs;
    IEResampleBitmap(src.get(), &ours, rfFastLinear, nullptr, nullptr);
    // The exclamation mark makes ImageMagick use the exact size instead of keeping the aspect
    // ratio.
    ASSERT_TRUE(vep::test::convertWith(*src, "-filter Triangle -resize " + std::to_string(w) + "x" +
                                                  std::to_string(h) + "!",
                                       theirs));
    // The two methods weigh neighbours differently, so closeness is asked for, not equality.
    EXPECT_GE(vep::test::psnr(ours, theirs), 35.0);
  }
}

TEST(ProcFastResample, AreaWeightedShrinkEqualsImageMagicksScale) {
  if (!vep::test::haveImageMagick()) GTEST_SKIP() << "no /usr/bin/convert";
  auto src = smooth(240, 160);
  // Both filters are held to the same reference: when shrinking they take area means, and the
  // choice of kernel no longer matters. At 37 x 23 source pixels are split between destination
  // pixels, which tests the fractional weights; 60 x 40 divides evenly.
  for (bool bicubic : {false, true})
    for (auto [w, h] : {std::pair{60, 40}, std::pair{37, 23}}) {
      SCOPED_TRACE(testing::Message() << (bicubic ? "bicubic " : "bilinear ") << w << "x" << h);
      TIEBitmap ours(w, h, ie24RGB), theirs;
      IEResampleBitmap(src.get(), &ours, bicubic ? rfBicubic : rfBilinear, nullptr, nullptr);
      ASSERT_TRUE(vep::test::convertWith(*src, "-scale " + std::to_string(w) + "x" + std::to_string(h) + "!", theirs));
      EXPECT_LE(vep::test::peakAbsoluteError(ours, theirs), 1);
    }
}

TEST(ProcFastResample, AreaWeightedInterpolationStaysInRange) {
  // A checkerboard of the extremes overshoots with cubic weights unless clamped.
  TIEBitmap src(6, 6, ie24RGB);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) src.SetPixelRGB(x, y, ((x + y) & 1) ? IEMakeRGB(255, 255, 0) : IEMakeRGB(0, 0, 255));
  for (TResampleFilter f : {rfBilinear, rfBicubic})
    for (auto [w, h] : {std::pair{17, 19}, std::pair{17, 4}, std::pair{4, 19}}) {
      SCOPED_TRACE(testing::Message() << int(f) << " " << w << "x" << h);
      TIEBitmap dst(w, h, ie24RGB);
      IEResampleBitmap(&src, &dst, f, nullptr, nullptr);
      int lo = 255, hi = 0;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          TIERGB c = dst.GetPixelRGB(x, y);
          lo = std::min({lo, int(c.r), int(c.b)});
          hi = std::max({hi, int(c.r), int(c.b)});
          // Red and green are equal in the source and must stay so. Red and blue add up to 255 in
          // each source pixel, so weights that sum to 1 keep that total, give or take one for
          // rounding.
          EXPECT_EQ(c.r, c.g) << x << "," << y;
          EXPECT_NEAR(c.r + c.b, 255, 1) << "red and blue interpolate as mirror images at " << x << "," << y;
        }
      if (w > 6 && h > 6) {  // enlarged both ways, the cubic overshoot is clamped at the extremes
        EXPECT_EQ(lo, 0);
        EXPECT_EQ(hi, 255);
      }
    }
}

TEST(ProcFastResample, AreaWeightedSixteenBitMeans) {
  TIEBitmap grey(2, 2, ie16g), rgb(2, 2, ieRGB48);
  const uint16_t v[4] = {0, 1000, 60000, 65535};
  for (int i = 0; i < 4; ++i) {
    grey.SetPixel16(i % 2, i / 2, v[i]);
    rgb.SetPixelRGB48(i % 2, i / 2, TIERGB48{v[i], uint16_t(65535 - v[i]), 7});
  }
  TIEBitmap g1(1, 1, ie16g), c1(1, 1, ieRGB48);
  IEResampleBitmap(&grey, &g1, rfBilinear, nullptr, nullptr);
  IEResampleBitmap(&rgb, &c1, rfBicubic, nullptr, nullptr);
  // The mean is rounded to nearest, not cut off.
  EXPECT_EQ(g1.GetPixel16(0, 0), 31634);  // (0 + 1000 + 60000 + 65535) / 4 = 31633.75
  // Green holds 65535 minus red, so its mean is 33901.25 and rounds down, while the constant 7
  // must come through unchanged. Reducing to one pixel makes bicubic a plain mean too.
  EXPECT_EQ(c1.GetPixelRGB48(0, 0), (TIERGB48{31634, 33901, 7}));
}

TEST(ProcFastResample, ProjectionKeepsThinLines) {
  // A one-pixel black line survives an eight-fold shrink that a kernel would grey away.
  auto vertical = page(64, 64, [](int x, int) { return x == 37; });
  auto horizontal = page(64, 64, [](int, int y) { return y == 50; });
  TIEBitmap v(8, 8, ie24RGB), h(8, 8, ie24RGB);
  IEResampleBitmap(vertical.get(), &v, rfProjectBW, nullptr, nullptr);
  IEResampleBitmap(horizontal.get(), &h, rfProjectBW, nullptr, nullptr);
  // The destinations were created as 24-bit; the projection turns them into 1-bit images.
  ASSERT_EQ(v.GetPixelFormat(), ie1g);
  for (int i = 0; i < 8; ++i) {
    // Column 37 lies in the block of columns 32..40, destination column 5.
    for (int k = 0; k < 8; ++k) EXPECT_EQ(v.GetPixelAsRGB(k, i).r, k == 5 ? 0 : 255) << k << "," << i;
    // Row 50 lies in the block of rows 48..56, which is destination row 7, not 50 / 8 = 6.
    for (int k = 0; k < 8; ++k) EXPECT_EQ(h.GetPixelAsRGB(i, k).r, k == 7 ? 0 : 255) << i << "," << k;
  }
  // Keeping white instead: a single white pixel on black shows.
  auto dark = page(64, 64, [](int x, int y) { return !(x == 10 && y == 10); });
  TIEBitmap d(8, 8, ie1g);
  IEResampleBitmap(dark.get(), &d, rfProjectWB, nullptr, nullptr);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(d.GetPixelAsRGB(x, y).r, (x == 2 && y == 2) ? 255 : 0) << x << "," << y;
}

TEST(ProcFastResample, ProjectionOf24BitPixelsIgnoresMiddleGrey) {
  TIEBitmap src(4, 4, ie24RGB);
  src.Fill(0x808080);  // 128 in every channel: neither dark nor light
  src.SetPixelRGB(3, 3, IEMakeRGB(10, 10, 200));  // one channel light: not black
  TIEBitmap bw(2, 2, ie24RGB), wb(2, 2, ie24RGB);
  IEResampleBitmap(&src, &bw, rfProjectBW, nullptr, nullptr);
  IEResampleBitmap(&src, &wb, rfProjectWB, nullptr, nullptr);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) {
      // Black needs a pixel dark in all channels and white needs one light in all channels.
      // Neither the grey nor (10, 10, 200) is either, so each projection keeps its own background:
      // white for one, black for the other.
      EXPECT_EQ(bw.GetPixelAsRGB(x, y).r, 255);
      EXPECT_EQ(wb.GetPixelAsRGB(x, y).r, 0);
    }
}

TEST(ProcFastResample, OneBitSourcesBecomeGrey) {
  auto stripes = page(8, 8, [](int x, int) { return x % 2 == 0; });
  TIEBitmap half(4, 4, ie24RGB), twice(16, 16, ie24RGB);
  IEResampleBitmap(stripes.get(), &half, rfFastLinear, nullptr, nullptr);
  IEResampleBitmap(stripes.get(), &twice, rfBilinear, nullptr, nullptr);
  // Halving goes through the shrink to grey: blocks of columns 2c-1..2c+1.
  EXPECT_EQ(half.GetPixelRGB(0, 0), IEMakeRGB(127, 127, 127));  // columns 0..1
  // Columns 1 to 3 are white, black, white, so two thirds are white and 255 * 6 / 9 = 170. At the
  // left edge the block is cut to columns 0 and 1, half white, and 127.5 is cut to 127.
  EXPECT_EQ(half.GetPixelRGB(1, 1), IEMakeRGB(170, 170, 170));  // columns 1..3, rows 1..3: 6 of 9 white
  EXPECT_EQ(twice.GetPixelRGB(0, 0).r, 0);
  // Enlarging twofold puts this pixel halfway between black column 0 and white column 1.
  EXPECT_EQ(twice.GetPixelRGB(1, 0).r, 127);
  EXPECT_EQ(twice.GetPixelRGB(2, 0).r, 255);
}

TEST(ProcFastResample, ShrinkOneBitToGray) {
  auto white = page(10, 10, [](int, int) { return false; });
  auto black = page(10, 10, [](int, int) { return true; });
  TIEBitmap out(3, 3, ie24RGB);
  // The rectangle's corners are inclusive, so 0 to 9 covers all ten columns, which do not divide
  // evenly by three.
  IEShrink1BitToGray(white.get(), 0, 0, 9, 9, &out);
  EXPECT_EQ(out.GetPixelRGB(1, 1), IEMakeRGB(255, 255, 255));
  IEShrink1BitToGray(black.get(), 0, 0, 9, 9, &out);
  EXPECT_EQ(out.GetPixelRGB(2, 2), IEMakeRGB(0, 0, 0));
  // A rectangle beyond the bitmap leaves blocks of no pixels: 0, not a division by zero.
  out.Fill(0xFFFFFF);
  IEShrink1BitToGray(white.get(), 50, 50, 59, 59, &out);
  // The output was filled with white just before, so black proves that the call wrote these
  // pixels.
  EXPECT_EQ(out.GetPixelRGB(1, 1), IEMakeRGB(0, 0, 0));
}

TEST(ProcFastResample, ExtremeShapesRunClean) {
  const struct { int sw, sh, dw, dh; } kShapes[] = {
      {1, 100000, 1, 777}, {100000, 1, 333, 1}, {1, 1, 7, 3}, {3, 1, 100000, 1}, {1, 3, 1, 100000}};
  for (TResampleFilter f : {rfFastLinear, rfBilinear, rfBicubic, rfProjectBW, rfProjectWB})
    for (TIEPixelFormat pf : {ie24RGB, ie8g, ie1g})
      for (const auto& s : kShapes) {
        SCOPED_TRACE(testing::Message() << int(f) << " " << int(pf) << " " << s.sw << "x" << s.sh);
        TIEBitmap src(s.sw, s.sh, pf), dst(s.dw, s.dh, pf == ie8g ? ie8g : ie24RGB);
        // Red is the low byte of a 24-bit fill value, so 200 sets red alone, and red is the only
        // channel compared below. For 1-bit images 1 is white.
        src.Fill(pf == ie1g ? 1 : 200);
        IEResampleBitmap(&src, &dst, f, nullptr, nullptr);
        if (s.sw == 1 && s.sh == 1) continue;  // a single pixel is left to the caller
        if (f == rfProjectBW || f == rfProjectWB) {
          // The new format is checked only for 24-bit and 1-bit sources; for 8-bit grey the
          // projection filters just have to run.
          if (pf != ie8g) {
            EXPECT_EQ(dst.GetPixelFormat(), ie1g);
          }
        } else {
          // A constant image must keep its value whatever the weights, and the last pixel is where
          // a bound that is off by one would show first.
          EXPECT_EQ(dst.GetPixelAsRGB(dst.GetWidth() - 1, dst.GetHeight() - 1).r, pf == ie1g ? 255 : 200);
        }
      }
}

}  // namespace
