// Colour reduction: ordered dither and threshold to black and white, the
// component's ConvertTo and ConvertToPalette, and row packing between depths.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "imaging/formats/ieformats.h"
#include "imaging/proc/varadivproc.h"
#include "tests/imaging/proc/oracle.h"

namespace {

// Raw packed bytes let the tests see bit order and padding, which the pixel getters hide. In an
// ie1g row the leftmost pixel sits in bit 7, so a byte of 0x40 means just the second pixel is
// white.
uint8_t rowByte(TIEBitmap& b, int y, int i = 0) { return static_cast<uint8_t*>(b.GetScanline(y))[i]; }

// Counts OnFinishWork calls so a test can tell a completed operation from one that returned early.
// The handler captures this, so a Watched must stay where it was built. Declare the bitmap before
// it: locals are destroyed in reverse order, and the processor then goes first.
struct Watched {
  explicit Watched(TIEBitmap* image) : proc(TVaradIvProc::CreateFromBitmap(image)) {
    proc->OnFinishWork = [this](TObject*) { ++finished; };
  }
  std::unique_ptr<TVaradIvProc> proc;
  int finished = 0;
};

// The comparison with the matrix is strict and the first index is the column. On row 1, pixel 0
// has 32 against 32 and stays black while pixel 1 has 32 against 16 and turns white, giving binary
// 01 at the top of the byte, 0x40. The unused low bits are expected to be zero too.
TEST(ProcReduce, OrderedDitherFollowsTheMatrix) {
  TIEBitmap grey(2, 2, ie24RGB);
  grey.Fill(0x808080);  // luminance 128, level 32
  Watched w(&grey);
  w.proc->ConvertTo(2, false);
  ASSERT_EQ(grey.GetPixelFormat(), ie1g);
  EXPECT_EQ(rowByte(grey, 0), 0x80) << "32 > M[0][0] = 0, not > M[1][0] = 48";
  EXPECT_EQ(rowByte(grey, 1), 0x40) << "32 > M[1][1] = 16, not > M[0][1] = 32";
  EXPECT_EQ(w.finished, 1);

  // Eight pixels fill one byte, so 0xFF or 0x00 speaks for a whole row. Black stays black even at
  // M[0][0] = 0 because level 0 is not greater than 0.
  const struct {
    uint32_t colour;
    uint8_t bits;
  } kFlat[] = {{0xFFFFFF, 0xFF}, {0xFBFBFB, 0xFF}, {0x000000, 0x00}};  // (251, 251, 251) counts as white
  for (const auto& c : kFlat) {
    SCOPED_TRACE(c.colour);
    TIEBitmap img(8, 8, ie24RGB);
    img.Fill(c.colour);
    IEOrderedDitherToBW(&img, nullptr);
    for (int y = 0; y < 8; ++y) EXPECT_EQ(rowByte(img, y), c.bits);
  }

  // Each finished row reports rows done x 100 / (rows + 0.5), truncated. With 4 rows one row is
  // worth 22.2, so the reports are 22, 44, 66 and 88, and 100 is not reached.
  TIEBitmap rows(3, 4, ie24RGB);
  rows.Fill(0x404040);
  std::vector<int> reported;
  TIEProgressContext progress;
  progress.Progress = [&](TObject*, int p) { reported.push_back(p); };
  IEOrderedDitherToBW(&rows, &progress);
  EXPECT_EQ(reported, (std::vector<int>{22, 44, 66, 88}));
}

// The four greys sum to 400, so the threshold is 100: 10 and 90 turn black, 110 and 190 white.
// That is binary 0011 in the top half of the byte, 0x30. The mask drops the low four bits, which
// belong to no pixel in a row of four.
TEST(ProcReduce, ThresholdConversionUsesTheAverage) {
  TIEBitmap img(4, 1, ie24RGB);
  const uint8_t v[4] = {10, 90, 110, 190};  // average 100
  for (int x = 0; x < 4; ++x) img.SetPixelRGB(x, 0, IEMakeRGB(v[x], v[x], v[x]));
  img.GetAlphaChannel()->Fill(200);
  Watched w(&img);
  w.proc->ConvertTo(1, true);
  ASSERT_EQ(img.GetPixelFormat(), ie1g);
  EXPECT_EQ(rowByte(img, 0) & 0xF0, 0x30);
  EXPECT_EQ(img.GetAlphaChannel()->GetPixel8(0, 0), 200) << "the alpha channel stays";
  TIEBitmap grey(2, 2, ie8g);
  IEThresholdRGBToBW(&grey, 128, nullptr);  // only 24-bit images
  EXPECT_EQ(grey.GetPixelFormat(), ie8g);
}

// The steps share one processor, so the undo and finish counts carry over from each block to the
// next.
TEST(ProcReduce, ComponentOperationsUndoAndFinish) {
  TIEBitmap img(4, 4, ie24RGB);
  img.Fill(0x336699);
  Watched w(&img);
  w.proc->AutoUndo = true;
  w.proc->SetUndoLimit(10);

  w.proc->ConvertTo(2000, false);  // nothing to reduce, but undo and finish as usual
  EXPECT_EQ(img.GetPixelFormat(), ie24RGB);
  EXPECT_EQ(w.proc->UndoCaptions(0), "ConvertTo 2000");
  EXPECT_EQ(w.finished, 1);

  // A count of 0 returns before the undo step is saved, so both counters keep the values left by
  // the ConvertTo above and the palette is not filled.
  std::vector<TIERGB> palette;
  w.proc->ConvertToPalette(0, palette, false);  // nothing at all
  EXPECT_EQ(w.proc->UndoCount(), 1);
  EXPECT_EQ(w.finished, 1);
  EXPECT_TRUE(palette.empty());

  // Counts below 2 are raised to 2 rather than refused. Black comes first, so a palette index
  // equals the pixel's bit in the ie1g image.
  for (int n : {1, -5}) {
    SCOPED_TRACE(n);
    TIEBitmap small(3, 3, ie24RGB);
    small.Fill(0xFFFFFF);
    Watched s(&small);
    std::vector<TIERGB> pal;
    s.proc->ConvertToPalette(n, pal, false);
    ASSERT_EQ(pal.size(), 2u) << "black and white need two entries";
    EXPECT_EQ(pal[0], IEMakeRGB(0, 0, 0));
    EXPECT_EQ(pal[1], IEMakeRGB(255, 255, 255));
    EXPECT_EQ(small.GetPixelFormat(), ie1g);
  }

  w.proc->ConvertTo(0, false);  // below 3: dithered
  EXPECT_EQ(img.GetPixelFormat(), ie1g);
  // Index 0 is the newest undo step, and its caption carries the count as passed in, not the two
  // colours really used.
  EXPECT_EQ(w.proc->UndoCaptions(0), "ConvertTo 0");

  // A format the operation may not convert: nothing, no undo, no finish.
  TIEBitmap grey(2, 2, ie8g);
  Watched g(&grey);
  g.proc->AutoUndo = true;
  g.proc->AutoConvertFormat = false;
  g.proc->ConvertTo(2, false);
  EXPECT_EQ(grey.GetPixelFormat(), ie8g);
  EXPECT_EQ(g.proc->UndoCount(), 0);
  EXPECT_EQ(g.finished, 0);
}

TEST(ProcReduce, QuantizingKeepsFewColoursExactly) {
  TIEBitmap img(10, 10, ie24RGB);
  const TIERGB kColours[5] = {IEMakeRGB(200, 10, 10), IEMakeRGB(10, 200, 10), IEMakeRGB(10, 10, 200),
                              IEMakeRGB(250, 250, 250), IEMakeRGB(3, 3, 3)};
  // Row 0 runs through the indices 0 to 4 in order, which fixes the order of first appearance that
  // the palette check relies on.
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) img.SetPixelRGB(x, y, kColours[(x + y) % 5]);
  // The conversions work in place, so the comparison needs its own copy of the pixels taken
  // beforehand.
  TIEBitmap before;
  before.Assign(&img);
  Watched w(&img);
  std::vector<TIERGB> palette;
  w.proc->ConvertToPalette(16, palette, false);
  // The palette has as many entries as asked for, even though five colours are in use; the checks
  // below cover those first five.
  ASSERT_EQ(palette.size(), 16u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(palette[size_t(i)], kColours[i]) << "in order of first appearance";
  EXPECT_EQ(vep::test::peakAbsoluteError(img, before), 0);
  EXPECT_EQ(img.GetPixelFormat(), ie24RGB);
  w.proc->ConvertTo(1024, false);
  EXPECT_EQ(vep::test::peakAbsoluteError(img, before), 0);

  // Rows done x 100 / (rows + 0.5), truncated: on 192 rows, row 77 reports 40
  // (a share of 100 / 192.5 times 77 comes out at 39.99...).
  TIEBitmap tall(1, 192, ie24RGB);
  tall.Fill(0x102030);
  std::vector<int> reported;
  IEQuantizeRGB(&tall, 8, nullptr, nullptr, [&](TObject*, int p) { reported.push_back(p); });
  // One report per row, so index 76 is row 77 and index 153 is row 154: 154 x 100 / 192.5 = 80.
  // The last is 19200 / 192.5 = 99.7, cut to 99.
  ASSERT_EQ(reported.size(), 192u);
  EXPECT_EQ(reported[76], 40);
  EXPECT_EQ(reported[153], 80);
  EXPECT_EQ(reported.back(), 99);
}

TEST(ProcReduce, QuantizingIsCloseToImageMagick) {
  if (!vep::test::haveImageMagick()) GTEST_SKIP() << "no /usr/bin/convert";
  // A photograph: what users reduce, and what the quantizers are made for.
  TIEBitmap original;
  ASSERT_TRUE(vep::test::readWithImageMagick(vep::test::photosDir() + "/jpg/Canon_40D.jpg", "-resize 480x", original));
  for (int n : {16, 256}) {
    SCOPED_TRACE(n);
    TIEBitmap ours, theirs;
    ours.Assign(&original);
    std::unique_ptr<TVaradIvProc> proc(TVaradIvProc::CreateFromBitmap(&ours));
    proc->ConvertTo(n, false);
    ASSERT_TRUE(vep::test::convertWith(original, "+dither -colors " + std::to_string(n), theirs));
    // Both results are measured against the original, and a higher PSNR is closer. Ours may fall
    // at most 2 dB short. The +dither option turns ImageMagick's dithering off.
    EXPECT_GE(vep::test::psnr(ours, original), vep::test::psnr(theirs, original) - 2);
  }
}

TEST(ProcReduce, RowBitDepths) {
  const std::vector<TIERGB> pal = {IEMakeRGB(1, 2, 3), IEMakeRGB(4, 5, 6), IEMakeRGB(7, 8, 9)};
  // The output is cleared before each call, so a zero byte afterwards shows that a pair wrote
  // nothing. The return value is the length in bytes of the destination row.
  auto convert = [&](std::vector<uint8_t> src, int from, int to, int width, std::vector<uint8_t>& out) {
    out.assign(64, 0);
    return IEConvertRowBitDepth(src.data(), out.data(), uint16_t(from), uint16_t(to), uint16_t(width), pal, nullptr);
  };
  std::vector<uint8_t> out;
  EXPECT_EQ(convert({0xA5, 0x80}, 1, 1, 9, out), 2);
  EXPECT_EQ(out[0], 0xA5);
  // 0xA0 starts with bits 1, 0, 1. They become the nibbles 1, 0 and 1, high nibble first, with the
  // last low nibble left at zero.
  EXPECT_EQ(convert({0xA0}, 1, 4, 3, out), 2);
  EXPECT_EQ(out[0], 0x10);
  EXPECT_EQ(out[1], 0x10);
  EXPECT_EQ(convert({0x40}, 1, 8, 3, out), 3);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 3), (std::vector<uint8_t>{0, 1, 0}));
  // 24-bit rows are stored blue first: index 0 is the palette entry (1, 2, 3) and comes out as 3,
  // 2, 1.
  EXPECT_EQ(convert({0x40}, 1, 24, 2, out), 6);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 6), (std::vector<uint8_t>{3, 2, 1, 6, 5, 4}));
  EXPECT_EQ(convert({0x12, 0xF0}, 4, 24, 3, out), 9);  // odd width; index 15 is beyond the palette: black
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 9), (std::vector<uint8_t>{6, 5, 4, 9, 8, 7, 0, 0, 0}));
  EXPECT_EQ(convert({0x12, 0x30}, 4, 8, 3, out), 3);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 3), (std::vector<uint8_t>{1, 2, 3}));
  // The first eight indices pack to 10110000, 0xB0, and the ninth opens a second byte as its top
  // bit, 0x80.
  EXPECT_EQ(convert({1, 0, 1, 1, 0, 0, 0, 0, 1}, 8, 1, 9, out), 2);
  EXPECT_EQ(out[0], 0xB0);
  EXPECT_EQ(out[1], 0x80);
  EXPECT_EQ(convert({2, 0}, 8, 24, 2, out), 6);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 6), (std::vector<uint8_t>{9, 8, 7, 3, 2, 1}));
  // The fourth byte of each 32-bit pixel is dropped and the other three keep their order.
  EXPECT_EQ(convert({1, 2, 3, 99, 4, 5, 6, 99}, 32, 24, 2, out), 6);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 6), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
  // Pairs without a conversion write nothing but still give the row length.
  EXPECT_EQ(convert({7, 7, 7}, 8, 4, 3, out), 2);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(convert({7, 7, 7}, 24, 8, 1, out), 1);  // no quantizer given
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(convert({7}, 8, 16, 1, out), 0);
}

}  // namespace
