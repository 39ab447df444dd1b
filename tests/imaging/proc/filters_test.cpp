// Gaussian kernels and blur, 3 x 3 filters and soft shadows.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "imaging/core/ravovirov/helpers.h"
#include "imaging/proc/varadivproc.h"
#include "imaging/proc/varadivproc/internal.h"
#include "tests/imaging/proc/oracle.h"

namespace {

// Deterministic detail: a ramp, soft bands and noise of a photograph's
// grain. ImageMagick averages its Gaussian over thirds of a pixel, which
// differs from the point-sampled kernel by a few levels only at hard edges.
void pattern(TIEBitmap& b) {
  uint32_t seed = 12345;
  for (int y = 0; y < b.GetHeight(); ++y)
    for (int x = 0; x < b.GetWidth(); ++x) {
      seed = seed * 1103515245 + 12345;
      int v = 60 + x + int(30 * std::sin(y * 0.3)) + int((seed >> 16) % 15);
      b.SetPixel8(x, y, uint8_t(std::clamp(v, 0, 255)));
    }
}

TEST(ProcGaussian, KernelWeightsAndRadius) {
  const struct {
    double radius;
    int sum, effective, centre, neighbour;
  } kCases[] = {
      {1, 65535, 4, 26145, 15858},
      {2, -1, 9, 13073, -1},
      {3, -1, 13, -1, -1},
      {40, 65536, 100, -1, -1},
      {0, 65536, 1, 65536, 0},   // no spread: the identity
      {-3, 65536, 1, 65536, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.radius);
    TIEGaussianKernel k;
    IEMakeGaussianKernel(k, c.radius);
    if (c.sum >= 0) {
      EXPECT_EQ(std::accumulate(std::begin(k.Weights), std::end(k.Weights), 0), c.sum);
    }
    EXPECT_EQ(k.Radius, c.effective);
    if (c.centre >= 0) {
      EXPECT_EQ(k.Weights[100], c.centre);
    }
    if (c.neighbour >= 0) {
      EXPECT_EQ(k.Weights[99], c.neighbour);
      EXPECT_EQ(k.Weights[101], c.neighbour);
    }
  }
}

TEST(ProcGaussian, BlurLineRepeatsItsEnds) {
  TIEGaussianKernel k;
  IEMakeGaussianKernel(k, 1);
  const uint8_t flat[5] = {90, 90, 90, 90, 90}, step[4] = {0, 0, 255, 255};
  uint8_t out[5];
  IEBlurLine(k, flat, out, 5);
  for (uint8_t v : out) EXPECT_EQ(v, 90);
  IEBlurLine(k, step, out, 4);
  EXPECT_NEAR(out[0] + out[3], 255, 1) << "a symmetric step blurs symmetrically";
  EXPECT_LT(out[0], out[1]);
  EXPECT_GT(out[0], 0);
}

TEST(ProcGaussian, BlurKeepsConstantPlanesAndStaysInItsRectangle) {
  TIEBitmap plane(40, 30, ie8g);
  plane.Fill(77);
  plane.SetPixel8(0, 0, 0);  // outside the rectangle
  IEGaussianBlurGray(&plane, 5, 5, 100, 100, 3);  // clamped to the bitmap
  for (int y = 5; y < 30; ++y)
    for (int x = 5; x < 40; ++x) ASSERT_EQ(plane.GetPixel8(x, y), 77) << x << "," << y;
  EXPECT_EQ(plane.GetPixel8(0, 0), 0);
  TIEBitmap rgb(4, 4, ie24RGB);
  rgb.Fill(0);
  rgb.SetPixelRGB(2, 2, IEMakeRGB(255, 255, 255));
  IEGaussianBlurGray(&rgb, 0, 0, 3, 3, 2);  // only 8-bit planes
  EXPECT_EQ(rgb.GetPixelRGB(1, 2).r, 0);
}

TEST(ProcGaussian, BlurMatchesImageMagick) {
  if (!vep::test::haveImageMagick()) GTEST_SKIP() << "no /usr/bin/convert";
  TIEBitmap src(97, 61, ie8g);
  pattern(src);
  for (double radius : {1.0, 2.0, 10.0}) {
    SCOPED_TRACE(radius);
    TIEBitmap ours, theirs;
    ours.Assign(&src);
    IEGaussianBlurGray(&ours, 0, 0, 96, 60, radius);
    ASSERT_TRUE(vep::test::convertWith(src, "-blur 0x" + std::to_string(int(radius)), theirs));
    EXPECT_LE(vep::test::peakAbsoluteError(ours, theirs), 1);
  }
}

TEST(ProcGaussian, VectorAndBaselineBlursAgree) {
  // Odd widths leave a tail after the last group of sixteen pixels.
  for (double radius : {0.5, 1.0, 3.0, 25.0}) {
    SCOPED_TRACE(radius);
    TIEBitmap fast(53, 29, ie8g), plain;
    pattern(fast);
    plain.Assign(&fast);
    IEGaussianBlurGray(&fast, 3, 2, 49, 27, radius);
    {
      ie::detail::BaselineOnlyScope baseline;
      IEGaussianBlurGray(&plain, 3, 2, 49, 27, radius);
    }
    EXPECT_EQ(vep::test::peakAbsoluteError(fast, plain), 0);
  }
}

TEST(ProcFilter3x3, PresetsOnPlanes) {
  ASSERT_NE(IEFilterPresets, nullptr);
  ASSERT_EQ((*IEFilterPresetNames)[2], "Edges");
  TIEBitmap plane(8, 6, ie8g);
  plane.Fill(120);
  plane.SetPixel8(7, 5, 3);
  // X1 and Y1 below 0 are clamped like X2 and Y2.
  IEApplyFilter3x3Gray(&plane, (*IEFilterPresets)[2], -4, -9, 6, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(plane.GetPixel8(x, y), 0) << x << "," << y;
  EXPECT_EQ(plane.GetPixel8(6, 0), 120) << "the right bound is exclusive";
  EXPECT_EQ(plane.GetPixel8(0, 4), 120) << "the bottom bound is exclusive";

  TIEBitmap dot(3, 3, ie8g);
  dot.Fill(0);
  dot.SetPixel8(1, 1, 90);
  IEApplyFilter3x3Gray(&dot, (*IEFilterPresets)[1], 0, 0, 3, 3);  // Blur: sum / 9
  EXPECT_EQ(dot.GetPixel8(0, 0), 10);
  IEApplyFilter3x3Gray(&dot, TIEFilter3x3{{{0, 0, 0}, {0, -3, 0}, {0, 0, 0}}, 0}, 0, 0, 3, 3);
  EXPECT_EQ(dot.GetPixel8(0, 0), 30) << "the absolute sum, divisor 0 taken as 1";
  EXPECT_EQ(dot.GetPixel8(1, 1), 30);
}

TEST(ProcSoftShadow, MarginAndCompositing) {
  // A 24-bit image, transparent except an opaque 4 x 4 square at (10, 10).
  TIEBitmap img(40, 40, ie24RGB);
  img.Fill(0xFFFFFF);
  TIEBitmap* alpha = img.GetAlphaChannel();
  alpha->Fill(0);
  for (int y = 10; y < 14; ++y)
    for (int x = 10; x < 14; ++x) {
      alpha->SetPixel8(x, y, 255);
      img.SetPixelRGB(x, y, IEMakeRGB(9, 99, 199));
    }
  EXPECT_EQ(IEAddSoftShadow(&img, 5, 3, 0, 10, 10, 13, 13, 0x102030, 100), 20);
  EXPECT_FALSE(alpha->Full);
  EXPECT_EQ(img.GetPixelRGB(11, 11), IEMakeRGB(9, 99, 199)) << "opaque pixels keep their colour";
  EXPECT_EQ(alpha->GetPixel8(11, 11), 255);
  // (16, 15) lies under the moved shadow and was transparent: shadow colour, alpha kept at Intensity 100.
  EXPECT_EQ(img.GetPixelRGB(16, 15), IEMakeRGB(0x10, 0x20, 0x30));
  EXPECT_EQ(alpha->GetPixel8(16, 15), 255);
  EXPECT_EQ(alpha->GetPixel8(2, 2), 0) << "far from the shadow nothing changes";
  EXPECT_EQ(img.GetPixelRGB(2, 2), IEMakeRGB(255, 255, 255));

  // Intensity 0 divides the shadow's alpha by 3; Gaussian radius: margin 2 x 5 + 5 x 1.
  TIEBitmap faint(40, 40, ie24RGB);
  faint.Fill(0);
  faint.GetAlphaChannel()->Fill(0);
  faint.GetAlphaChannel()->FillRect(10, 10, 13, 13, 255);
  TIEBitmap blurred;
  blurred.Assign(faint.GetAlphaChannel());
  IEGaussianBlurGray(&blurred, 3, 3, 20, 20, 1);
  EXPECT_EQ(IEAddSoftShadow(&faint, 5, 3, 1, 10, 10, 13, 13, 0x102030, 0), 15);
  EXPECT_EQ(faint.GetAlphaChannel()->GetPixel8(16, 14), blurred.GetPixel8(11, 11) / 3);
  EXPECT_EQ(faint.GetPixelRGB(16, 14), IEMakeRGB(0x10, 0x20, 0x30));
}

}  // namespace
