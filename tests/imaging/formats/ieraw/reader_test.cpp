// The reader end to end: the thumbnail shortcut, half size, pixel aspect,
// 48-bit output, the white point of a black picture, Fuji's de-rotation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "imaging/formats/ieraw.h"
#include "imaging/formats/ieraw/internal.h"
#include "imaging/io/varadivio.h"
#include "tests/imaging/formats/ieraw/raw_fixtures.h"

namespace {

using namespace vep::rawfx;

struct Decoded {
  bool aborted = false;
  std::vector<int> progress;
};

Decoded decode(const Bytes& file, TIEBitmap& bmp, TIOParamsVals& p, bool paramsOnly = false) {
  TBytesStream s(file.data(), int64_t(file.size()));
  Decoded d;
  TIEProgressContext progress;
  progress.AbortFlag = &d.aborted;
  progress.Progress = [&d](TObject*, int percent) { d.progress.push_back(percent); };
  IEReadCameraRAW(s, &bmp, p, progress, paramsOnly);
  return d;
}

TEST(RawReader, DevelopsEveryLayoutTo24BitsLessTheTrimmedBorder) {
  for (const Fixture& f : allSmall()) {
    SCOPED_TRACE(f.name);
    TIEBitmap bmp;
    TIOParamsVals p(nullptr);
    const Decoded d = decode(f.file, bmp, p);
    ASSERT_FALSE(d.aborted) << ie::detail::raw::lastFailure();
    const bool trimmed = f.name != "Foveon";
    EXPECT_EQ(bmp.GetPixelFormat(), ie24RGB);
    EXPECT_EQ(bmp.GetWidth(), trimmed ? f.width - 2 : f.width);
    EXPECT_EQ(p.BitsPerSample, 8);
    ASSERT_FALSE(d.progress.empty());
    EXPECT_TRUE(std::is_sorted(d.progress.begin(), d.progress.end()));
    EXPECT_EQ(d.progress.back(), 100);
  }
}

TEST(RawReader, TheIOComponentRecognisesAndDevelopsRawFiles) {
  const struct {
    Fixture f;
    int width;
  } kCases[] = {{canonCrw(false), 62}, {nucore(), 22}, {foveon(), 20}};
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.f.name);
    TVaradIvIO io(nullptr);
    TBytesStream s(k.f.file.data(), int64_t(k.f.file.size()));
    io.LoadFromStream(s);
    ASSERT_FALSE(io.Aborting) << ie::detail::raw::lastFailure();
    EXPECT_EQ(io.Params->FileType, 20);
    EXPECT_EQ(io.IEBitmap->GetWidth(), k.width);
  }
}

TEST(RawReader, ParamsOnlyLeavesTheBitmapAsItWas) {
  TIEBitmap bmp(4, 3, ie8g);
  TIOParamsVals p(nullptr);
  const Decoded d = decode(nikonPlain().file, bmp, p, true);
  EXPECT_FALSE(d.aborted);
  EXPECT_EQ(bmp.GetWidth(), 4);
  EXPECT_EQ(bmp.GetPixelFormat(), ie8g);
  EXPECT_EQ(p.Width, 38);
}

TEST(RawReader, EmbeddedThumbnailIsReturnedWithoutDevelopingTheSensorData) {
  CiffParts parts;
  parts.jpegs = {smallJpeg(40, 30), smallJpeg(16, 12)};
  // A Canon heap without a sensor size: no loader could run, so only the thumbnail can come back.
  const Bytes withThumbnail = ciffFile(parts);
  const Bytes without = ciffFile(CiffParts{});
  {
    TIEBitmap bmp;
    TIOParamsVals p(nullptr);
    p.RAWGetEXIFThumbnail = true;
    const Decoded d = decode(withThumbnail, bmp, p);
    EXPECT_FALSE(d.aborted);  // the inner identification's failure does not fail the thumbnail
    EXPECT_EQ(bmp.GetWidth(), 16);
    EXPECT_EQ(bmp.GetHeight(), 12);
    EXPECT_TRUE(p.RAWGetEXIFThumbnail);
  }
  {
    TIEBitmap bmp;
    TIOParamsVals p(nullptr);
    p.RAWGetEXIFThumbnail = true;
    const Decoded d = decode(without, bmp, p);
    EXPECT_TRUE(d.aborted);  // no thumbnail: the full decode ran and refused the file
  }
}

TEST(RawReader, ExifThumbnailOfATiffRawComesBackWithoutALoaderRun) {
  const Bytes file = nikonPlain(40, 12, nullptr, true, true).file;
  TIEBitmap bmp;
  TIOParamsVals p(nullptr);
  p.RAWGetEXIFThumbnail = true;
  const Decoded d = decode(file, bmp, p);
  ASSERT_FALSE(d.aborted);
  ASSERT_EQ(bmp.GetWidth(), 16);
  ASSERT_EQ(bmp.GetHeight(), 12);
  EXPECT_EQ(bmp.GetPixelAsRGB(3, 2).r, 48);
  EXPECT_EQ(bmp.GetPixelAsRGB(3, 2).g, 40);
  EXPECT_EQ(p.RAWCameraName, "NIKON D1 ");
  // A loader reports every row below 50; the parameters alone report only the end.
  EXPECT_EQ(d.progress, std::vector<int>{100});

  // The same file developed: the sensor's size less the trimmed border.
  TIEBitmap full;
  TIOParamsVals q(nullptr);
  ASSERT_FALSE(decode(file, full, q).aborted);
  EXPECT_EQ(full.GetWidth(), 38);
}

TEST(RawReader, HalfSizeIsIgnoredWithoutAFilterPatternAndYMagRepeatsRows) {
  TIEBitmap bmp;
  TIOParamsVals p(nullptr);
  p.RAWHalfSize = true;
  const Decoded d = decode(foveon(20, 8).file, bmp, p);
  ASSERT_FALSE(d.aborted) << ie::detail::raw::lastFailure();
  EXPECT_EQ(bmp.GetWidth(), 20);
  EXPECT_EQ(bmp.GetHeight(), 16);
  for (int y = 0; y < 16; y += 2)
    EXPECT_EQ(std::memcmp(bmp.GetScanline(y), bmp.GetScanline(y + 1), 60), 0) << y;

  // Kodak's YUV coding has no pattern either: the full picture less the trimmed border of none.
  TIEBitmap yuv;
  TIOParamsVals y(nullptr);
  y.RAWHalfSize = true;
  ASSERT_FALSE(decode(kodakYuv(40, 6).file, yuv, y).aborted) << ie::detail::raw::lastFailure();
  EXPECT_EQ(yuv.GetWidth(), 40);
  EXPECT_EQ(yuv.GetHeight(), 6);

  TIEBitmap half;
  TIOParamsVals q(nullptr);
  q.RAWHalfSize = true;
  ASSERT_FALSE(decode(nikonPlain(40, 12).file, half, q).aborted);
  EXPECT_EQ(half.GetWidth(), 20);
  EXPECT_EQ(half.GetHeight(), 6);
}

TEST(RawReader, SixteenBitOutputSaturatesAt65535) {
  TIEBitmap bmp;
  TIOParamsVals p(nullptr);
  p.NativePixelFormat = true;
  p.RAWBright = 1000;
  ASSERT_FALSE(decode(nikonPlain().file, bmp, p).aborted);
  ASSERT_EQ(bmp.GetPixelFormat(), ieRGB48);
  EXPECT_EQ(p.BitsPerSample, 16);
  int saturated = 0;
  for (int y = 0; y < bmp.GetHeight(); ++y) {
    const auto* row = static_cast<const uint16_t*>(bmp.GetScanline(y));
    for (int i = 0; i < 3 * bmp.GetWidth(); ++i) saturated += row[i] == 65535;
  }
  EXPECT_GT(saturated, bmp.GetWidth() * bmp.GetHeight());
}

TEST(RawReader, BlackPictureHasAWhitePointOfOneAndStaysBlack) {
  Fixture f = nikonPlain();
  TBytesStream s(f.file.data(), int64_t(f.file.size()));
  auto c = ie::detail::raw::loadSensor(s, false, ie::detail::raw::kMaxCells);
  ASSERT_TRUE(c);
  std::fill(f.file.begin() + c->DataOffset, f.file.end(), 0);
  TIEBitmap bmp;
  TIOParamsVals p(nullptr);
  ASSERT_FALSE(decode(f.file, bmp, p).aborted);
  for (int y = 0; y < bmp.GetHeight(); ++y)
    for (int x = 0; x < bmp.GetWidth(); ++x) {
      const TIERGB px = bmp.GetPixelAsRGB(x, y);
      ASSERT_EQ(px.r | px.g | px.b, 0);
    }
}

TEST(RawReader, FujiRotationTurnsTheDiamondUpright) {
  // A diamond of ones in an 8 x 8 bitmap whose first row starts black for 2 pixels.
  TIEBitmap bmp(8, 8, ie24RGB);
  bmp.Fill(0);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      if (x + y >= 2 && x - y <= 5 && y - x <= 5 && x + y <= 12) bmp.SetPixelRGB(x, y, IEMakeRGB(90, 60, 30));
  IERawFujiRotate24(bmp);
  // n = last non-black in row 0 (index 5) → b = 6, n = 5; rows = 2 × 8 − 2 × 2 − 4 = 8.
  EXPECT_EQ(bmp.GetWidth(), 10);
  EXPECT_EQ(bmp.GetHeight(), 8);
  int lit = 0;
  for (int y = 0; y < bmp.GetHeight(); ++y)
    for (int x = 0; x < bmp.GetWidth(); ++x) lit += bmp.GetPixelAsRGB(x, y).r == 90;
  EXPECT_GT(lit, 10);

  // A black first row (a lens-cap shot) leaves the picture as it was.
  TIEBitmap cap(6, 4, ieRGB48);
  for (int y = 0; y < 4; ++y) std::memset(cap.GetScanline(y), y ? 0x40 : 0, 36);
  IERawFujiRotate48(cap);
  EXPECT_EQ(cap.GetWidth(), 6);
  EXPECT_EQ(cap.GetHeight(), 4);
}

TEST(RawReader, FujiFilesComeOutDeRotated) {
  TIEBitmap bmp;
  TIOParamsVals p(nullptr);
  p.RAWHalfSize = true;
  ASSERT_FALSE(decode(fujiS5000().file, bmp, p).aborted);
  // Half of 2500 x 2499, trimmed by none (half size has no pattern), then turned: a wider-than-high frame.
  EXPECT_GT(bmp.GetWidth(), 0);
  EXPECT_NE(bmp.GetWidth(), 1250);
  EXPECT_EQ(p.Width, 2498);
}

}  // namespace
