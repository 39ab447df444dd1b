// Colour scaling, demosaicing and conversion on small hand-made images.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "imaging/formats/ieraw.h"
#include "imaging/formats/ieraw/internal.h"
#include "tests/imaging/formats/ieraw/raw_fixtures.h"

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

// The four-colour matrix undoes the filters' responses: what a pure red, green or blue gives the four
// filters comes out as that primary alone, with nothing of the other two (not even below zero, where
// the conversion's clipping would hide it).
TEST(RawColour, FourColourMatrixTurnsPurePrimariesIntoCleanOnes) {
  // The responses of the four filters to red, green and blue, as the camera tables give them.
  constexpr double kResponse[4][3] = {{0.11, 0.86, 0.08}, {0.50, 0.29, 0.51}, {0.11, 0.92, 0.75}, {0.81, 0.98, 0.08}};
  TIERawContext c;
  IERawCMYGMatrix(c);
  for (int primary = 0; primary < 3; ++primary) {
    SCOPED_TRACE(primary);
    for (int i = 0; i < 3; ++i) {
      double out = 0;
      for (int b = 0; b < 4; ++b) out += double(c.ColorMatrix[i][b]) * kResponse[b][primary];
      if (i == primary)
        EXPECT_GT(out, 0.5);
      else
        EXPECT_NEAR(out, 0, 1e-6);
    }
  }
}

// The Foveon clean-up treats the frame two pixels wide as it treats the picture inside: a picture of
// one colour keeps one colour up to its edge, in the cleaned-up samples and in the developed bitmap,
// also at sizes that are not multiples of four.
TEST(RawColour, FoveonPictureOfOneColourComesOutFlatToItsEdge) {
  for (const auto& [w, h] : {std::pair{12, 12}, std::pair{13, 11}}) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    const vep::rawfx::Fixture f = vep::rawfx::foveonFlat(w, h, 1200, 1200, 1200);
    TBytesStream s(f.file.data(), int64_t(f.file.size()));
    auto c = ie::detail::raw::loadSensor(s, false, ie::detail::raw::kMaxCells);
    ASSERT_TRUE(c);
    IERawFoveonInterpolate(*c);
    const auto centre = c->Image[size_t(h / 2) * size_t(w) + size_t(w / 2)];
    for (int r = 0; r < h; ++r)
      for (int col = 0; col < w; ++col)
        for (int ch = 0; ch < 3; ++ch)
          ASSERT_EQ(c->Image[size_t(r) * size_t(w) + size_t(col)][size_t(ch)], centre[size_t(ch)])
              << "row " << r << ", column " << col << ", layer " << ch;

    TBytesStream again(f.file.data(), int64_t(f.file.size()));
    TIEBitmap bmp;
    TIOParamsVals p(nullptr);
    p.NativePixelFormat = true;  // 16 bits: fewer channels saturate than in 8
    bool aborted = false;
    TIEProgressContext progress;
    progress.AbortFlag = &aborted;
    IEReadCameraRAW(again, &bmp, p, progress, false);
    ASSERT_FALSE(aborted) << ie::detail::raw::lastFailure();
    ASSERT_EQ(bmp.GetWidth(), w);
    const auto* mid = static_cast<const uint16_t*>(bmp.GetScanline(h / 2)) + 3 * (w / 2);
    ASSERT_TRUE(mid[0] < 65535 || mid[1] < 65535 || mid[2] < 65535);
    for (int y = 0; y < bmp.GetHeight(); ++y)
      for (int x = 0; x < w; ++x)
        ASSERT_EQ(std::memcmp(static_cast<const uint16_t*>(bmp.GetScanline(y)) + 3 * x, mid, 6), 0)
            << "x " << x << ", y " << y;
  }
}

// The samples of a flat Foveon picture of W x H as its loader gives them.
std::unique_ptr<TIERawContext> loadFlatFoveon(int w, int h) {
  const vep::rawfx::Fixture f = vep::rawfx::foveonFlat(w, h, 1200, 1200, 1200);
  TBytesStream s(f.file.data(), int64_t(f.file.size()));
  return ie::detail::raw::loadSensor(s, false, ie::detail::raw::kMaxCells);
}

// The developed 16-bit bitmap of a flat Foveon picture of W x H.
void developFlatFoveon(int w, int h, TIEBitmap& bitmap) {
  const vep::rawfx::Fixture f = vep::rawfx::foveonFlat(w, h, 1200, 1200, 1200);
  TBytesStream s(f.file.data(), int64_t(f.file.size()));
  TIOParamsVals p(nullptr);
  p.NativePixelFormat = true;
  bool aborted = false;
  TIEProgressContext progress;
  progress.AbortFlag = &aborted;
  IEReadCameraRAW(s, &bitmap, p, progress, false);
  ASSERT_FALSE(aborted) << ie::detail::raw::lastFailure();
  ASSERT_EQ(bitmap.GetWidth(), w);
  ASSERT_EQ(bitmap.GetPixelFormat(), ieRGB48);
}

// Pictures too small for the 5 x 5 neighbourhood of the clean-up, down to one pixel, still get the
// whole of it, the colour matrix above all: a flat picture comes out as the inside of a larger one
// does, in the cleaned-up samples and, from 3 x 3 on (the smallest the reader takes), in the
// developed bitmap.
TEST(RawColour, FoveonPicturesUnderFiveByFiveComeOutAsTheInsideOfLargerOnes) {
  auto large = loadFlatFoveon(12, 12);
  ASSERT_TRUE(large);
  const std::array<uint16_t, 4> loaded = large->Image[0];
  IERawFoveonInterpolate(*large);
  const std::array<uint16_t, 4> inside = large->Image[6 * 12 + 6];
  TIEBitmap largeBitmap;
  ASSERT_NO_FATAL_FAILURE(developFlatFoveon(12, 12, largeBitmap));
  const auto* developed = static_cast<const uint16_t*>(largeBitmap.GetScanline(6)) + 3 * 6;

  for (const auto& [w, h] : {std::pair{1, 1}, std::pair{2, 1}, std::pair{1, 3}, std::pair{2, 4}, std::pair{3, 3},
                             std::pair{4, 3}, std::pair{3, 4}, std::pair{4, 4}}) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    auto c = image(w, h, 0, 3);
    c->IsFoveon = 1;
    for (auto& px : c->Image) px = loaded;
    IERawFoveonInterpolate(*c);
    for (size_t i = 0; i < c->Image.size(); ++i)
      for (size_t ch = 0; ch < 3; ++ch) ASSERT_EQ(c->Image[i][ch], inside[ch]) << "pixel " << i << ", layer " << ch;
    if (w < 3 || h < 3) continue;
    TIEBitmap bitmap;
    ASSERT_NO_FATAL_FAILURE(developFlatFoveon(w, h, bitmap));
    for (int y = 0; y < bitmap.GetHeight(); ++y)
      for (int x = 0; x < w; ++x)
        ASSERT_EQ(std::memcmp(static_cast<const uint16_t*>(bitmap.GetScanline(y)) + 3 * x, developed, 6), 0)
            << "x " << x << ", y " << y;
  }
}

}  // namespace
