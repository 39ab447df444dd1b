// The JPEG encoder: its defaults, options, markers, pixel formats and
// failures, read back through libjpeg.
#include <gtest/gtest.h>

#include <memory>

#include "imaging/formats/jpegfilt.h"
#include "imaging/formats/jpegfilt/libjpeg_bridge.h"
#include "tests/imaging/formats/jpegfilt/fixtures.h"

namespace {

using namespace jpegtest;

jpeg::DecodeResult header(const Bytes& file) {
  TIEBitmap bmp;
  jpeg::DecodeResult r;
  // EXPECT and not ASSERT, because a function that returns a value cannot use the fatal form.
  // After a failure the fields checked by the caller are not to be relied on.
  EXPECT_TRUE(decode(file, bmp, {.paramsOnly = true}, r)) << r.failure;
  return r;
}

TEST(JpegEncode, DefaultsAreQuality80FourTwoZeroAnd300Dpi) {
  std::unique_ptr<TIEBitmap> pic(makePicture(33, 17));
  const Bytes file = encode(*pic, {});
  const jpeg::DecodeResult r = header(file);
  EXPECT_TRUE(r.sawJfif);
  EXPECT_EQ(r.colorSpace, 2);
  EXPECT_EQ(r.dpiX, 300);
  EXPECT_EQ(r.dpiY, 300);
  EXPECT_FALSE(r.progressive);
  // A fatal failure inside the helper ends only the helper; this wrapper carries it on to the
  // test.
  ASSERT_NO_FATAL_FAILURE(expectDefaultSamplingAndTables(file));
}

TEST(JpegEncode, SamplingAndColourSpaces) {
  std::unique_ptr<TIEBitmap> pic(makePicture(33, 17));
  // What each case asks of the encoder; the rest of its options keep their defaults.
  struct Asked {
    // Taken from the encoder's own defaults, so a case that names one option leaves the other as a
    // caller would find it.
    int chromaSubsampling = jpeg::EncodeOptions{}.chromaSubsampling;
    int colorSpace = jpeg::EncodeOptions{}.colorSpace;
  };
  const struct {
    const char* name;
    Asked options;
    int colorSpace;
    // Sampling factors for each component in file order. In 4:2:0, {2, 1, 1} both ways stores Cb
    // and Cr at half the width and height of Y; YCCK keeps its fourth component, K, at full size
    // like Y.
    std::vector<int> h, v;
    bool jfif, adobe;
  } kCases[] = {
      {"2x1", {.chromaSubsampling = 0}, 2, {2, 1, 1}, {1, 1, 1}, true, false},
      {"2x2", {.chromaSubsampling = 1}, 2, {2, 1, 1}, {2, 1, 1}, true, false},
      {"1x1", {.chromaSubsampling = 2}, 2, {1, 1, 1}, {1, 1, 1}, true, false},
      {"other: the library's 2x2", {.chromaSubsampling = 9}, 2, {2, 1, 1}, {2, 1, 1}, true, false},
      {"grey", {.colorSpace = 1}, 1, {1}, {1}, true, false},
      {"RGB", {.colorSpace = 0}, 0, {1, 1, 1}, {1, 1, 1}, false, true},
      {"unknown code: RGB", {.colorSpace = 17}, 0, {1, 1, 1}, {1, 1, 1}, false, true},
      // CMYK files also carry a JFIF header for readers that look for one.
      {"CMYK", {.colorSpace = 3}, 3, {1, 1, 1, 1}, {1, 1, 1, 1}, true, true},
      {"YCCK", {.colorSpace = 4}, 4, {2, 1, 1, 2}, {2, 1, 1, 2}, false, true},
  };
  // An unknown subsampling code falls back to 2x2 and an unknown colour space to RGB; neither is
  // refused. The Adobe marker is expected wherever the components are not plain grey or YCbCr,
  // since readers need it to tell those apart.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    jpeg::EncodeOptions options;
    options.chromaSubsampling = c.options.chromaSubsampling;
    options.colorSpace = c.options.colorSpace;
    const Bytes file = encode(*pic, options);
    const jpeg::DecodeResult r = header(file);
    EXPECT_EQ(r.colorSpace, c.colorSpace);
    EXPECT_EQ(r.sawJfif, c.jfif);
    EXPECT_EQ(r.sawAdobe, c.adobe);
    Coefficients k;
    // The sampling factors are read from the stored file itself, so the decoder under test has no
    // say in them.
    ASSERT_TRUE(readCoefficients(file, k));
    EXPECT_EQ(k.h, c.h);
    EXPECT_EQ(k.v, c.v);
  }
}

// Each format is filled in its own way, encoded, and decoded to ie24RGB. The comparison is with
// what the source bitmap holds, not with the picture it was drawn from, because ie8g, ie1g and
// ie8p cannot hold that picture.
TEST(JpegEncode, EveryPixelFormatRoundTrips) {
  const int w = 47, h = 33;  // odd sizes expose row padding
  for (TIEPixelFormat pf : {ie24RGB, ie8g, ie1g, ie8p, ie32RGB}) {
    SCOPED_TRACE(int(pf));
    std::unique_ptr<TIEBitmap> source(makePicture(w, h));
    TIEBitmap bmp(w, h, pf);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const TIERGB c = source->GetPixelRGB(x, y);
        switch (pf) {
          case ie8g: bmp.SetPixel8(x, y, c.g); break;
          case ie1g: bmp.SetPixel8(x, y, 0); break;  // cleared below
          case ie8p: bmp.SetPixel8(x, y, uint8_t((x + y) % 256)); break;
          case ie32RGB: {  // four bytes a pixel: blue, green, red and one unused
            auto* p = static_cast<uint8_t*>(bmp.GetScanline(y)) + 4 * x;
            p[0] = c.b, p[1] = c.g, p[2] = c.r, p[3] = 0;
            break;
          }
          default: bmp.SetPixelRGB(x, y, c); break;
        }
      }
    if (pf == ie1g)
      for (int y = 0; y < h; ++y) {
        auto* row = static_cast<uint8_t*>(bmp.GetScanline(y));
        // Whole bytes are written, eight pixels at a time. Row 0 repeats 11110000 and row 15 is
        // 0xFF throughout, so the rows differ and a row taken from the wrong place would show.
        for (int i = 0; i < bmp.GetRowLen(); ++i) row[i] = uint8_t(0xF0 ^ y);
      }
    // Index 100 gets the components 100, 155 and 50. Neighbouring entries differ by little, and
    // the indices follow x + y, so the picture is smooth enough for the tight limit below.
    if (pf == ie8p)
      for (int i = 0; i < 256; ++i) bmp.SetPaletteColor(i, IEMakeRGB(uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)));
    // Full quality without chroma subsampling leaves little more than rounding, so a larger
    // difference points to a wrong channel order or row layout.
    const Bytes file = encode(bmp, {.quality = 100, .chromaSubsampling = 2});
    TIEBitmap back;
    jpeg::DecodeResult r;
    ASSERT_TRUE(decode(file, back, {}, r)) << r.failure;
    int worst = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // GetPixelAsRGB turns any source format into a colour, going through the palette for ie8p;
        // the decoded bitmap is ie24RGB already.
        const TIERGB a = bmp.GetPixelAsRGB(x, y), b = back.GetPixelRGB(x, y);
        worst = std::max({worst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
      }
    EXPECT_LE(worst, pf == ie1g ? 24 : 6);  // hard black-and-white edges ring a little
  }
}

// The caller's APP14 "Adobe" segment is left out, as a second one could contradict the colour
// space the library itself records. In the expected list the first 0xE0 is the library's JFIF
// header and the last is the caller's JFXX segment.
TEST(JpegEncode, MarkersFollowTheLibraryHeaderInOrderWithoutAdobe) {
  std::unique_ptr<TIEBitmap> pic(makePicture(16, 16));
  const std::vector<jpeg::Marker> markers = {
      {0xEE, {'A', 'd', 'o', 'b', 'e', 0, 100}}, {0xE1, {'E', 'x', 'i', 'f', 0, 0}}, {0xFE, {}}, {0xE0, {'J', 'F', 'X', 'X', 0}}};
  const jpeg::DecodeResult r = header(encode(*pic, {.markers = markers}));
  std::vector<uint8_t> types;
  for (const auto& m : r.markers) types.push_back(m.type);
  EXPECT_EQ(types, (std::vector<uint8_t>{0xE0, 0xE1, 0xFE, 0xE0}));

  // A segment holds at most 65,533 bytes: the library refuses more, loudly.
  const std::vector<jpeg::Marker> huge = {{0xE1, std::vector<uint8_t>(65534, 1)}};
  // The payload is one byte over the limit: the 16-bit length counts itself, so 65535 - 2 = 65533
  // bytes is the most a segment can take.
  TMemoryStream out;
  TIEProgressContext progress;
  bool aborted = false;
  progress.AbortFlag = &aborted;
  EXPECT_THROW(jpeg::encode(out, *pic, {.markers = huge}, progress), EIEJpegException);
  // The flag must be set as well as the exception thrown, for callers that look only at the
  // progress context.
  EXPECT_TRUE(aborted);
}

// Progressive order and optimized Huffman tables change how the coefficients are coded, not their
// values, so the blocks have to be equal to the last one.
TEST(JpegEncode, ProgressiveAndOptimizedFilesHoldTheSameCoefficients) {
  std::unique_ptr<TIEBitmap> pic(makePicture(64, 40));
  Coefficients plain, progressive, optimized;
  ASSERT_TRUE(readCoefficients(encode(*pic, {}), plain));
  ASSERT_TRUE(readCoefficients(encode(*pic, {.progressive = true}), progressive));
  const Bytes small = encode(*pic, {.optimalHuffman = true});
  ASSERT_TRUE(readCoefficients(small, optimized));
  EXPECT_TRUE(progressive.progressive);
  EXPECT_EQ(progressive.blocks, plain.blocks);
  EXPECT_EQ(optimized.blocks, plain.blocks);
  // Tables fitted to this picture need fewer bytes than the standard ones; equal sizes would mean
  // the option had no effect.
  EXPECT_LT(small.size(), encode(*pic, {}).size());
}

TEST(JpegEncode, CmykRowsGoThroughTheConverter) {
  std::unique_ptr<TIEBitmap> pic(makePicture(10, 6));
  int calls = 0;
  jpeg::EncodeOptions o;
  o.colorSpace = 3;
  o.quality = 100;
  o.toCMYK = [&](const uint8_t*, uint8_t* cmyk, int count) {
    // Each pixel gets 0, 60, 120, 180. Flat planes lose almost nothing in coding, so a tolerance
    // of 2 is enough and a swapped channel would be off by 60 or more.
    for (int i = 0; i < 4 * count; ++i) cmyk[i] = uint8_t(i % 4 * 60);
    ++calls;
  };
  const Bytes file = encode(*pic, o);
  // One call for each of the six rows.
  EXPECT_EQ(calls, 6);
  const Image raw = libjpegDecode(file, 1, JCS_CMYK);
  ASSERT_EQ(raw.channels, 4);
  // The last pixel of the last row shows that count covered the whole width.
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(raw.at(9, 5)[i], i * 60, 2);
}

TEST(JpegEncode, FailuresSetTheAbortFlagAndWriteNothingMore) {
  std::unique_ptr<TIEBitmap> pic(makePicture(400, 300));
  TIEProgressContext progress;
  bool aborted = false;
  progress.AbortFlag = &aborted;

  // A full disk: the first buffer that does not fit sets the flag, no exception.
  ShortStream disk(5000);
  int rowsReported = 0;
  progress.Progress = [&](TObject*, int) { ++rowsReported; };
  // A failed write is told by the flag alone, unlike the oversized segment, which throws as well.
  EXPECT_NO_THROW(jpeg::encode(disk, *pic, {.quality = 100}, progress));
  EXPECT_TRUE(aborted);
  // The stream is filled to its limit and nothing is added after that.
  EXPECT_EQ(disk.data.size(), 5000u);
  EXPECT_LT(progress.Counter, 300) << "the rows stop once the flag is set";

  // An empty bitmap: flag set, nothing written.
  aborted = false;
  TIEBitmap empty;
  TMemoryStream out;
  // The call returns normally even with nothing to encode, so a caller has to look at the flag.
  jpeg::encode(out, empty, {}, progress);
  EXPECT_TRUE(aborted);
  EXPECT_EQ(out.Size(), 0);

  // A flag already set: nothing written.
  jpeg::encode(out, *pic, {}, progress);
  // The flag was never cleared after the empty bitmap, and this case depends on that: put a reset
  // between the two and the picture would be written. The size is still 0 because both calls share
  // the same stream.
  EXPECT_EQ(out.Size(), 0);
}

}  // namespace
