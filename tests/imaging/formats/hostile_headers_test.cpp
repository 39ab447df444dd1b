// Headers that claim far more than their files hold: each reader refuses
// them with its reason before it takes the memory they ask for, measured as
// the peak of the heap while the reader runs, bitmaps included.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "imaging/core/ravovirov/streams.h"
#include "imaging/formats/bmpfilt.h"
#include "imaging/formats/jpegfilt.h"
#include "imaging/formats/pcxfilter.h"
#include "imaging/formats/pngfilt.h"
#include "imaging/formats/tiffilt.h"
#include "imaging/io/ioparams.h"
#include "tests/imaging/formats/jpegfilt/fixtures.h"
#include "tests/imaging/formats/peak_allocation.h"
#include "tests/imaging/formats/pngfilt/fixtures.h"
#include "tests/imaging/formats/raster_fixtures.h"
#include "tests/imaging/formats/tiff_fixtures.h"
#include "tests/support/failures.h"
#include "tests/support/testsupport.h"

namespace {

using Bytes = std::vector<uint8_t>;
using vep::test::TiffEntry;

// Far below what any of these headers asks for (hundreds of megabytes and more).
constexpr int64_t kMostAllowed = int64_t(8) << 20;

using vep::test::BitmapsAtMost;

using Reader = std::function<void(TStream&, TIEBitmap&, TIOParamsVals&, TIEProgressContext&)>;

void readTiff(TStream& s, TIEBitmap& bmp, TIOParamsVals& params, TIEProgressContext& progress) {
  int32_t pages = 0;
  TIEMask* mask = nullptr;
  IEReadTIFF(&bmp, s, pages, params, &progress, false, mask, false, false, false);
  delete mask;
}
void readPng(TStream& s, TIEBitmap& bmp, TIOParamsVals& params, TIEProgressContext& progress) {
  IEReadPNG(s, &bmp, params, progress, false);
}
void readBmp(TStream& s, TIEBitmap& bmp, TIOParamsVals& params, TIEProgressContext& progress) {
  TIEMask* mask = nullptr;
  IEReadBMP(s, &bmp, int32_t(s.Size()), params, progress, false, false, mask, false);
  delete mask;
}
void readPcx(TStream& s, TIEBitmap& bmp, TIOParamsVals& params, TIEProgressContext& progress) {
  IEReadPCX(s, &bmp, params, int32_t(s.Size()), progress, false);
}

void readJpeg(TStream& s, TIEBitmap& bmp, TIOParamsVals& params, TIEProgressContext& progress) {
  IEReadJPEG(s, nullptr, &bmp, params, progress, false, false, true, false, true, true, -1, false);
}

// A one-strip TIFF of the given size, samples, photometric and compression.
Bytes tiff(uint32_t width, uint32_t height, uint32_t samples, uint32_t bits, uint32_t photometric,
           uint32_t compression, const Bytes& strip, std::vector<TiffEntry> more = {}) {
  more.insert(more.end(), {{256, 4, {width}, {}},
                           {257, 4, {height}, {}},
                           {258, 3, {bits}, {}},
                           {259, 3, {compression}, {}},
                           {262, 3, {photometric}, {}},
                           {277, 3, {samples}, {}}});
  return vep::test::buildTiff(more, {strip});
}

// A small JPEG whose frame header claims Width x Height.
Bytes jpegClaiming(uint16_t width, uint16_t height) {
  Bytes j = jpegtest::makeJpeg(16, 16, 1, 1);
  for (size_t i = 2; i + 8 < j.size(); ++i)
    if (j[i] == 0xFF && j[i + 1] == 0xC0) {
      j[i + 5] = uint8_t(height >> 8), j[i + 6] = uint8_t(height);
      j[i + 7] = uint8_t(width >> 8), j[i + 8] = uint8_t(width);
      break;
    }
  return j;
}

// A small progressive JPEG whose frame header claims Width x Height.
Bytes progressiveJpegClaiming(uint16_t width, uint16_t height) {
  Bytes j = jpegtest::makeJpeg(16, 16, 2, 2, 95, true);
  for (size_t i = 2; i + 8 < j.size(); ++i)
    if (j[i] == 0xFF && j[i + 1] == 0xC2) {
      j[i + 5] = uint8_t(height >> 8), j[i + 6] = uint8_t(height);
      j[i + 7] = uint8_t(width >> 8), j[i + 8] = uint8_t(width);
      break;
    }
  return j;
}

Bytes pcx(uint16_t width, uint16_t height) {
  rastertest::LE h;
  h.u8(10).u8(5).u8(1).u8(8).u16(0).u16(0).u16(uint32_t(width - 1)).u16(uint32_t(height - 1)).u16(72).u16(72);
  h.zeros(48).u8(0).u8(3).u16(width).u16(1).zeros(58);
  return h.zeros(200).get();
}

Bytes bmp(int32_t width, int32_t height) {
  rastertest::LE f;
  f.text("BM").u32(54 + 100).u32(0).u32(54);
  f.u32(40).u32(uint32_t(width)).u32(uint32_t(height)).u16(1).u16(24).u32(0).u32(0).u32(2835).u32(2835).u32(0).u32(0);
  return f.zeros(100).get();
}

TEST(HostileHeaders, AreRefusedBeforeTheirMemoryIsTaken) {
  if (!vep::test::canMeasurePeakAllocation()) GTEST_SKIP() << "the heap's peak is measured through a sanitizer";
  const Bytes fewBytes(40, 0x11);
  const struct {
    const char* name;
    Reader read;
    Bytes file;
    const char* reason;
  } kCases[] = {
      {"TIFF: 65,535 samples a pixel", readTiff, tiff(8000, 8000, 65535, 8, 2, 1, fewBytes),
       "TIFF: photometric 2 (RGB) with 65535 samples of 8 bits is not supported"},
      {"TIFF: 16,000 x 16,000 from a few LZW bytes", readTiff, tiff(16000, 16000, 3, 8, 2, 5, fewBytes),
       "cannot come from the 40 bytes of its strips"},
      {"TIFF: one row of 32 samples of 16 bits", readTiff, tiff(1 << 23, 1, 32, 16, 2, 1, fewBytes),
       "cannot come from"},
      {"TIFF: a fax page of 100,000 rows", readTiff, tiff(2000, 100000, 1, 1, 0, 4, fewBytes), "cannot come from"},
      {"TIFF: 20,000 x 20,000 in Deflate tiles", readTiff,
       tiff(20000, 20000, 3, 8, 2, 8, fewBytes, {{322, 3, {256}, {}}, {323, 3, {256}, {}}}),
       "cannot come from the 40 bytes of its tiles"},
      {"TIFF: a JPEG strip claiming 20,000 x 20,000", readTiff, tiff(16, 16, 3, 8, 6, 7, jpegClaiming(20000, 20000)),
       "TIFF: a JPEG image of 20000 x 20000 pixels where at most 31 x 31 fit"},
      {"TIFF: an old-style JPEG stream claiming 20,000 x 20,000", readTiff,
       tiff(16, 16, 3, 8, 6, 6, jpegClaiming(20000, 20000),
            {{513, 4, {8}, {}}, {514, 4, {uint32_t(jpegClaiming(1, 1).size())}, {}}}),
       "TIFF: a JPEG image of 20000 x 20000 pixels where at most 31 x 31 fit"},
      {"PNG: 20,000 x 20,000 RGBA", readPng,
       pngtest::PngBytes().ihdr(20000, 20000, 8, 6).idat({Bytes(16, 0)}).iend().bytes(),
       "PNG: 20000x20000 pixels cannot come from the"},
      {"BMP: 30,000 x 30,000", readBmp, bmp(30000, 30000), "cannot come from"},
      {"PCX: 60,000 x 60,000", readPcx, pcx(60000, 60000), "cannot come from"},
      {"JPEG: 26,000 x 26,000 over 700 bytes", readJpeg, jpegClaiming(26000, 26000),
       "JPEG: 26000x26000 pixels cannot come from the"},
      {"JPEG: progressive, 20,000 x 20,000", readJpeg, progressiveJpegClaiming(20000, 20000),
       "JPEG: 20000x20000 pixels cannot come from the"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TBytesStream s(c.file.data(), int64_t(c.file.size()));
    TIEBitmap bitmap;
    TIOParamsVals params(nullptr);
    vep::test::EntryOutcome outcome;
    int64_t peak = 0;
    {
      const BitmapsAtMost limit(kMostAllowed);
      const vep::test::PeakAllocation measure;
      vep::test::runEntry(outcome, [&](TIEProgressContext& progress) { c.read(s, bitmap, params, progress); });
      peak = measure.peak();
    }
    EXPECT_TRUE(outcome.aborted);
    EXPECT_NE(outcome.failure.find(c.reason), std::string::npos) << outcome.failure;
    EXPECT_LT(peak, kMostAllowed);
  }
}

// The JPEG bound leaves real files cut short alone: a camera file of which a
// twentieth is there still shows as a whole picture (the library fills in
// what is missing); only one whose entropy data has less than a bit for each
// block is refused.
TEST(HostileHeaders, CameraJpegCutShortStillShowsWhatItHas) {
  const Bytes file = jpegtest::readFile((std::filesystem::path(vep::test::photosDir()) / "jpg/corrupted.jpg").string());
  ASSERT_GT(file.size(), size_t(1) << 20);
  const struct {
    size_t keep;
    bool shown;
  } kCases[] = {{file.size() / 20, true}, {file.size() / 50, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.keep);
    const Bytes cut(file.begin(), file.begin() + std::ptrdiff_t(c.keep));
    TBytesStream s(cut.data(), int64_t(cut.size()));
    TIEBitmap bitmap;
    TIOParamsVals params(nullptr);
    const vep::test::EntryOutcome o =
        vep::test::runEntry([&](TIEProgressContext& progress) { readJpeg(s, bitmap, params, progress); });
    EXPECT_EQ(o.aborted, !c.shown) << o.failure;
    EXPECT_EQ(bitmap.GetWidth(), c.shown ? 3648 : 0);
    if (!c.shown) {
      EXPECT_NE(o.failure.find("JPEG: 3648x2736 pixels cannot come from the"), std::string::npos) << o.failure;
    }
  }
}

}  // namespace
