// Colour scaling, demosaicing and conversion on small hand-made images.
#include <gtest/gtest.h>

#include <cmath>

#include "imaging/formats/ieraw/internal.h"

namespace {

std::unique_ptr<TIERawContext> image(int w, int h, uint32_t pattern, int colors) {
  auto c = std::make_unique<TIERawContext>();
  c->Width = c->ShrunkWidth = w;
  c->Height = c->ShrunkHeight = h;
  c->FilterPattern = pattern;
  c->Colors = colors;
  c->Image.assign(size_t(w) * size_t(h), {0, 0, 0, 0});
  return c;
}

TEST(RawColour, MagnitudeOfSaturatedWhiteIs14188) {
  auto c = image(1, 1, 0, 3);
  c->Image[0] = {16384, 16384, 16384, 0};
  IERawConvertToRGB(*c);
  EXPECT_EQ(c->Image[0][3], 14188);
  EXPECT_EQ(c->Histogram[14188 >> 3], 1);
}

TEST(RawColour, MonochromeCamerasGiveGreyFromTheFirstSample) {
  auto c = image(2, 1, 0, 1);
  c->Image[0] = {1000, 7, 9, 0};
  c->Image[1] = {20000, 0, 0, 0};
  IERawConvertToRGB(*c);
  EXPECT_EQ(c->Image[0][0], 1000);
  EXPECT_EQ(c->Image[0][1], 1000);
  EXPECT_EQ(c->Image[0][2], 1000);
  EXPECT_EQ(c->Image[1][1], 16384);  // clipped to the white level
}

TEST(RawColour, CameraMultipliersServeWhenTheWhiteTableIsEmpty) {
  auto c = image(2, 2, 0x94949494, 3);
  c->UseCameraWB = 1;
  c->CameraRed = 2.0f;
  c->CameraBlue = 1.5f;
  for (auto& px : c->Image) px = {1000, 1000, 1000, 0};
  IERawScaleColors(*c);
  EXPECT_FLOAT_EQ(c->PreMul[0], 2.0f);
  EXPECT_FLOAT_EQ(c->PreMul[1], 1.0f);
  EXPECT_FLOAT_EQ(c->PreMul[2], 1.5f);
  EXPECT_EQ(c->Image[0][0], 2000);
  EXPECT_EQ(c->Image[0][2], 1500);
}

TEST(RawColour, MultipliersFromTheFileClipTheSamplesInsteadOfOverflowing) {
  // A file's white balance words can make any multiplier: the scaled samples stay within 0..white.
  auto c = image(1, 1, 0x94949494, 3);
  c->UseCameraWB = 1;
  c->CameraRed = 1e30f;
  c->CameraBlue = -7.5f;
  c->Image[0] = {1000, 1000, 1000, 0};
  IERawScaleColors(*c);
  EXPECT_EQ(c->Image[0][0], 16384);
  EXPECT_EQ(c->Image[0][1], 1000);
  EXPECT_EQ(c->Image[0][2], 0);
}

TEST(RawColour, AutomaticBalanceGivesAColourWithoutSamplesAMultiplierOfOne) {
  auto c = image(2, 1, 0, 3);
  c->UseAutoWB = 1;
  c->Image[0] = {1000, 2000, 0, 0};
  c->Image[1] = {1000, 2000, 0, 0};
  IERawScaleColors(*c);
  EXPECT_FLOAT_EQ(c->PreMul[0], 2.0f);
  EXPECT_FLOAT_EQ(c->PreMul[1], 1.0f);
  EXPECT_FLOAT_EQ(c->PreMul[2], 1.0f);
  EXPECT_TRUE(std::isfinite(c->PreMul[2]));
}

TEST(RawColour, BilinearDemosaicingKeepsAFlatFieldFlat) {
  for (uint32_t pattern : {0x94949494u, 0x61616161u, 0x16161616u, 0x49494949u}) {
    SCOPED_TRACE(pattern);
    auto c = image(6, 6, pattern, 3);
    const uint16_t level[3] = {300, 500, 700};
    for (int r = 0; r < 6; ++r)
      for (int col = 0; col < 6; ++col) {
        const int colour = IERawFilterColor(*c, r, col);
        c->Image[size_t(r) * 6 + size_t(col)][size_t(colour)] = level[colour];
      }
    IERawInterpolate(*c);
    for (int r = 1; r < 5; ++r)
      for (int col = 1; col < 5; ++col)
        for (int ch = 0; ch < 3; ++ch) ASSERT_EQ(c->Image[size_t(r) * 6 + size_t(col)][size_t(ch)], level[ch]);
  }
}

TEST(RawColour, FourColourMatrixRowsSumToOne) {
  TIERawContext c;
  IERawCMYGMatrix(c);
  EXPECT_EQ(c.UseColorMatrix, 1);
  for (const auto& row : c.ColorMatrix) EXPECT_NEAR(row[0] + row[1] + row[2] + row[3], 1.0, 1e-5);
}

}  // namespace
