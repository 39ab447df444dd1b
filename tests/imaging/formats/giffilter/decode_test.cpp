// The GIF reader on files built in code: frames, pixel formats, transparency,
// extensions, and damaged files that must fail without harm.
#include <gtest/gtest.h>

#include <memory>

#include "imaging/formats/giffilter/internal.h"
#include "imaging/io/ioparams.h"
#include "imaging/view/varadivview.h"
#include "tests/imaging/formats/giffilter/fixtures.h"
#include "tests/support/failures.h"

namespace {

using namespace giftest;

// One read's result: the outcome part (aborted, failure) is filled by runEntry, frames by the
// reader through a reference, and the mask is owned here, so it is freed with the result.
struct ReadResult : vep::test::EntryOutcome {
  int32_t frames = 0;
  std::unique_ptr<TIEMask> mask;
};

ReadResult readGif(const Bytes& file, TIEBitmap& bmp, TIOParamsVals& params, bool paramsOnly = false,
                   bool noMask = false) {
  ReadResult r;
  TBytesStream s(file.data(), int64_t(file.size()));
  TIEMask* mask = nullptr;
  // The reader hands a mask back through a raw pointer that starts as null. It is moved into the
  // result straight after the call, also when the read aborted, so no test has to delete it.
  vep::test::runEntry(
      r, [&](TIEProgressContext& progress) { IEReadGIF(s, &bmp, r.frames, params, progress, paramsOnly, mask, noMask); });
  r.mask.reset(mask);
  return r;
}

const std::vector<Rgb> kFour = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};

// Test indexes below the given number of colours. The i / w term shifts each row: with 8 x 8
// pixels and 4 colours, row 1 starts at (56 + 1) % 4 = 1, where 56 % 4 alone would repeat row 0
// and hide swapped rows.
Bytes ramp(int w, int h, int colours) {
  Bytes p(size_t(w) * size_t(h));
  for (size_t i = 0; i < p.size(); ++i) p[i] = uint8_t((i * 7 + i / size_t(w)) % size_t(colours));
  return p;
}

TEST(GifRead, FramesAreCountedAndTheOneAskedForDecoded) {
  GifBytes g;
  g.header(6, 4, kFour);
  // Each frame differs in all that is checked later: frame f has disposal method f (bits 2 and up
  // of the packed byte), delay 10 * f, left edge f, and is filled with index f.
  for (int f = 0; f < 3; ++f) g.control(uint8_t(f << 2), uint16_t(10 * f), 0).image(f, 0, 5, 4, Bytes(20, uint8_t(f)), 2);
  g.comment({"one", "two"}).trailer();
  for (int wanted : {0, 2, 5}) {
    SCOPED_TRACE(wanted);
    TIEBitmap bmp;
    TIOParamsVals params(nullptr);
    params.GIFImageIndex = wanted;
    const ReadResult r = readGif(g.bytes(), bmp, params);
    EXPECT_FALSE(r.aborted) << r.failure;
    // The count is 3 even when frame 0 is wanted, so the reader has to walk on to the trailer
    // after decoding its frame.
    EXPECT_EQ(r.frames, 3);
    EXPECT_EQ(params.GIFImageCount, 3);
    // The two strings are sub-blocks of one comment extension, and each becomes an entry of its
    // own.
    EXPECT_EQ(params.GIFComments.Count(), 2);
    if (wanted > 2) {
      EXPECT_TRUE(bmp.IsEmpty()) << "a frame beyond the last decodes nothing";
      continue;
    }
    // The bitmap has the frame's width of 5, not the screen's 6.
    EXPECT_EQ(bmp.GetWidth(), 5);
    EXPECT_EQ(params.GIFXPosition, wanted);
    EXPECT_EQ(params.GIFDelayTime, 10 * wanted);
    EXPECT_EQ(params.GIFDisposalMethod, wanted);
    const Rgb c = kFour[size_t(wanted)];
    EXPECT_EQ(bmp.GetPixelRGB(4, 3), IEMakeRGB(c.r, c.g, c.b));
  }
}

TEST(GifRead, PixelFormatsByTable) {
  // Nine pixels a row make a 1-bit row spill into a second byte, and the last pixel of both rows
  // is set, so losing that byte would show.
  const Bytes nine = {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1};  // 9 x 2
  const struct {
    const char* name;
    std::vector<Rgb> table;
    bool native;
    TIEPixelFormat format;
  } kCases[] = {
      {"black and white", {{0, 0, 0}, {255, 255, 255}}, false, ie1g},
      {"red and blue", {{255, 0, 0}, {0, 0, 255}}, false, ie24RGB},
      {"red and blue, native", {{255, 0, 0}, {0, 0, 255}}, true, ie8p},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Bytes file = GifBytes().header(9, 2, c.table).image(0, 0, 9, 2, nine, 1).trailer().bytes();
    TIEBitmap bmp;
    TIOParamsVals params(nullptr);
    params.NativePixelFormat = c.native;
    const ReadResult r = readGif(file, bmp, params);
    ASSERT_FALSE(r.aborted) << r.failure;
    // A two-entry table gives a 1-bit bitmap only when it is black and white. Other colours are
    // expanded to 24 bits, unless the native format is asked for, which keeps indexes and palette.
    ASSERT_EQ(bmp.GetPixelFormat(), c.format);
    EXPECT_EQ(params.BitsPerSample, 1);
    EXPECT_EQ(params.ColorMapCount, 2);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 9; ++x) {
        const Rgb e = c.table[nine[size_t(y * 9 + x)]];
        EXPECT_EQ(bmp.GetPixelAsRGB(x, y), IEMakeRGB(e.r, e.g, e.b)) << x << "," << y;
      }
    if (c.format == ie8p) {
      EXPECT_EQ(bmp.PaletteColorCount, 2);
    }
  }
}

TEST(GifRead, InterlacedFramesAndLocalTables) {
  const Bytes pixels = ramp(13, 11, 4);
  // There is no global table here, so the colours can come only from the frame's own. Eleven rows
  // fill all four interlace passes: rows 0, 8, then 4, then 2, 6, 10, then the odd ones. The
  // second stored row thus belongs at y = 8.
  const Bytes file = GifBytes().header(13, 11, {}).image(0, 0, 13, 11, pixels, 2, kFour, true).trailer().bytes();
  TIEBitmap bmp;
  TIOParamsVals params(nullptr);
  const ReadResult r = readGif(file, bmp, params);
  ASSERT_FALSE(r.aborted) << r.failure;
  EXPECT_TRUE(params.GIFInterlaced);
  EXPECT_EQ(params.BitsPerSample, 2);
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 13; ++x) {
      const Rgb e = kFour[pixels[size_t(y * 13 + x)]];
      ASSERT_EQ(bmp.GetPixelRGB(x, y), IEMakeRGB(e.r, e.g, e.b)) << x << "," << y;
    }
}

TEST(GifRead, TransparencyMask) {
  // With three colours the ramp yields indexes 0 to 2 only: the rows are 0 1 2 0, 2 0 1 2 and 1 2
  // 0 1. Index 2 is therefore in use and index 3, though in the table, is not.
  Bytes some = ramp(4, 3, 3);
  const struct {
    const char* name;
    uint8_t packed;
    uint8_t index;
    bool noMask;
    bool expectMask;
  } kCases[] = {
      {"transparent index in use", 1, 2, false, true},
      {"transparent index unused", 1, 3, false, false},
      {"no transparency flag", 0, 2, false, false},
      {"mask not wanted", 1, 2, true, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Bytes file = GifBytes().header(4, 3, kFour).control(c.packed, 0, c.index).image(0, 0, 4, 3, some, 2).trailer().bytes();
    TIEBitmap bmp;
    TIOParamsVals params(nullptr);
    const ReadResult r = readGif(file, bmp, params, false, c.noMask);
    ASSERT_FALSE(r.aborted) << r.failure;
    EXPECT_EQ(params.GIFTransparent, c.packed == 1);
    const Rgb t = kFour[c.index];
    // The colour is reported from the control block's index even when the flag bit is clear;
    // GIFTransparent alone tells whether it counts.
    EXPECT_EQ(params.GIFTransparentColor, IEMakeRGB(t.r, t.g, t.b));
    // A mask needs three things: the flag set, at least one pixel with the transparent index, and
    // a caller who wants it. Otherwise the pointer stays null.
    ASSERT_EQ(r.mask != nullptr, c.expectMask);
    if (!r.mask) continue;
    // Mask values are 0 for transparent and 255 for opaque pixels.
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) EXPECT_EQ(r.mask->GetPixel(x, y), some[size_t(y * 4 + x)] == c.index ? 0 : 255);
  }
}

TEST(GifRead, ParametersOnlyAndHeaderFields) {
  const Bytes file = GifBytes().header(30, 20, kFour, 3, "GIF87a").image(2, 3, 7, 5, ramp(7, 5, 4), 2).trailer().bytes();
  TIEBitmap bmp;
  TIOParamsVals params(nullptr);
  // With paramsOnly the bitmap stays empty while the parameter record is filled all the same.
  const ReadResult r = readGif(file, bmp, params, true);
  ASSERT_FALSE(r.aborted) << r.failure;
  EXPECT_TRUE(bmp.IsEmpty());
  EXPECT_EQ(params.GIFVersion, "GIF87a");
  EXPECT_EQ(params.GIFScreenWidth, 30);
  EXPECT_EQ(params.GIFBackground, IEMakeRGB(255, 255, 255));
  // Width and OriginalHeight are those of the 7 x 5 frame; the 30 x 20 screen has fields of its
  // own.
  EXPECT_EQ(params.Width, 7);
  EXPECT_EQ(params.OriginalHeight, 5);
  EXPECT_EQ(params.GIFYPosition, 3);
  EXPECT_EQ(params.DpiX, IEDefaultDpiX);
  EXPECT_EQ(params.ColorMapCount, 4);
}

TEST(GifRead, IndexesBeyondAShortTableReadAsBlack) {
  // Two table entries, but pixels, background and transparent index at 200.
  const std::vector<Rgb> two = {{10, 20, 30}, {40, 50, 60}};
  // The pixels are compressed at 8 bits although the table has two entries, since index 200 must
  // fit a literal code.
  const Bytes file = GifBytes().header(3, 1, two, 200).control(1, 0, 200).image(0, 0, 3, 1, Bytes{0, 200, 1}, 8).trailer().bytes();
  TIEBitmap bmp;
  TIOParamsVals params(nullptr);
  const ReadResult r = readGif(file, bmp, params);
  ASSERT_FALSE(r.aborted) << r.failure;
  EXPECT_EQ(params.GIFBackground, TIERGB{});
  EXPECT_EQ(params.GIFTransparentColor, TIERGB{});
  // Neither table entry is black, so clamping index 200 to the first or last entry would fail
  // here.
  EXPECT_EQ(bmp.GetPixelRGB(1, 0), TIERGB{});
  EXPECT_EQ(bmp.GetPixelRGB(2, 0), IEMakeRGB(40, 50, 60));
}

// Appends bytes to a copy, for damage that starts from a cut file, which is plain bytes and no
// longer a builder.
Bytes plus(Bytes file, std::initializer_list<uint8_t> more) {
  file.insert(file.end(), more);
  return file;
}

TEST(GifRead, DamagedFilesAbort) {
  const GifBytes good = GifBytes().header(8, 8, kFour).image(0, 0, 8, 8, ramp(8, 8, 4), 2).trailer();
  const Bytes whole = good.bytes();
  // The signature and screen descriptor take 13 bytes and the four table entries 4 * 3 = 12, so
  // the first block starts at byte 25. Cuts are given relative to it: 5 more bytes end inside the
  // ten-byte image descriptor.
  const size_t headerAndTable = 13 + 12;
  // In the bad-code case the minimum size 2 means 3-bit codes, low bits first. CC 01 gives 4
  // (clear), 1, then 7, while the next free code is 6. In the swallowed case the 11-byte block
  // eats the ten descriptor bytes and the code size; the LZW sub-blocks then pass for the
  // extension's own, and the trailer follows.
  const struct {
    const char* name;
    Bytes file;
    const char* reason;
  } kCases[] = {
      {"empty", {}, "no GIF signature"},
      {"not a GIF", Bytes{'G', 'I', 'X', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x3B}, "no GIF signature"},
      {"header only", good.cut(13), "cut short"},
      {"global table cut", good.cut(20), "global colour table is cut short"},
      {"nothing after the table", good.cut(headerAndTable), "nothing follows"},
      {"descriptor cut", good.cut(headerAndTable + 5), "descriptor of frame 0"},
      // Cut before the frame asked for: the walk's end is no trailer then.
      {"cut inside a graphic control block", GifBytes().header(8, 8, kFour).control(1, 0, 0).cut(headerAndTable + 5),
       "GIF: the file is cut short inside an extension block (label 0xF9), before frame 0"},
      {"cut inside a comment", GifBytes().header(8, 8, kFour).comment({"a long comment"}).cut(headerAndTable + 8),
       "GIF: the file is cut short inside an extension block (label 0xFE), before frame 0"},
      {"cut after an extension's introducer", plus(good.cut(headerAndTable), {0x21}),
       "GIF: the file is cut short inside an extension block, before frame 0"},
      {"ends after a whole extension", GifBytes().header(8, 8, kFour).comment({"x"}).bytes(),
       "GIF: the file ends after 0 frames without its trailer, before frame 0"},
      {"code size 12", GifBytes().header(2, 2, kFour).rawImage(2, 2, Bytes{12, 2, 0x4C, 0x01, 0}).trailer().bytes(),
       "refused: GIF LZW: minimum code size 12 outside 2..11"},
      {"code above the next free code",
       GifBytes().header(2, 2, kFour).rawImage(2, 2, Bytes{2, 2, 0xCC, 0x01, 0}).trailer().bytes(),
       "refused: GIF LZW: code 7 above the next free code 6"},
      // No frame at all: nothing to show and no size to give, also of the parameters alone.
      {"header and trailer only", GifBytes().header(8, 8, kFour).trailer().bytes(),
       "GIF: no image in the file: the trailer at byte 25 comes before any image descriptor"},
      {"an application block that swallows the image separator",
       GifBytes().header(8, 8, kFour).raw({0x21, 0xFF, 11}).image(0, 0, 8, 8, ramp(8, 8, 4), 2).trailer().bytes(),
       "GIF: no image in the file: the trailer at byte"},
      {"a frame of 0 x 5 pixels", GifBytes().header(2, 2, kFour).rawImage(0, 5, Bytes{2, 2, 0x4C, 0x01, 0}).trailer().bytes(),
       "GIF: frame 0 is 0x5 pixels: nothing to show"},
      {"huge frame in a small file", GifBytes().header(2, 2, kFour).rawImage(60000, 60000, Bytes{2, 2, 0x4C, 0x01, 0}).trailer().bytes(),
       "cannot be held"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TIEBitmap bmp;
    TIOParamsVals params(nullptr);
    const ReadResult r = readGif(c.file, bmp, params);
    EXPECT_TRUE(r.aborted);
    // The reason is matched as a part of the message, so entries may give just the words that
    // matter.
    EXPECT_NE(r.failure.find(c.reason), std::string::npos) << r.failure;
  }
  TIEBitmap bmp;
  TIOParamsVals params(nullptr);
  // Asking for the parameters alone must not turn a file without frames into a success.
  const ReadResult none = readGif(GifBytes().header(8, 8, kFour).trailer().bytes(), bmp, params, true);
  EXPECT_TRUE(none.aborted);
  EXPECT_NE(none.failure.find("GIF: no image in the file"), std::string::npos) << none.failure;
  EXPECT_EQ(params.GIFImageCount, 0);
  // A frame asked for beyond a cut: the frames before it were whole, or the
  // cut fell inside one; a file that ends properly says nothing (its count
  // tells how many frames there are).
  GifBytes two = GifBytes().header(8, 8, kFour);
  // Further uses work on cuts or on a copy, GifBytes(two), because trailer() appends to the
  // builder itself and would spoil the cases that need it absent.
  two.image(0, 0, 8, 8, ramp(8, 8, 4), 2).image(0, 0, 8, 8, ramp(8, 8, 4), 2);
  // The first frame has the same bytes in both files, so the good file's length less its trailer
  // byte is where frame 0 ends in this one too.
  const size_t firstFrameEnds = good.bytes().size() - 1;
  const struct {
    const char* name;
    Bytes file;
    int32_t wanted;
    const char* reason;  // "": no failure
  } kBeyond[] = {
      {"frame 5 of two whole frames, no trailer", two.bytes(), 5,
       "GIF: the file ends after 2 frames without its trailer, before frame 5"},
      {"frame 1 of a file cut inside frame 0", two.cut(firstFrameEnds - 3), 1,
       "GIF: the file is cut short inside frame 0, before frame 1"},
      {"frame 1 after a whole frame 0, no trailer", two.cut(firstFrameEnds), 1,
       "GIF: the file ends after 1 frame without its trailer, before frame 1"},
      {"frame 0 of a file that lacks only its trailer", two.bytes(), 0, ""},
      {"frame 5 of a file with its trailer", GifBytes(two).trailer().bytes(), 5, ""},
  };
  for (const auto& c : kBeyond) {
    SCOPED_TRACE(c.name);
    TIEBitmap bmp;
    TIOParamsVals params(nullptr);
    params.GIFImageIndex = c.wanted;
    const ReadResult r = readGif(c.file, bmp, params);
    // An abort is expected exactly when the entry gives a reason.
    EXPECT_EQ(r.aborted, *c.reason != 0) << r.failure;
    EXPECT_NE(r.failure.find(c.reason), std::string::npos) << r.failure;
  }
  // Cut anywhere: never a crash, and a definite answer.
  for (size_t n = 0; n < whole.size(); ++n) {
    // No common outcome can be asserted: most short cuts abort, but the longest one lacks only the
    // trailer and still yields frame 0.
    TIEBitmap bmp;
    TIOParamsVals params(nullptr);
    (void)readGif(Bytes(whole.begin(), whole.begin() + ptrdiff_t(n)), bmp, params);
  }
}

}  // namespace
