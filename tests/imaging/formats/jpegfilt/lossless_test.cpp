// Lossless transforms: output sizes, pixels against the rotated decode of the
// source, exact coefficients, marker copy, grey output, crop rules, damage.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "imaging/formats/jpegfilt.h"
#include "imaging/formats/jpegfilt/libjpeg_bridge.h"
#include "tests/imaging/formats/jpegfilt/fixtures.h"
#include "tests/support/testsupport.h"

namespace {

using namespace jpegtest;

constexpr TIEJpegTransformOp kAllOps[] = {jtoNone,       jtoFlipHorizontal, jtoFlipVertical, jtoTranspose,
                                          jtoTransverse, jtoRotate90,       jtoRotate180,    jtoRotate270};

const char* opName(TIEJpegTransformOp op) {
  static const char* const kNames[] = {"none",       "crop",      "flip H",     "flip V",    "transpose",
                                       "transverse", "rotate 90", "rotate 180", "rotate 270"};
  return kNames[op];
}

bool transposes(TIEJpegTransformOp op) {
  return op == jtoTranspose || op == jtoTransverse || op == jtoRotate90 || op == jtoRotate270;
}

struct Transformed {
  bool ok = false;
  jpeg::TransformResult result;
  Bytes file;
};

Transformed run(const Bytes& source, jpeg::TransformOptions options) {
  TIEMemStream in(source.data(), int64_t(source.size()));
  TMemoryStream out;
  Transformed t;
  t.ok = jpeg::transform(in, out, options, t.result);
  t.file = out.Bytes();
  return t;
}

Transformed run(const Bytes& source, TIEJpegTransformOp op) {
  jpeg::TransformOptions o;
  o.op = op;
  return run(source, o);
}

// The top-left W x H of Img with each pixel moved as Op moves it.
Image expectedPixels(const Image& img, TIEJpegTransformOp op, int outW, int outH) {
  const int w = transposes(op) ? outH : outW, h = transposes(op) ? outW : outH;  // source region
  Image out{outW, outH, img.channels, Bytes(size_t(outW) * size_t(outH) * size_t(img.channels))};
  for (int y = 0; y < outH; ++y)
    for (int x = 0; x < outW; ++x) {
      int sx = x, sy = y;
      switch (op) {
        case jtoFlipHorizontal: sx = w - 1 - x; break;
        case jtoFlipVertical: sy = h - 1 - y; break;
        case jtoTranspose: sx = y, sy = x; break;
        case jtoTransverse: sx = w - 1 - y, sy = h - 1 - x; break;
        case jtoRotate90: sx = y, sy = h - 1 - x; break;
        case jtoRotate180: sx = w - 1 - x, sy = h - 1 - y; break;
        case jtoRotate270: sx = w - 1 - y, sy = x; break;
        default: break;
      }
      std::copy(img.at(sx, sy), img.at(sx, sy) + img.channels,
                out.samples.begin() + long((size_t(y) * outW + x) * img.channels));
    }
  return out;
}

// Chroma is decoded replicated, not interpolated: replication commutes with
// mirroring, so only the rounding of the integer IDCT (and of the colour
// conversion after it) tells a transformed decode from the moved source.
// A misplaced or wrongly signed block moves dozens of levels.
Image decoded(const Bytes& file, bool fancy = false) { return libjpegDecode(file, 1, JCS_RGB, fancy); }
constexpr int kIdctRounding = 4;

// Mirroring moves whole iMCUs only: where the destination is smaller than
// one iMCU across (or down), nothing is mirrored that way.
TIEJpegTransformOp effectiveOp(TIEJpegTransformOp op, bool mirrorX, bool mirrorY) {
  if (op == jtoNone || op == jtoCrop) return op;
  const bool t = transposes(op);
  const bool x = mirrorX && (op == jtoFlipHorizontal || op == jtoRotate90 || op == jtoRotate180 || op == jtoTransverse);
  const bool y = mirrorY && (op == jtoFlipVertical || op == jtoRotate270 || op == jtoRotate180 || op == jtoTransverse);
  static const TIEJpegTransformOp kByTXY[2][2][2] = {{{jtoNone, jtoFlipVertical}, {jtoFlipHorizontal, jtoRotate180}},
                                                     {{jtoTranspose, jtoRotate270}, {jtoRotate90, jtoTransverse}}};
  return kByTXY[t][x][y];
}

TEST(JpegLossless, OutputSizesTrimPartialEdgeIMCUs) {
  // 4:2:0, iMCU 16 x 16: 1000 = 62.5 iMCUs across, 750 = 46.9 down.
  const Bytes source = makeJpeg(1000, 750, 2, 2, 75);
  const struct {
    TIEJpegTransformOp op;
    int width, height;
  } kCases[] = {
      {jtoNone, 1000, 750},     {jtoFlipHorizontal, 992, 750}, {jtoFlipVertical, 1000, 736},
      {jtoTranspose, 750, 1000}, {jtoTransverse, 736, 992},     {jtoRotate90, 736, 1000},
      {jtoRotate180, 992, 736},  {jtoRotate270, 750, 992},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(opName(c.op));
    const Transformed t = run(source, c.op);
    ASSERT_TRUE(t.ok) << t.result.failure;
    EXPECT_EQ(t.result.width, c.width);
    EXPECT_EQ(t.result.height, c.height);
    Coefficients k;
    ASSERT_TRUE(readCoefficients(t.file, k));
    EXPECT_EQ(k.width, c.width);
    EXPECT_EQ(k.height, c.height);
    EXPECT_FALSE(k.progressive);
  }
}

// Sources of every sampling, with partial edge iMCUs and pictures under one iMCU.
struct Source {
  const char* name;
  Bytes file;
};
std::vector<Source> sourcesOfEverySampling() {
  std::unique_ptr<TIEBitmap> grey(makePicture(37, 29, ie8g, 5));
  return {
      {"4:2:0 61x45", makeJpeg(61, 45, 2, 2)},
      {"4:2:2 45x61", makeJpeg(45, 61, 2, 1)},
      {"4:4:4 50x37", makeJpeg(50, 37, 1, 1)},
      {"grey 37x29", encode(*grey, {.colorSpace = 1, .quality = 95})},
      {"progressive 4:2:0 61x45", makeJpeg(61, 45, 2, 2, 95, true)},
      {"4:2:0 smaller than one iMCU, 13x9", makeJpeg(13, 9, 2, 2)},
      {"4:2:0 less than one iMCU high, 40x9", makeJpeg(40, 9, 2, 2)},
      {"4:2:0 less than one iMCU wide, 9x40", makeJpeg(9, 40, 2, 2)},
  };
}

TEST(JpegLossless, PixelsMatchTheRotatedDecodeOfTheSource) {
  for (const auto& s : sourcesOfEverySampling()) {
    const Image source = decoded(s.file);
    ASSERT_FALSE(source.samples.empty());
    Coefficients k;
    ASSERT_TRUE(readCoefficients(s.file, k));
    const int maxH = *std::max_element(k.h.begin(), k.h.end()), maxV = *std::max_element(k.v.begin(), k.v.end());
    for (TIEJpegTransformOp op : kAllOps) {
      SCOPED_TRACE(std::string(s.name) + ", " + opName(op));
      const Transformed t = run(s.file, op);
      ASSERT_TRUE(t.ok) << t.result.failure;
      const int imcuW = 8 * (transposes(op) ? maxV : maxH), imcuH = 8 * (transposes(op) ? maxH : maxV);
      const TIEJpegTransformOp moved = effectiveOp(op, t.result.width >= imcuW, t.result.height >= imcuH);
      const Difference d = compare(decoded(t.file), expectedPixels(source, moved, t.result.width, t.result.height));
      EXPECT_GE(d.max, 0) << "size differs";
      EXPECT_LE(d.max, kIdctRounding);
    }
  }
}

// Asked for it, the transform gives the written picture at one eighth of its size from the blocks it
// holds: sample for sample what the library's 1/8 decode of the written file shows, for every transform
// and sampling, trimmed edges and pictures under one iMCU included. A crop or a grey conversion gives none (their thumbnails come from a decode).
TEST(JpegLossless, TheEighthItGivesIsTheDecodeOfTheResultAtOneEighth) {
  std::vector<Source> sources = sourcesOfEverySampling();
  std::unique_ptr<TIEBitmap> colour(makePicture(50, 37, ie24RGB, 7));
  sources.push_back({"RGB 50x37", encode(*colour, {.colorSpace = 0})});
  // A camera's picture: its detail leaves the chroma's odd terms non-zero, where the 2 x 2 transform's
  // rounding between passes tells a transposed block from the source's.
  sources.push_back({"camera 4:2:0 450x600", readFile(vep::test::photosDir() + "/jpg/orientation/landscape_5.jpg")});
  for (const auto& s : sources) {
    for (TIEJpegTransformOp op : kAllOps) {
      SCOPED_TRACE(std::string(s.name) + ", " + opName(op));
      jpeg::TransformOptions o;
      o.op = op;
      o.wantEighth = [](int32_t) { return true; };
      const Transformed t = run(s.file, o);
      ASSERT_TRUE(t.ok) << t.result.failure;
      ASSERT_TRUE(t.result.eighth);
      const Difference d = compare(fromBitmap(*t.result.eighth), libjpegDecode(t.file, 8, JCS_RGB, true));
      EXPECT_EQ(d.max, 0) << "-1: the size differs";
    }
  }
  jpeg::TransformOptions crop;
  crop.op = jtoCrop;
  crop.crop = TRect(0, 0, 31, 31);
  crop.wantEighth = [](int32_t) { return true; };
  EXPECT_FALSE(run(makeJpeg(61, 45, 2, 2), crop).result.eighth);
}

// Exact checks on a source of whole iMCUs, where nothing is trimmed: each
// transform undone by itself (or four quarter turns) gives back every
// coefficient and the quantization tables.
TEST(JpegLossless, TransformsUndoneGiveBackTheCoefficients) {
  const Bytes source = makeJpeg(64, 48, 2, 2, 85);
  Coefficients original;
  ASSERT_TRUE(readCoefficients(source, original));
  const struct {
    TIEJpegTransformOp op;
    int times;
  } kCases[] = {{jtoNone, 1},      {jtoFlipHorizontal, 2}, {jtoFlipVertical, 2}, {jtoTranspose, 2},
                {jtoTransverse, 2}, {jtoRotate90, 4},       {jtoRotate180, 2},    {jtoRotate270, 4}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(opName(c.op));
    Bytes file = source;
    for (int i = 0; i < c.times; ++i) {
      const Transformed t = run(file, c.op);
      ASSERT_TRUE(t.ok) << t.result.failure;
      file = t.file;
    }
    Coefficients back;
    ASSERT_TRUE(readCoefficients(file, back));
    EXPECT_EQ(back.h, original.h);
    EXPECT_EQ(back.v, original.v);
    EXPECT_EQ(back.quant, original.quant);
    EXPECT_EQ(back.blocks, original.blocks);
  }
  // Rotating 90 then 270 also restores it; a quarter turn transposes the tables.
  const Transformed quarter = run(source, jtoRotate90);
  Coefficients turned;
  ASSERT_TRUE(readCoefficients(quarter.file, turned));
  EXPECT_EQ(turned.h[0], 2);
  EXPECT_EQ(turned.quant[0][1], original.quant[0][8]);
  EXPECT_EQ(turned.quant[0][8], original.quant[0][1]);
  Coefficients back;
  ASSERT_TRUE(readCoefficients(run(quarter.file, jtoRotate270).file, back));
  EXPECT_EQ(back.blocks, original.blocks);
}

TEST(JpegLossless, FlippingTwiceRestoresTheWholeIMCUArea) {
  const Bytes source = makeJpeg(61, 45, 2, 2);  // 3 whole iMCUs across
  Coefficients original, back;
  ASSERT_TRUE(readCoefficients(source, original));
  const Transformed once = run(source, jtoFlipHorizontal);
  ASSERT_TRUE(readCoefficients(run(once.file, jtoFlipHorizontal).file, back));
  EXPECT_EQ(back.width, 48);
  for (int c = 0; c < 3; ++c)
    for (int by = 0; by < back.blockHeight[c]; ++by)
      for (int bx = 0; bx < back.blockWidth[c]; ++bx)
        ASSERT_TRUE(std::equal(back.block(c, by, bx), back.block(c, by, bx) + 64, original.block(c, by, bx)))
            << "component " << c << " block " << bx << "," << by;
}

TEST(JpegLossless, ProgressiveSourceGivesASequentialCopyWithTheSameCoefficients) {
  const Bytes source = makeJpeg(61, 45, 2, 1, 90, true);
  Coefficients original, copy;
  ASSERT_TRUE(readCoefficients(source, original));
  ASSERT_TRUE(original.progressive);
  const Transformed t = run(source, jtoNone);
  ASSERT_TRUE(t.ok);
  ASSERT_TRUE(readCoefficients(t.file, copy));
  EXPECT_FALSE(copy.progressive);
  EXPECT_EQ(copy.blocks, original.blocks);
}

TEST(JpegLossless, CropStartsAtTheIMCUHoldingTheCornerAndCoversWholeIMCUs) {
  const Bytes source = makeJpeg(200, 150, 2, 2, 90);  // 12.5 x 9.4 iMCUs of 16 x 16
  const Image full = decoded(source, false);
  const struct {
    TRect rect;
    int x, y, width, height;
  } kCases[] = {
      {{20, 20, 99, 59}, 16, 16, 96, 48},     // six by three iMCUs
      {{0, 0, 15, 15}, 0, 0, 16, 16},         // exactly one iMCU
      {{0, 0, 199, 149}, 0, 0, 192, 144},     // the whole image: its whole iMCUs
      // Rectangles reaching into the last, partial iMCUs end where the image
      // ends, not with the encoder's padding beyond it.
      {{150, 100, 500, 400}, 144, 96, 56, 54},
      {{199, 149, 199, 149}, 192, 144, 8, 6},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.rect.Left) + "," + std::to_string(c.rect.Top));
    jpeg::TransformOptions o;
    o.op = jtoCrop;
    o.crop = c.rect;
    const Transformed t = run(source, o);
    ASSERT_TRUE(t.ok) << t.result.failure;
    ASSERT_EQ(t.result.width, c.width);
    ASSERT_EQ(t.result.height, c.height);
    Image expected{c.width, c.height, 3, {}};
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x)
        expected.samples.insert(expected.samples.end(), full.at(c.x + x, c.y + y), full.at(c.x + x, c.y + y) + 3);
    const Difference d = compare(decoded(t.file, false), expected);
    EXPECT_GE(d.max, 0);
    EXPECT_LE(d.max, kIdctRounding);
  }
}

TEST(JpegLossless, CropRectanglesOutsideTheImageFailCleanly) {
  const Bytes source = makeJpeg(64, 48, 2, 2);
  const TRect kBad[] = {{-1, 0, 10, 10}, {0, -5, 10, 10}, {64, 0, 70, 10}, {0, 48, 10, 60},
                        {10, 10, 9, 20}, {10, 10, 20, 9}, {2147483647, 0, 2147483647, 10}};
  for (const TRect& r : kBad) {
    SCOPED_TRACE(std::to_string(r.Left) + "," + std::to_string(r.Top) + "-" + std::to_string(r.Right) + "," +
                 std::to_string(r.Bottom));
    jpeg::TransformOptions o;
    o.op = jtoCrop;
    o.crop = r;
    const Transformed t = run(source, o);
    EXPECT_FALSE(t.ok);
    EXPECT_NE(t.result.failure.find("crop rectangle"), std::string::npos) << t.result.failure;
    EXPECT_TRUE(t.file.empty()) << "nothing is written for a refused rectangle";
  }
  // Other codes ignore the rectangle.
  jpeg::TransformOptions o;
  o.op = jtoRotate90;
  o.crop = kBad[0];
  EXPECT_TRUE(run(source, o).ok);
}

TEST(JpegLossless, ForceGrayscaleKeepsTheLuminanceOnly) {
  const Bytes source = makeJpeg(61, 45, 2, 2);
  jpeg::TransformOptions o;
  o.op = jtoRotate90;
  o.forceGrayscale = true;
  const Transformed t = run(source, o);
  ASSERT_TRUE(t.ok) << t.result.failure;
  Coefficients k, original;
  ASSERT_TRUE(readCoefficients(t.file, k));
  ASSERT_TRUE(readCoefficients(source, original));
  EXPECT_EQ(k.components, 1);
  // One component of 1 x 1 sampling: the iMCU is 8 x 8, so less is trimmed.
  EXPECT_EQ(k.width, 40);
  EXPECT_EQ(k.height, 61);
  EXPECT_EQ(k.quant[0][1], original.quant[0][8]);
  TIEBitmap bmp;
  jpeg::DecodeResult r;
  ASSERT_TRUE(decode(t.file, bmp, {}, r));
  EXPECT_EQ(r.colorSpace, 1);

  std::unique_ptr<TIEBitmap> pic(makePicture(24, 16));
  const struct {
    const char* name;
    Bytes file;
    const char* reason;
  } kRefused[] = {
      {"CMYK", encode(*pic, {.colorSpace = 3}), "Unsupported color conversion request"},
      {"RGB", encode(*pic, {.colorSpace = 0}), "Unsupported color conversion request"},
  };
  for (const auto& c : kRefused) {
    SCOPED_TRACE(c.name);
    const Transformed bad = run(c.file, o);
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.result.failure, c.reason);
  }
  // Luminance at less than full resolution (sampling bytes patched: Y 1x1,
  // chroma 2x2) would leave blocks missing: refused before any is read.
  Bytes odd = makeJpeg(32, 32, 1, 1);
  size_t sof = 2;
  while (!(odd[sof] == 0xFF && odd[sof + 1] == 0xC0)) ++sof;
  odd[sof + 11] = 0x11;
  odd[sof + 14] = 0x22;
  odd[sof + 17] = 0x22;
  const Transformed refused = run(odd, o);
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.result.failure.find("subsampled"), std::string::npos) << refused.result.failure;
}

TEST(JpegLossless, MarkerCopyKeepsWhatIsAskedOnce) {
  std::unique_ptr<TIEBitmap> pic(makePicture(32, 16));
  const std::vector<jpeg::Marker> markers = {
      {0xE1, {'E', 'x', 'i', 'f', 0, 0}}, {0xFE, {'n', 'o', 't', 'e'}}, {0xE2, {1, 2, 3}}, {0xED, {'8', 'B', 'I', 'M'}}};
  const Bytes source = encode(*pic, {.markers = markers});
  std::vector<jpeg::Marker> adobeMarkers = markers;
  adobeMarkers.push_back({0xE0, {'J', 'F', 'X', 'X', 0, 0x10}});  // an APP0 that is no JFIF header stays
  const Bytes rgb = encode(*pic, {.colorSpace = 0, .markers = adobeMarkers});

  const struct {
    const char* name;
    const Bytes& file;
    TIEJpegMarkerCopy copy;
    std::vector<uint8_t> types;
  } kCases[] = {
      {"none", source, jmcNone, {0xE0}},
      {"comments", source, jmcComments, {0xE0, 0xFE}},
      {"all", source, jmcAll, {0xE0, 0xE1, 0xFE, 0xE2, 0xED}},
      // An RGB file: the library writes its own Adobe marker; the source's is not copied again.
      {"all, RGB", rgb, jmcAll, {0xEE, 0xE1, 0xFE, 0xE2, 0xED, 0xE0}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    jpeg::TransformOptions o;
    o.op = jtoRotate180;
    o.markerCopy = c.copy;
    const Transformed t = run(c.file, o);
    ASSERT_TRUE(t.ok) << t.result.failure;
    TIEBitmap bmp;
    jpeg::DecodeResult r;
    ASSERT_TRUE(decode(t.file, bmp, {.paramsOnly = true}, r));
    std::vector<uint8_t> types;
    for (const auto& m : r.markers) types.push_back(m.type);
    EXPECT_EQ(types, c.types);
    for (const auto& m : r.markers)
      for (const auto& want : adobeMarkers)
        if (m.type == want.type && m.type != 0xE0) {
          EXPECT_EQ(m.data, want.data);
        }
  }
}

TEST(JpegLossless, DamagedSourcesFailOrGiveAnImageButNeverCrash) {
  const Bytes good = makeJpeg(21, 13, 2, 2);
  const struct {
    const char* name;
    Bytes file;
  } kBad[] = {{"empty", {}}, {"no JPEG", {1, 2, 3, 4, 5}}, {"SOI only", {0xFF, 0xD8}}};
  for (const auto& c : kBad) {
    SCOPED_TRACE(c.name);
    const Transformed t = run(c.file, jtoRotate90);
    EXPECT_FALSE(t.ok);
    EXPECT_FALSE(t.result.failure.empty());
  }
  // Every prefix and a spread of damaged bytes, under the address sanitizer.
  for (size_t n = 0; n < good.size(); ++n) run(Bytes(good.begin(), good.begin() + long(n)), kAllOps[n % 8]);
  for (size_t i = 2; i < good.size(); ++i) {
    Bytes bad = good;
    bad[i] ^= uint8_t(0x3C + i);
    run(bad, kAllOps[i % 8]);
  }
}

// Compressed data that read with warnings (cut short, corrupt) are not rewritten: the result would
// lose what a recovery tool could still find in them.
TEST(JpegLossless, DamagedCompressedDataFail) {
  const Bytes good = makeJpeg(300, 200, 2, 2);
  Bytes cut(good.begin(), good.begin() + long(good.size() * 3 / 4));
  Bytes corrupt = good;
  std::fill(corrupt.end() - 600, corrupt.end() - 560, uint8_t(0xFF));
  const Transformed fromCut = run(cut, jtoRotate90);
  EXPECT_FALSE(fromCut.ok);
  EXPECT_NE(fromCut.result.failure.find("damaged"), std::string::npos) << fromCut.result.failure;
  EXPECT_FALSE(run(corrupt, jtoRotate90).ok);
  EXPECT_TRUE(run(good, jtoRotate90).ok);
}

// The reason of damaged data is the library's warning with its numbers, as libjpeg's own decoder
// prints it for the same bytes: a restart marker out of turn, and a picture cut right before one (the
// library then reads the end-of-image marker the source adds after the last byte).
TEST(JpegLossless, DamagedDataReasonIsTheLibrarysWarningWithItsNumbers) {
  const ToolRun restarts = runTool("jpegtran -restart 1", makeJpeg(300, 200, 2, 2));
  ASSERT_TRUE(restarts.messages.empty());
  const Bytes& good = restarts.output;
  std::vector<size_t> rst;  // where each restart marker stands
  for (size_t i = 0; i + 1 < good.size(); ++i)
    if (good[i] == 0xFF && good[i + 1] >= 0xD0 && good[i + 1] <= 0xD7) rst.push_back(i);
  ASSERT_GE(rst.size(), 4u);
  Bytes renumbered = good;
  renumbered[rst[1] + 1] = 0xD6;
  const Bytes cut(good.begin(), good.begin() + long(rst[3]));
  Bytes cutWithEnd = cut;
  cutWithEnd.insert(cutWithEnd.end(), {0xFF, 0xD9});
  const struct {
    const char* name;
    Bytes file, asTheLibraryReadsIt;
    const char* warning;
  } kCases[] = {
      {"RST1 written as RST6", renumbered, renumbered, "Corrupt JPEG data: found marker 0xd6 instead of RST1"},
      {"cut before RST3", cut, cutWithEnd, "Corrupt JPEG data: found marker 0xd9 instead of RST3"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> oracle = runTool("djpeg", c.asTheLibraryReadsIt).messages;
    ASSERT_EQ(oracle, std::vector<std::string>{c.warning});
    // Through the entry point the renamer's turn takes, whose reason its log line shows.
    TIEMemStream in(c.file.data(), int64_t(c.file.size()));
    TMemoryStream out;
    bool aborted = false;
    TIEProgressContext progress;
    progress.AbortFlag = &aborted;
    IEJPEGLosslessTransform(in, out, &progress, jtoRotate90, false, jmcAll, TRect(), true);
    EXPECT_TRUE(aborted);
    EXPECT_EQ(jpeg::lastFailure(), "JPEG: the compressed data are damaged (" + oracle[0] + ")");
  }
  EXPECT_TRUE(run(good, jtoRotate90).ok);
}

TEST(JpegLossless, ShortWriteFails) {
  const Bytes source = makeJpeg(300, 200, 2, 2);
  TIEMemStream in(source.data(), int64_t(source.size()));
  ShortStream out(1000);
  jpeg::TransformOptions o;
  o.op = jtoRotate90;
  jpeg::TransformResult r;
  EXPECT_FALSE(jpeg::transform(in, out, o, r));
  EXPECT_TRUE(r.failed);
}

TEST(JpegLossless, EntryPointFindsTheImageAndReportsFailureByTheFlag) {
  const Bytes jpegBytes = makeJpeg(40, 24, 2, 2);
  Bytes padded(10, 0x20);
  padded.insert(padded.end(), jpegBytes.begin(), jpegBytes.end());
  TIEMemStream in(padded.data(), int64_t(padded.size()));
  TMemoryStream out;
  bool aborted = false;
  TIEProgressContext progress;
  progress.AbortFlag = &aborted;
  IEJPEGLosslessTransform(in, out, &progress, jtoRotate90, false, jmcAll, TRect(), false);
  EXPECT_FALSE(aborted) << jpeg::lastFailure();
  Coefficients k;
  ASSERT_TRUE(readCoefficients(out.Bytes(), k));
  EXPECT_EQ(k.width, 16);
  EXPECT_EQ(k.height, 40);

  // No start of image within 150 bytes: nothing is written.
  Bytes far(150, 0x20);
  far.insert(far.end(), jpegBytes.begin(), jpegBytes.end());
  TIEMemStream farIn(far.data(), int64_t(far.size()));
  TMemoryStream farOut;
  IEJPEGLosslessTransform(farIn, farOut, &progress, jtoRotate90, false, jmcAll, TRect(), false);
  EXPECT_TRUE(aborted);
  EXPECT_EQ(farOut.Size(), 0);
}

}  // namespace
