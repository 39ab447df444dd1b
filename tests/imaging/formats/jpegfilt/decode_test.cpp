// The JPEG decoder against libjpeg's own decode, at every scale and in every
// colour space; header-only reads; damaged and truncated input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>

#include "imaging/core/ieinit.h"
#include "imaging/formats/jpegfilt/libjpeg_bridge.h"
#include "tests/imaging/formats/jpegfilt/fixtures.h"
#include "tests/support/testsupport.h"

namespace {

using namespace jpegtest;

// Denominators: 8 means an image reduced to an eighth on each side.
constexpr int kScales[] = {1, 2, 4, 8};

// The options come by value because the loop overwrites their scale. A failed ASSERT in here
// leaves only this helper, so the calling test goes on to its next file.
void expectSameAsDjpeg(const Bytes& file, jpeg::DecodeOptions options = {}) {
  for (int scale : kScales) {
    SCOPED_TRACE("scale 1/" + std::to_string(scale));
    options.scale = scale;
    TIEBitmap bmp;
    jpeg::DecodeResult r;
    ASSERT_TRUE(decode(file, bmp, options, r)) << r.failure;
    EXPECT_EQ(r.scaleUsed, scale);
    const Image reference = djpeg(file, scale);
    // An empty reference has to stop the comparison here; otherwise a djpeg failure would look
    // like a fault of the decoder.
    ASSERT_FALSE(reference.samples.empty()) << "djpeg could not decode the file";
    // djpeg writes grey files as PGM; ours are B,G,R unless asked for ie8g.
    Image ours = fromBitmap(bmp);
    // A grey file decoded to 24 bits repeats its value in all three bytes, so the first of each
    // three is enough to set against the single PGM channel. With ie8g there is one channel
    // already and nothing to reduce.
    if (reference.channels == 1 && ours.channels == 3) {
      Image grey{ours.width, ours.height, 1, {}};
      for (size_t i = 0; i < ours.samples.size(); i += 3) grey.samples.push_back(ours.samples[i]);
      ours = grey;
    }
    // The limit is 0, not a tolerance: the inverse transform, the upsampling and the colour
    // conversion must all agree with djpeg to the last bit.
    const Difference d = compare(ours, reference);
    EXPECT_EQ(d.max, 0) << "size " << ours.width << "x" << ours.height << " vs " << reference.width << "x"
                        << reference.height;
  }
}

TEST(JpegDecode, GeneratedFilesMatchDjpegAtEveryScale) {
  if (!haveDjpeg()) GTEST_SKIP() << "djpeg (libjpeg-turbo-progs) is not installed";
  // makePicture hands over a raw pointer, and the unique_ptr takes ownership of it.
  std::unique_ptr<TIEBitmap> grey(makePicture(37, 29, ie8g));
  std::unique_ptr<TIEBitmap> colour(makePicture(61, 45));
  const struct {
    const char* name;
    Bytes file;
    bool native;
  } kFiles[] = {
      {"YCbCr 4:2:0, odd size", makeJpeg(61, 45, 2, 2), false},
      {"YCbCr 4:2:2", makeJpeg(45, 61, 2, 1), false},
      {"YCbCr 4:4:4", makeJpeg(50, 37, 1, 1), false},
      {"progressive 4:2:0", makeJpeg(61, 45, 2, 2, 90, true), false},
      {"one pixel", makeJpeg(1, 1, 2, 2), false},
      {"grey as ie24RGB", encode(*grey, {.colorSpace = 1}), false},
      {"grey as ie8g", encode(*grey, {.colorSpace = 1}), true},
      {"RGB colour space", encode(*colour, {.colorSpace = 0, .quality = 90}), false},
  };
  for (const auto& f : kFiles) {
    SCOPED_TRACE(f.name);
    jpeg::DecodeOptions o;
    // Set for one entry only. The same grey file is thus decoded twice, once widened to ie24RGB
    // and once kept as ie8g.
    o.nativePixelFormat = f.native;
    expectSameAsDjpeg(f.file, o);
  }
}

TEST(JpegDecode, CameraFilesMatchDjpegAtEveryScale) {
  if (!haveDjpeg()) GTEST_SKIP() << "djpeg (libjpeg-turbo-progs) is not installed";
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(vep::test::photosDir() + "/jpg")) {
    // The comparison is case-sensitive, so a file named .JPG is passed over.
    if (entry.path().extension() != ".jpg") continue;
    SCOPED_TRACE(entry.path().filename().string());
    expectSameAsDjpeg(readFile(entry.path().string()));
    ++files;
  }
  // Without this floor, a photo directory that had lost its files would pass with nothing
  // compared.
  EXPECT_GT(files, 20);
}

// djpeg cannot write CMYK, YCCK or unconverted YCbCr: those are compared
// with the library's own decode into the same colour space.
TEST(JpegDecode, NativeCmykAndUnconvertedYCbCrMatchTheLibrary) {
  std::unique_ptr<TIEBitmap> pic(makePicture(43, 27));
  const Bytes cmyk = encode(*pic, {.colorSpace = 3, .quality = 92});
  const Bytes ycck = encode(*pic, {.colorSpace = 4, .quality = 92});
  const Bytes ycc = makeJpeg(43, 27, 2, 2);
  const struct {
    const char* name;
    // A reference, not a copy: the three byte vectors above have to outlive the table.
    const Bytes& file;
    jpeg::DecodeOptions options;
    J_COLOR_SPACE reference;
    // The colour space expected in the result is the one the file is stored in, not the one
    // decoded to. The YCCK file therefore reports 4 although its pixels come out as CMYK. The
    // codes are 0 RGB, 1 grey, 2 YCbCr, 3 CMYK and 4 YCCK.
    int colorSpace;
  } kCases[] = {
      {"CMYK as ieCMYK", cmyk, {.nativePixelFormat = true}, JCS_CMYK, 3},
      {"YCCK as ieCMYK", ycck, {.nativePixelFormat = true}, JCS_CMYK, 4},
      {"YCbCr kept", ycc, {.keepYCbCr = true}, JCS_YCbCr, 2},
  };
  for (const auto& c : kCases)
    for (int scale : kScales) {
      SCOPED_TRACE(std::string(c.name) + " at 1/" + std::to_string(scale));
      jpeg::DecodeOptions o = c.options;
      o.scale = scale;
      TIEBitmap bmp;
      jpeg::DecodeResult r;
      ASSERT_TRUE(decode(c.file, bmp, o, r)) << r.failure;
      EXPECT_EQ(r.colorSpace, c.colorSpace);
      const Image reference = libjpegDecode(c.file, scale, c.reference);
      Image ours = fromBitmap(bmp);
      if (c.reference == JCS_YCbCr)  // fromBitmap swapped the outer bytes of ie24RGB
        for (size_t i = 0; i < ours.samples.size(); i += 3) std::swap(ours.samples[i], ours.samples[i + 2]);
      EXPECT_EQ(compare(ours, reference).max, 0);
    }
}

// The expected colours are built from the library's raw CMYK samples and IECMYK2RGB. The test
// therefore checks which samples reach the conversion, and in which order, not the formula itself.
TEST(JpegDecode, CmykShownAsRgbGoesThroughTheConversion) {
  std::unique_ptr<TIEBitmap> pic(makePicture(19, 11));
  const Bytes file = encode(*pic, {.colorSpace = 3, .quality = 92});
  const Image raw = libjpegDecode(file, 1, JCS_CMYK);
  for (bool invert : {false, true}) {
    SCOPED_TRACE(invert ? "inverted" : "as stored");
    TIEBitmap bmp;
    jpeg::DecodeResult r;
    ASSERT_TRUE(decode(file, bmp, {.invertCMYK = invert}, r)) << r.failure;
    ASSERT_EQ(bmp.GetPixelFormat(), ie24RGB);
    for (int y = 0; y < raw.height; ++y)
      for (int x = 0; x < raw.width; ++x) {
        const uint8_t* p = raw.at(x, y);
        uint32_t packed = 0;
        // Byte 0 goes to the lowest eight bits. Samples 10, 20, 30, 40 pack to 0x281E140A;
        // inverted they are 245, 235, 225, 215 and pack to 0xD7E1EBF5.
        for (int i = 0; i < 4; ++i) packed |= uint32_t(invert ? 255 - p[i] : p[i]) << (8 * i);
        TIERGB expected;
        IECMYK2RGB(packed, expected);
        ASSERT_EQ(bmp.GetPixelRGB(x, y), expected) << x << "," << y;  // the last pixel of each row included
      }
  }
  // A converter, when given, does the work instead.
  TIEBitmap bmp;
  jpeg::DecodeResult r;
  int calls = 0;
  jpeg::DecodeOptions o;
  // The converter gets one whole row at a time and has to write three bytes for each of its count
  // pixels.
  o.convert = [&](const uint8_t*, jpeg::RowLayout layout, uint8_t* bgr, int count) {
    EXPECT_EQ(layout, jpeg::kRowCMYK);
    std::fill(bgr, bgr + 3 * count, uint8_t(7));
    ++calls;
  };
  ASSERT_TRUE(decode(file, bmp, o, r));
  // One call for each of the 11 rows.
  EXPECT_EQ(calls, 11);
  // The bottom right pixel of the 19 x 11 picture shows that count covered the full width on the
  // last row too.
  EXPECT_EQ(bmp.GetPixelRGB(18, 10), (TIERGB{7, 7, 7}));
}

// The header alone has to supply the size, colour space, sample count, progressive flag and
// resolution. The RGB file expects 1 dpi, not 0, because libjpeg presets both densities to 1
// before it reads any marker.
TEST(JpegDecode, HeaderOnlyReadsTellSizeColourSpaceAndResolution) {
  std::unique_ptr<TIEBitmap> pic(makePicture(40, 24));
  const struct {
    const char* name;
    Bytes file;
    int colorSpace, samples;
    bool progressive;
    bool hasDpi;
    int dpi;
  } kCases[] = {
      {"writer's 300 dpi", encode(*pic, {}), 2, 3, false, true, 300},
      {"grey, progressive", encode(*pic, {.colorSpace = 1, .progressive = true, .dpiX = 72, .dpiY = 72}), 1, 1, true,
       true, 72},
      {"CMYK", encode(*pic, {.colorSpace = 3}), 3, 4, false, true, 300},
      // An RGB file carries an Adobe marker and no JFIF header: no resolution.
      {"RGB", encode(*pic, {.colorSpace = 0}), 0, 3, false, true, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TIEBitmap bmp;
    jpeg::DecodeResult r;
    // A scale of 8 is asked for on purpose: the file size must still be reported as 40 x 24 and
    // not as 5 x 3, and the scale is handed back although nothing was decoded.
    ASSERT_TRUE(decode(c.file, bmp, {.paramsOnly = true, .scale = 8}, r)) << r.failure;
    EXPECT_EQ(r.fileWidth, 40);
    EXPECT_EQ(r.fileHeight, 24);
    EXPECT_EQ(r.outputWidth, 0);
    EXPECT_EQ(r.scaleUsed, 8);
    EXPECT_EQ(r.colorSpace, c.colorSpace);
    EXPECT_EQ(r.samplesPerPixel, c.samples);
    EXPECT_EQ(r.progressive, c.progressive);
    EXPECT_EQ(r.dpiX, c.dpi);
    EXPECT_EQ(r.dpiY, c.dpi);
    EXPECT_TRUE(bmp.IsEmpty()) << "a header-only read decodes nothing";
  }
}

// The JFIF header's density unit and values, patched into a written file.
TEST(JpegDecode, JfifDensityUnits) {
  std::unique_ptr<TIEBitmap> pic(makePicture(16, 16));
  const Bytes base = encode(*pic, {});
  // The patches below rely on fixed offsets, which this check protects. The identifier stands at
  // 6, after the start marker, the APP0 marker and its length; the version follows at 11, the unit
  // at 13, and the two densities at 14 and 16. The explicit length 5 keeps the NUL in the string
  // compared.
  ASSERT_EQ(std::string(base.begin() + 6, base.begin() + 11), std::string("JFIF\0", 5));
  const struct {
    uint8_t unit;
    uint16_t x, y;
    bool hasDpi;
    int dpiX, dpiY;
  } kCases[] = {
      {2, 72, 72, true, 182, 182},  // dots per centimetre: 182.88 truncated
      {0, 1, 1, true, 1, 1},        // aspect ratio only: the reader falls back to EXIF
      {1, 240, 120, true, 240, 120},
      {3, 72, 72, false, 0, 0},  // unknown unit: nothing
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(int(c.unit));
    Bytes file = base;
    file[13] = c.unit;
    // Densities are big-endian: 240 is stored as 00 F0.
    file[14] = uint8_t(c.x >> 8), file[15] = uint8_t(c.x);
    file[16] = uint8_t(c.y >> 8), file[17] = uint8_t(c.y);
    TIEBitmap bmp;
    jpeg::DecodeResult r;
    ASSERT_TRUE(decode(file, bmp, {.paramsOnly = true}, r));
    EXPECT_EQ(r.hasDpi, c.hasDpi);
    EXPECT_EQ(r.dpiX, c.dpiX);
    EXPECT_EQ(r.dpiY, c.dpiY);
  }
}

// Both sides must still cover the wanted size after the division. 4000 x 3000 at 1/8 is 500 x 375,
// which serves a wish for 500 x 375 but is too low for 500 x 400, so that one gets 1/4. 800 wide
// at 1/2 is one pixel short of 401 and stays at full size. A wanted side of 0 means no reduction.
TEST(JpegDecode, ScaleZeroPicksTheLargestReductionThatCoversTheWantedSize) {
  const struct {
    int fw, fh, ww, wh, expected;
  } kCases[] = {
      {4000, 3000, 500, 400, 4}, {300, 200, 500, 400, 1}, {4000, 3000, 500, 375, 8},
      {4000, 3000, 0, 400, 1},   {801, 601, 400, 300, 2}, {800, 600, 401, 300, 1},
  };
  for (const auto& c : kCases) EXPECT_EQ(jpeg::chooseScale(c.fw, c.fh, c.ww, c.wh), c.expected) << c.fw << "x" << c.fh;

  const Bytes file = makeJpeg(64, 48, 2, 2);
  TIEBitmap bmp;
  jpeg::DecodeResult r;
  // Here the choice is made inside the decoder. 1/2 gives 32 x 24, which covers 30 x 20; 1/4 would
  // give 16 x 12, which does not.
  ASSERT_TRUE(decode(file, bmp, {.scale = 0, .wantedWidth = 30, .wantedHeight = 20}, r));
  EXPECT_EQ(r.scaleUsed, 2);
  EXPECT_EQ(bmp.GetWidth(), 32);
  EXPECT_EQ(bmp.GetHeight(), 24);
}

TEST(JpegDecode, MaxRowsStopsEarlyWithoutFailing) {
  const Bytes file = makeJpeg(40, 100, 2, 2);
  TIEBitmap bmp;
  jpeg::DecodeResult r;
  ASSERT_TRUE(decode(file, bmp, {.maxRows = 16}, r)) << r.failure;
  EXPECT_EQ(r.rowsDecoded, 16);
  // Stopping at 16 of the 100 rows is the caller's wish, so it must not be counted as damage in
  // the way a truncated scan is.
  EXPECT_EQ(r.warningCount, 0);
  // The reference decodes the whole file. This shows that the rows kept are the same ones a full
  // decode gives, not an approximation that depends on where it stopped.
  const Image full = libjpegDecode(file, 1, JCS_RGB);
  const Image ours = fromBitmap(bmp);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(std::memcmp(ours.at(x, y), full.at(x, y), 3), 0) << x << "," << y;
}

TEST(JpegDecode, ProgressReportsEachPercentOnce) {
  const Bytes file = makeJpeg(16, 200, 1, 1);
  // The decoder is called directly here because the shared helper has no parameter for a progress
  // context.
  TIEMemStream in(file.data(), int64_t(file.size()));
  TIEBitmap bmp;
  std::vector<int> seen;
  TIEProgressContext progress;
  progress.Progress = [&](TObject*, int per) { seen.push_back(per); };
  jpeg::DecodeResult r;
  ASSERT_TRUE(jpeg::decode(in, &bmp, {}, progress, r));
  // front() and back() on an empty vector are undefined, so this has to be an ASSERT.
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), 0);
  EXPECT_EQ(seen.back(), 100);
  EXPECT_EQ(seen.size(), 101u);  // 200 rows, 0.5 % each: 0..100, each once
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

TEST(JpegDecode, KeptMarkersComeInFileOrder) {
  std::unique_ptr<TIEBitmap> pic(makePicture(16, 16));
  // The APP2 marker has no payload. It must come back as an empty segment in its place and not be
  // dropped.
  const std::vector<jpeg::Marker> markers = {
      {0xE1, {'E', 'x', 'i', 'f', 0, 0, 1, 2}}, {0xFE, {'h', 'i'}}, {0xE2, {}}, {0xED, {'P', 'h'}}};
  const Bytes file = encode(*pic, {.markers = markers});
  TIEBitmap bmp;
  jpeg::DecodeResult r;
  ASSERT_TRUE(decode(file, bmp, {}, r));
  // The four markers given plus the JFIF header; the size is asserted before the indexing below.
  ASSERT_EQ(r.markers.size(), 5u);
  EXPECT_EQ(r.markers[0].type, 0xE0);  // the library's JFIF header comes first
  for (size_t i = 0; i < markers.size(); ++i) {
    EXPECT_EQ(r.markers[i + 1].type, markers[i].type);
    EXPECT_EQ(r.markers[i + 1].data, markers[i].data);
  }
  // The same result object is used again, so the decode has to clear the markers of the run
  // before. The JFIF header is an APP segment too and disappears with the others.
  ASSERT_TRUE(decode(file, bmp, {.saveComments = false, .saveAppSegments = false}, r));
  EXPECT_TRUE(r.markers.empty());
}

// ---------------------------------------------------------------------------
// Damaged input: never a crash, never a row written outside the bitmap; the
// abort flag tells a failure, and a truncated scan is a short image.

jpeg::DecodeResult decodeBytes(const Bytes& file, bool& aborted, TIEBitmap& bmp, int scale = 1) {
  TIEMemStream in(file.data(), int64_t(file.size()));
  TIEProgressContext progress;
  // Cleared before each decode, so a flag left from an earlier file cannot be taken for this one's
  // failure.
  aborted = false;
  progress.AbortFlag = &aborted;
  jpeg::DecodeResult r;
  // The return value is dropped on purpose: callers judge by the abort flag and by the result's
  // own failed field, and both have to tell the truth.
  jpeg::decode(in, &bmp, {.scale = scale}, progress, r);
  return r;
}

Bytes patched(Bytes b, size_t at, std::initializer_list<uint8_t> bytes) {
  // at() checks the range. If markerAt found nothing and returned the file's size, the patch
  // throws instead of leaving the file undamaged.
  for (uint8_t v : bytes) b.at(at++) = v;
  return b;
}

// Offset of the first byte of the marker segment `marker` (its FF).
size_t markerAt(const Bytes& b, uint8_t marker) {
  // The walk starts after the two bytes of the start marker and goes from segment to segment. The
  // stored length counts its own two bytes, so the step is 2 for the marker plus that length: a
  // JFIF header at 2 with length 16 puts the next segment at 20. This holds only up to the scan
  // header, since the coded data behind it has no lengths.
  for (size_t i = 2; i + 1 < b.size();) {
    // Anything but FF here means the walk is no longer at a marker; the file's size stands for
    // "not found".
    if (b[i] != 0xFF) return b.size();
    if (b[i + 1] == marker) return i;
    i += 2 + (size_t(b[i + 2]) << 8 | b[i + 3]);
  }
  return b.size();
}

TEST(JpegDecode, DamagedInputFailsCleanly) {
  const Bytes good = makeJpeg(61, 45, 2, 2);
  // Offsets within the frame header, counted from its FF: the height is at 5, the width at 7, the
  // number of components at 9 and the first component's sampling factors at 11. In a quantization
  // table segment the byte at 4 carries the table number.
  const size_t sof = markerAt(good, 0xC0), sos = markerAt(good, 0xDA);
  ASSERT_LT(sos, good.size());
  const struct {
    const char* name;
    Bytes file;
    // A part of the failure text, not the whole of it; it is searched for below. libjpeg itself
    // accepts sides up to 65500, so the refusal of the largest size has to come from the decoder's
    // own limit.
    const char* reason;
  } kBad[] = {
      {"empty stream", {}, "Not a JPEG file"},
      // The library's text, named as JPEG's, with its placeholders as "?", then with its values.
      {"not a JPEG", {'G', 'I', 'F', '8', '9', 'a', 0, 0},
       "JPEG: Not a JPEG file: starts with 0x? 0x? (Not a JPEG file: starts with 0x47 0x49)"},
      {"quantization table 15", patched(good, markerAt(good, 0xDB) + 4, {0x0F}),
       "JPEG: Bogus DQT index ? (Bogus DQT index 15)"},
      {"cut inside the frame header", Bytes(good.begin(), good.begin() + long(sof + 6)), ""},
      {"cut before the scan", Bytes(good.begin(), good.begin() + long(sos)), ""},
      {"zero width", patched(good, sof + 7, {0, 0}), "Empty JPEG image"},
      {"five components", patched(good, sof + 9, {5}), ""},
      {"sampling factor 0", patched(good, sof + 11, {0x00}), ""},
      {"65500 x 65500 from a tiny file", patched(good, sof + 5, {0xFF, 0xDC, 0xFF, 0xDC}), "more than the decoder allows"},
  };
  for (const auto& c : kBad) {
    SCOPED_TRACE(c.name);
    bool aborted = false;
    TIEBitmap bmp;
    const jpeg::DecodeResult r = decodeBytes(c.file, aborted, bmp);
    EXPECT_TRUE(aborted);
    EXPECT_TRUE(r.failed);
    EXPECT_NE(r.failure.find(c.reason), std::string::npos) << r.failure;
  }
}

// Once the scan has begun, missing data is no failure: libjpeg supplies an end marker of its own
// and goes on with made-up data. All 45 rows are therefore delivered, and only the warnings tell
// that the file was cut.
TEST(JpegDecode, TruncatedScanGivesAShortImageWithWarnings) {
  const Bytes good = makeJpeg(61, 45, 2, 2);
  const Bytes cut(good.begin(), good.begin() + long(good.size() * 2 / 3));
  bool aborted = false;
  TIEBitmap bmp;
  const jpeg::DecodeResult r = decodeBytes(cut, aborted, bmp);
  EXPECT_FALSE(aborted) << r.failure;
  EXPECT_EQ(r.rowsDecoded, 45);
  EXPECT_GT(r.warningCount, 0);
  // Which warning comes depends on where the data ends: the source running dry gives the first,
  // the entropy decoder meeting a marker too early gives the second.
  EXPECT_TRUE(r.warningCode == JWRN_JPEG_EOF || r.warningCode == JWRN_HIT_MARKER) << r.warningCode;
}

TEST(JpegDecode, EveryTruncationAndByteFlipIsSurvived) {
  // Each prefix and a spread of damaged bytes of two small files; the run
  // under the address sanitizer is the test.
  for (const Bytes& good : {makeJpeg(21, 13, 2, 2), makeJpeg(21, 13, 2, 1, 80, true)}) {
    // Prefixes run from the empty file to one byte short of the whole. Odd lengths are decoded at
    // full size and even ones at 1/4, so both paths meet cuts in every part of the file.
    for (size_t n = 0; n < good.size(); ++n) {
      bool aborted = false;
      TIEBitmap bmp;
      decodeBytes(Bytes(good.begin(), good.begin() + long(n)), aborted, bmp, n % 2 ? 1 : 4);
    }
    // The start marker is left whole; with it damaged, each file would be turned away before the
    // parser saw the rest.
    for (size_t i = 2; i < good.size(); ++i) {
      Bytes bad = good;
      // The pattern changes with the offset, 0x57 at 2 and 0x58 at 3, so neighbouring bytes are
      // not all damaged in the same bits.
      bad[i] ^= uint8_t(0x55 + i);
      bool aborted = false;
      TIEBitmap bmp;
      const jpeg::DecodeResult r = decodeBytes(bad, aborted, bmp, i % 3 ? 1 : 8);
      // A changed byte may be harmless, give warnings or end the decode, so no outcome is
      // demanded. Only where success is claimed must the bitmap have the height that was reported.
      if (!aborted && !r.failed) {
        EXPECT_EQ(bmp.GetHeight(), r.outputHeight);
      }
    }
  }
}

}  // namespace
