// The GIF writer: round trips through our reader in each mode, giflib's and
// netpbm's tools on what we write, comments, alpha and failing streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "imaging/formats/giffilter/internal.h"
#include "imaging/io/ioparams.h"
#include "tests/imaging/formats/netpbm_oracle.h"
#include "tests/support/failures.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The outcome of one write, with the bytes that reached the stream.
struct Written : vep::test::EntryOutcome {
  Bytes file;
};

Written writeGif(TIEBitmap& bmp, TIOParamsVals& params) {
  Written w;
  TMemoryStream s;
  vep::test::runEntry(w, [&](TIEProgressContext& progress) { IEWriteGIF(s, &bmp, params, progress); });
  // The bytes are taken whether or not the write aborted, so callers check aborted before they
  // look into the file.
  w.file = s.Bytes();
  return w;
}

// Decodes frame 0 with its mask and returns whether the reader finished without abort. The
// caller's mask is replaced in either case, and becomes null when the reader made none.
bool readBack(const Bytes& file, TIEBitmap& bmp, TIOParamsVals& params, std::unique_ptr<TIEMask>& mask) {
  TBytesStream s(file.data(), int64_t(file.size()));
  bool aborted = false;
  TIEProgressContext progress;
  progress.AbortFlag = &aborted;
  int32_t frames = 0;
  TIEMask* m = nullptr;
  IEReadGIF(s, &bmp, frames, params, progress, false, m, false);
  mask.reset(m);
  return !aborted;
}

std::unique_ptr<TIEBitmap> palettePicture(int w, int h, int colours) {
  auto bmp = std::make_unique<TIEBitmap>(w, h, ie8p);
  // All 256 entries are set, and their green values 255 - i all differ, so a pixel written with a
  // wrong index cannot come back in the right colour.
  for (int i = 0; i < 256; ++i) bmp->SetPaletteColor(i, IEMakeRGB(uint8_t(i * 7), uint8_t(255 - i), uint8_t(i * 3)));
  // The largest sum bounds the indexes used: a 33 x 17 picture reaches 32 * 5 + 16 * 3 = 208, so
  // with 256 colours the modulo changes nothing there.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) bmp->SetPixel8(x, y, uint8_t((x * 5 + y * 3) % colours));
  return bmp;
}

TEST(GifWrite, RoundTripsInEveryMode) {
  TIEBitmap bw(21, 7, ie1g);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 21; ++x) bw.SetPixelRGB(x, y, (x + y) % 3 ? IEMakeRGB(255, 255, 255) : TIERGB{});
  TIEBitmap grey(19, 6, ie8g);
  // The values run up to 18 * 13 + 5 = 239 without wrapping, and all 114 are different, so 8 bits
  // can hold each grey exactly.
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 19; ++x) grey.SetPixel8(x, y, uint8_t(x * 13 + y));
  auto pal256 = palettePicture(33, 17, 256);
  // Only indexes 0 to 15 occur here, which is what lets the 4-bit case be lossless despite the
  // palette of 256.
  auto pal16 = palettePicture(33, 17, 16);
  const struct {
    const char* name;
    TIEBitmap* bmp;
    int bpp;
    bool interlaced;
  } kCases[] = {{"1 bit", &bw, 1, false},          {"1 bit interlaced", &bw, 1, true},
                {"palette at 8 bits", pal256.get(), 8, false}, {"palette at 4 bits, interlaced", pal16.get(), 4, true},
                {"grey at 8 bits", &grey, 8, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TIOParamsVals wp(nullptr);
    wp.BitsPerSample = c.bpp;
    wp.GIFInterlaced = c.interlaced;
    const Written w = writeGif(*c.bmp, wp);
    ASSERT_FALSE(w.aborted) << w.failure;
    TIEBitmap back;
    TIOParamsVals rp(nullptr);
    std::unique_ptr<TIEMask> mask;
    ASSERT_TRUE(readBack(w.file, back, rp, mask));
    EXPECT_EQ(rp.BitsPerSample, c.bpp);
    EXPECT_EQ(rp.GIFInterlaced, c.interlaced);
    EXPECT_EQ(oracle::maxDifference(oracle::fromBitmap(back, false), oracle::fromBitmap(*c.bmp, false)), 0);
    // A second decoder catches mistakes that our writer and reader share and that a round trip
    // would cancel out. Without the tool the round trip still counts.
    if (oracle::have("giftopnm")) {
      const oracle::Image theirs = oracle::toRgb(oracle::run("giftopnm {in} > {out}", w.file, ".gif", ".pnm"));
      EXPECT_EQ(oracle::maxDifference(oracle::fromBitmap(back, false), theirs), 0);
    }
  }
}

// A smooth colour gradient of Width x Height distinct colours, or a pattern
// of Few colours.
std::unique_ptr<TIEBitmap> colourPicture(int w, int h, int few = 0) {
  auto bmp = std::make_unique<TIEBitmap>(w, h, ie24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Few selects a repeating pattern whose green values, 200 - i * 11, keep its colours apart.
      // Zero selects the gradient, whose channels stay inside 0 to 255 at 61 x 37, so it has no
      // jumps from wrapping.
      const int i = few ? (x + 2 * y) % few : 0;
      bmp->SetPixelRGB(x, y, few ? IEMakeRGB(uint8_t(i * 37), uint8_t(200 - i * 11), uint8_t(i * 89))
                                 : IEMakeRGB(uint8_t(40 + x * 3), uint8_t(60 + y * 4), uint8_t(128 + x - y)));
    }
  return bmp;
}

TEST(GifWrite, ColourPicturesAreQuantized) {
  auto many = colourPicture(61, 37), few = colourPicture(29, 11, 13);
  TIEBitmap rgb48(17, 9, ieRGB48);
  // A factor of 257 repeats a byte in both halves of the word, so reducing to 24 bits gives that
  // byte back exactly. The 17 * 9 = 153 colours fit 256 entries, hence the tolerance of 0.
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 17; ++x)
      rgb48.SetPixelRGB48(x, y, TIERGB48{uint16_t(x * 15 * 257), uint16_t(y * 28 * 257), uint16_t(77 * 257)});
  TIEBitmap rgb48As24(17, 9, ie24RGB);
  rgb48As24.CopyAndConvertFormat(&rgb48);
  const struct {
    const char* name;
    TIEBitmap* bmp;
    TIEBitmap* colours;  // the picture's colours in 24 bits
    int bpp;
    int tolerance;  // from the picture, an independent bound on the quantizer
  } kCases[] = {{"gradient at 8 bits", many.get(), many.get(), 8, 32},
                {"gradient at 4 bits, interlaced", many.get(), many.get(), 4, 64},
                {"13 colours at 4 bits: exact", few.get(), few.get(), 4, 0},
                {"48-bit colour", &rgb48, &rgb48As24, 8, 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TIOParamsVals wp(nullptr);
    wp.BitsPerSample = c.bpp;
    wp.GIFInterlaced = c.bpp == 4;
    const Written w = writeGif(*c.bmp, wp);
    ASSERT_FALSE(w.aborted) << w.failure;
    TIEBitmap back;
    TIOParamsVals rp(nullptr);
    std::unique_ptr<TIEMask> mask;
    ASSERT_TRUE(readBack(w.file, back, rp, mask));
    EXPECT_EQ(rp.BitsPerSample, c.bpp);
    const oracle::Image ours = oracle::fromBitmap(back, false);
    // The file must match the reference quantizer exactly, with 1 << 4 = 16 or 1 << 8 = 256
    // colours. The next check is against the picture itself, so an error common to both quantizers
    // would still be bounded.
    EXPECT_EQ(oracle::maxDifference(ours, oracle::quantized(*c.colours, 1 << c.bpp)), 0);
    EXPECT_LE(oracle::maxDifference(ours, oracle::fromBitmap(*c.colours, false)), c.tolerance);
    const oracle::Image theirs = oracle::toRgb(oracle::run("giftopnm {in} > {out}", w.file, ".gif", ".pnm"));
    EXPECT_EQ(oracle::maxDifference(ours, theirs), 0);
  }
}

TEST(GifWrite, OneBitFromColour) {
  // Two colours become black (the darker) and white; more are converted to 1 bit.
  auto two = colourPicture(19, 5, 2);
  auto many = colourPicture(19, 5);
  // The left nine columns stay at or below 24 in each channel and the others at or above 200, so
  // the split does not hang on an exact threshold.
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 19; ++x)
      many->SetPixelRGB(x, y, x < 9 ? IEMakeRGB(uint8_t(x * 3), uint8_t(y * 5), 20)
                                    : IEMakeRGB(uint8_t(200 + x * 2), uint8_t(230 + y * 4), uint8_t(240 - x)));
  for (TIEBitmap* bmp : {two.get(), many.get()}) {
    SCOPED_TRACE(bmp == two.get() ? "two colours" : "many colours");
    TIOParamsVals wp(nullptr);
    wp.BitsPerSample = 1;
    const Written w = writeGif(*bmp, wp);
    ASSERT_FALSE(w.aborted) << w.failure;
    TIEBitmap back;
    TIOParamsVals rp(nullptr);
    std::unique_ptr<TIEMask> mask;
    ASSERT_TRUE(readBack(w.file, back, rp, mask));
    ASSERT_EQ(back.GetPixelFormat(), ie1g);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 19; ++x) {
        const TIERGB c = bmp->GetPixelAsRGB(x, y);
        // The two colours are (0, 200, 0) and (37, 189, 89). The first is the darker overall
        // although its green is the higher, so comparing green alone would swap black and white.
        const bool darker = bmp == two.get() ? c == IEMakeRGB(0, 200, 0) : x < 9;
        EXPECT_EQ(back.GetPixelAsRGB(x, y), darker ? TIERGB{} : IEMakeRGB(255, 255, 255)) << x << "," << y;
      }
    const oracle::Image theirs = oracle::toRgb(oracle::run("giftopnm {in} > {out}", w.file, ".gif", ".pnm"));
    EXPECT_EQ(oracle::maxDifference(oracle::fromBitmap(back, false), theirs), 0);
  }
}

TEST(GifWrite, OneBitLeavesThePictureItWritesAsItIs) {
  // A 48-bit picture reaches one bit through 24-bit colour; the picture
  // itself keeps its format and every word.
  TIEBitmap deep(6, 2, ieRGB48);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 6; ++x)
      deep.SetPixelRGB48(x, y, TIERGB48{uint16_t(x * 9001 + 7), uint16_t(y * 30001 + 3), uint16_t(x * y + 1)});
  // Row 1 is the one copied because y = 1 gives nonzero words in all three channels; in row 0 blue
  // would be 1 throughout.
  const Bytes before(static_cast<uint8_t*>(deep.GetScanline(1)),
                     static_cast<uint8_t*>(deep.GetScanline(1)) + deep.GetRowLen());
  TIOParamsVals wp(nullptr);
  wp.BitsPerSample = 1;
  const Written w = writeGif(deep, wp);
  ASSERT_FALSE(w.aborted) << w.failure;
  EXPECT_EQ(deep.GetPixelFormat(), ieRGB48);
  // The scanline is fetched anew instead of reusing the earlier pointer, which would dangle if the
  // bitmap's storage had been replaced.
  EXPECT_TRUE(std::equal(before.begin(), before.end(), static_cast<uint8_t*>(deep.GetScanline(1))));
}

TEST(GifWrite, ColoursMissingFromThePictureTakeTheNearestEntry) {
  // Neither the background nor the transparent colour is in the picture:
  // they must name the entry nearest to them, not one past the table.
  auto few = colourPicture(8, 3, 3);  // (0,200,0), (37,189,89), (74,178,178)
  TIOParamsVals wp(nullptr);
  // Two bits give a table of four entries, one more than the picture has colours.
  wp.BitsPerSample = 2;
  wp.GIFBackground = IEMakeRGB(70, 180, 170);
  wp.GIFTransparent = true;
  wp.GIFTransparentColor = IEMakeRGB(1, 199, 2);
  const Written w = writeGif(*few, wp);
  ASSERT_FALSE(w.aborted) << w.failure;
  // Table entries start at byte 13, after the signature and screen descriptor, three bytes each;
  // entry 2 is at 19 to 21.
  const auto entry = [&](int i) { return IEMakeRGB(w.file[13 + 3 * i], w.file[14 + 3 * i], w.file[15 + 3 * i]); };
  // Byte 11 is the background index. (70, 180, 170) is off by only 4, 2 and 8 from (74, 178, 178).
  EXPECT_EQ(entry(w.file[11]), IEMakeRGB(74, 178, 178)) << "background";
  // The graphic control extension follows the table at 13 + 12 = 25. Its transparent index is the
  // seventh byte, after introducer, label, size, flags and the two delay bytes.
  const size_t gce = 13 + 4 * 3;
  ASSERT_EQ(w.file[gce + 1], 0xF9);
  EXPECT_EQ(entry(w.file[gce + 6]), IEMakeRGB(0, 200, 0)) << "transparent colour";
}

TEST(GifWrite, AlphaReservesTheLastIndex) {
  // At 10 x 4 the highest index used is 9 * 5 + 3 * 3 = 54, so no opaque pixel competes for index
  // 255.
  auto bmp = palettePicture(10, 4, 256);
  bmp->SetAlpha(3, 2, 0);
  // An alpha of 254 is almost opaque, yet GIF knows no partial transparency, and this pixel is
  // expected to become fully transparent too.
  bmp->SetAlpha(4, 2, 254);
  TIOParamsVals wp(nullptr);
  const Written w = writeGif(*bmp, wp);
  ASSERT_FALSE(w.aborted) << w.failure;
  // 0x80 announces the table, and the low three bits, 7, give its size as 2 << 7 = 256.
  EXPECT_EQ(w.file[10], 0xF7) << "a global table of 256 entries";
  const size_t gce = 13 + 256 * 3;
  ASSERT_EQ(w.file[gce], 0x21);
  EXPECT_EQ(w.file[gce + 1], 0xF9);
  EXPECT_EQ(w.file[gce + 3] & 1, 1);
  EXPECT_EQ(w.file[gce + 6], 255) << "transparent index";
  TIEBitmap back;
  TIOParamsVals rp(nullptr);
  std::unique_ptr<TIEMask> mask;
  ASSERT_TRUE(readBack(w.file, back, rp, mask));
  ASSERT_TRUE(mask);
  EXPECT_EQ(mask->GetPixel(3, 2), 0);
  EXPECT_EQ(mask->GetPixel(4, 2), 0);
  EXPECT_EQ(mask->GetPixel(5, 2), 255);
}

TEST(GifWrite, ExtensionsAsGiflibSeesThem) {
  TIEBitmap bw(8, 2, ie1g);
  bw.Fill(0);
  const std::string longText(300, 'x');
  for (bool withComments : {false, true}) {
    SCOPED_TRACE(withComments);
    TIOParamsVals wp(nullptr);
    wp.BitsPerSample = 1;
    wp.GIFDelayTime = 25;
    if (withComments) {
      wp.GIFComments.Add("first");
      wp.GIFComments.Add("");
      wp.GIFComments.Add(longText);
    }
    const Written w = writeGif(bw, wp);
    ASSERT_FALSE(w.aborted) << w.failure;
    // Without comments the file still ends in a comment extension that holds nothing but its
    // terminator, followed by the trailer.
    const Bytes noComment = {0x21, 0xFE, 0x00, 0x3B};
    if (!withComments) {
      EXPECT_TRUE(std::equal(noComment.begin(), noComment.end(), w.file.end() - 4));
    }
    TIEBitmap back;
    TIOParamsVals rp(nullptr);
    std::unique_ptr<TIEMask> mask;
    ASSERT_TRUE(readBack(w.file, back, rp, mask));
    EXPECT_EQ(rp.GIFDelayTime, 25);
    if (withComments) {
      // The empty string leaves no entry, since a sub-block of length 0 would end the extension. A
      // sub-block holds at most 255 bytes, so the 300 characters take two, and each is read as a
      // separate entry: 1 + 2 = 3.
      ASSERT_EQ(rp.GIFComments.Count(), 3);
      EXPECT_EQ(rp.GIFComments.Get(0), "first");
      EXPECT_EQ(rp.GIFComments.Get(1) + rp.GIFComments.Get(2), longText);
    }
    if (!oracle::have("giftext")) continue;
    const std::string dir = oracle::tempDir();
    {
      // The stream lives in a block of its own so that it is closed, and its data flushed, before
      // giftext opens the file.
      std::ofstream f(dir + "/a.gif", std::ios::binary);
      f.write(reinterpret_cast<const char*>(w.file.data()), std::streamsize(w.file.size()));
    }
    // giftext lists an empty comment extension, then gives up on its missing data.
    const std::string cmd = "giftext " + dir + "/a.gif > " + dir + "/a.txt 2>&1";
    (void)std::system(cmd.c_str());
    std::ifstream t(dir + "/a.txt");
    const std::string text((std::istreambuf_iterator<char>(t)), {});
    EXPECT_NE(text.find("GIF89 graphics control"), std::string::npos) << text;
    EXPECT_NE(text.find("DelayTime: 25"), std::string::npos) << text;
    // This holds in both rounds, because the empty extension is listed as a comment as well.
    EXPECT_NE(text.find("GIF89 comment"), std::string::npos) << text;
    std::filesystem::remove_all(dir);
  }
}

TEST(GifWrite, FailuresAreReported) {
  auto pal = palettePicture(64, 64, 256);
  {
    TIOParamsVals wp(nullptr);
    // A version string shorter than the six-byte signature makes the writer abort.
    wp.GIFVersion = "GIF";
    EXPECT_TRUE(writeGif(*pal, wp).aborted);
  }
  // Header and table take 13 + 768 = 781 bytes, so the stream fills up at the very start, inside
  // the table, and twice after it.
  for (int64_t limit : {0, 20, 900, 2000}) {
    SCOPED_TRACE(limit);
    oracle::LimitedStream full(limit);
    bool aborted = false;
    TIEProgressContext progress;
    progress.AbortFlag = &aborted;
    TIOParamsVals wp(nullptr);
    IEWriteGIF(full, pal.get(), wp, progress);
    EXPECT_TRUE(aborted);
  }
}

TEST(GifRead, ImageMagickFilesMatchGiftopnm) {
  if (!oracle::have("convert") || !oracle::have("giftopnm")) GTEST_SKIP() << "imagemagick or netpbm is not installed";
  const std::string dir = oracle::tempDir();
  oracle::Image src{37, 21, 3, {}};
  for (int y = 0; y < 21; ++y)
    for (int x = 0; x < 37; ++x) src.samples.insert(src.samples.end(), {uint8_t(x * 7), uint8_t(y * 12), uint8_t((x * y) & 0xF0)});
  oracle::writePam(dir + "/src.pam", src);
  // The options vary row order and table size, so the reader meets layouts that our own writer did
  // not produce.
  for (const char* options : {"", "-interlace GIF", "-colors 16", "-colors 2"}) {
    SCOPED_TRACE(options);
    const std::string gif = dir + "/t.gif";
    ASSERT_EQ(std::system(("convert " + dir + "/src.pam " + options + " " + gif + " 2>/dev/null").c_str()), 0);
    std::ifstream f(gif, std::ios::binary);
    const Bytes file((std::istreambuf_iterator<char>(f)), {});
    TIEBitmap ours;
    TIOParamsVals rp(nullptr);
    std::unique_ptr<TIEMask> mask;
    // readBack returns only a yes or no, so the reader's last message is added here to say why.
    ASSERT_TRUE(readBack(file, ours, rp, mask)) << ie::detail::gif::lastFailure();
    const oracle::Image theirs = oracle::toRgb(oracle::run("giftopnm {in} > {out}", file, ".gif", ".pnm"));
    // The comparison is with giftopnm and not with the source picture, because convert may reduce
    // the colours when it writes a GIF.
    EXPECT_EQ(oracle::maxDifference(oracle::fromBitmap(ours, false), theirs), 0);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
