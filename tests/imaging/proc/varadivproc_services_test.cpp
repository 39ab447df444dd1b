// Bit copies, colour spaces and black-and-white conversion of the processing unit.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "imaging/core/ravovirov.h"
#include "imaging/core/ravovirov/helpers.h"
#include "imaging/proc/varadivproc.h"

namespace {

// Positions and counts are in bits, counted from the highest bit of byte 0, but sourceBytes is in
// bytes. With destPos 2 and count 3, bits 2, 3 and 4 are set: 0b00111000.
TEST(ProcBits, CopyBitsKeepsNeighboursAndNeverReadsPastTheSource) {
  const struct {
    const char* name;
    int destPos, sourceBytes, count, sourcePos;
    uint8_t expect0, expect1;
  } kCases[] = {
      {"run inside one byte", 2, 1, 3, 0, 0b00111000, 0},
      {"run across a byte boundary", 6, 2, 4, 0, 0b00000011, 0b11000000},
      {"aligned whole bytes", 0, 2, 16, 0, 0xFF, 0xFF},
      {"source ends early: missing bits read as 0", 4, 1, 8, 4, 0b00001111, 0b00000000},
      {"nothing for a count of 0", 0, 1, 0, 0, 0, 0},
      {"nothing for a negative position", -1, 1, 4, 0, 0, 0},
  };
  // Both bytes are set even where a case declares a source of one byte, so a read past sourceBytes
  // shows up as ones. In the case that starts at source bit 4, only four bits are left, and the
  // other four must arrive as 0.
  const uint8_t ones[2] = {0xFF, 0xFF};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    uint8_t dest[2] = {0, 0};
    IECopyBits(dest, ones, c.destPos, c.sourcePos, c.count, c.sourceBytes);
    EXPECT_EQ(dest[0], c.expect0);
    EXPECT_EQ(dest[1], c.expect1);
  }
  // The cases above copy ones over cleared bytes, which cannot show a neighbour being cleared.
  // Here two zeros go to position 3 of set bytes, and only bits 3 and 4 may change.
  uint8_t dest[2] = {0xFF, 0xFF};
  const uint8_t zeros[2] = {0, 0};
  IECopyBits(dest, zeros, 3, 0, 2, 2);
  EXPECT_EQ(dest[0], 0b11100111);
  EXPECT_EQ(dest[1], 0xFF);
}

// The shuffle variant works five pixels at a time and writes sixteen bytes per step: every length
// around its steps, copied and in place, must swap exactly Count pixels and touch nothing after them.
TEST(ProcSwapRedBlue, EveryLengthCopiedAndInPlaceOnBothVariants) {
  for (bool baseline : {false, true}) {
    ie::detail::baselineOnly = baseline;
    for (int count : {0, 1, 4, 5, 6, 7, 10, 11, 16, 31, 64}) {
      SCOPED_TRACE(std::string(baseline ? "baseline, " : "fastest, ") + std::to_string(count) + " pixels");
      std::vector<uint8_t> source(size_t(count) * 3 + 8), expect;
      // The first and third byte of a pixel differ by 14 modulo 256, so a pixel that was not
      // swapped cannot pass for a swapped one.
      for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t(i * 7 + 1);
      expect = source;
      // A plain loop over the pixels builds the expected row; the 8 spare bytes behind them keep
      // their pattern.
      for (int p = 0; p < count; ++p) std::swap(expect[3 * size_t(p)], expect[3 * size_t(p) + 2]);
      std::vector<uint8_t> copied(source.size(), 0xAA);
      IECopyRowSwapRedBlue(copied.data(), source.data(), count);
      for (size_t i = 0; i < copied.size(); ++i)
        EXPECT_EQ(copied[i], i < size_t(count) * 3 ? expect[i] : 0xAA) << "byte " << i;
      // The whole vector is compared, so the 8 bytes after the last pixel must survive the swap in
      // place too.
      std::vector<uint8_t> inPlace = source;
      IESwapRedBlueRow(inPlace.data(), count);
      EXPECT_EQ(inPlace, expect);
    }
  }
  // The switch is global and the last round leaves it true; without this reset, later tests in the
  // same process would run on the baseline variant.
  ie::detail::baselineOnly = false;
}

TEST(ProcColour, HslRoundTripsAndGreys) {
  for (uint32_t rgb : {0xFF0000u, 0x00FF00u, 0x0000FFu, 0x808080u, 0x336699u, 0xFFFFFFu, 0x000000u}) {
    SCOPED_TRACE(rgb);
    double h, s, l;
    IERGBToHSL(h, s, l, rgb);
    // Hue is a fraction of a full turn, from 0 up to but excluding 1, so pure blue at 240 of 360
    // degrees gives 2/3 below.
    EXPECT_GE(h, 0);
    EXPECT_LT(h, 1);
    TIERGB back;
    IEHSLToRGB(back, h, s, l);
    EXPECT_EQ(ie::packRGB(back), rgb);
  }
  double h, s, l;
  IERGBToHSL(h, s, l, 0x0000FF);
  EXPECT_NEAR(h, 2.0 / 3, 1e-9);
  TIERGB grey;
  // Saturation 0 makes the hue of 0.3 irrelevant. Half of 255 is 127.5, and the expected grey is
  // 128.
  IEHSLToRGB(grey, 0.3, 0, 0.5);
  EXPECT_EQ(grey, IEMakeRGB(128, 128, 128));
}

TEST(ProcBlackAndWhite, DitherAndThresholdGiveOneBitImages) {
  TIEBitmap img(8, 8, ie24RGB);
  img.Fill(clWhite);
  // The corners are inclusive: columns 0 to 3 become black, and 4 to 7 stay white.
  img.FillRect(0, 0, 3, 7, clBlack);
  TIEBitmap dithered;
  // The dither converts its bitmap in place, so it gets a copy; the threshold loop below still
  // needs the 24-bit original.
  dithered.Assign(&img);
  IEOrderedDitherToBW(&dithered, nullptr);
  ASSERT_EQ(dithered.GetPixelFormat(), ie1g);
  EXPECT_EQ(dithered.GetPixelAsRGB(0, 0), IEMakeRGB(0, 0, 0));
  EXPECT_EQ(dithered.GetPixelAsRGB(7, 7), IEMakeRGB(255, 255, 255));

  for (int level : {128, -1, -2}) {
    SCOPED_TRACE(level);
    TIEBitmap bw;
    IEThresholdToBW(&img, &bw, level, nullptr);
    ASSERT_EQ(bw.GetPixelFormat(), ie1g);
    // Two grey levels give no split of positive entropy: the level stays -2 and every pixel is set.
    EXPECT_EQ(bw.GetPixelAsRGB(1, 1), level == -2 ? IEMakeRGB(255, 255, 255) : IEMakeRGB(0, 0, 0));
    EXPECT_EQ(bw.GetPixelAsRGB(6, 1), IEMakeRGB(255, 255, 255));
  }

  TIEBitmap grey(2, 1, ie8g);
  IEOrderedDitherToBW(&grey, nullptr);  // only 24-bit images are converted
  EXPECT_EQ(grey.GetPixelFormat(), ie8g);
}

TEST(ProcResample, NearestAndShrink) {
  TIEBitmap src(2, 2, ie8g);
  src.SetPixel8(0, 0, 1);
  src.SetPixel8(1, 0, 2);
  src.SetPixel8(0, 1, 3);
  src.SetPixel8(1, 1, 4);
  TIEBitmap big(4, 4, ie8g);
  // Each source pixel covers a 2 x 2 block of the larger bitmap, so (2, 1) shows source pixel (1,
  // 0).
  IEResampleNearest(&src, &big);
  EXPECT_EQ(big.GetPixel8(1, 1), 1);
  EXPECT_EQ(big.GetPixel8(2, 1), 2);
  EXPECT_EQ(big.GetPixel8(3, 3), 4);

  TIEBitmap bits(4, 2, ie1g), grey(2, 1, ie24RGB);
  bits.Fill(0);
  bits.FillRect(0, 0, 1, 1, 1);  // left block all set
  bits.FillRect(2, 0, 2, 0, 1);  // right block one of four
  // A grey value is the share of set bits times 255, cut to a whole number: 3 of 6 gives 127.5 and
  // so 127.
  IEShrink1BitToGray(&bits, 0, 0, 3, 1, &grey);
  EXPECT_EQ(grey.GetPixelRGB(0, 0), IEMakeRGB(255, 255, 255));
  // Blocks overlap by half a step: the right pixel reads columns 1..3 of both rows, 3 of 6 set.
  EXPECT_EQ(grey.GetPixelRGB(1, 0), IEMakeRGB(127, 127, 127));
}

TEST(ProcFlip, MirrorsPixelsAndAlpha) {
  TIEBitmap b(3, 2, ie8g);
  b.Fill(0);
  b.SetPixel8(0, 0, 9);
  b.SetAlpha(0, 0, 5);
  IEFlipBitmap(&b, 0);
  EXPECT_EQ(b.GetPixel8(2, 0), 9);
  EXPECT_EQ(b.GetAlpha(2, 0), 5);
  // The second flip starts from the result of the first: the marked pixel went from (0, 0) to (2,
  // 0) and now goes to (2, 1), with its alpha beside it.
  IEFlipBitmap(&b, 1);
  EXPECT_EQ(b.GetPixel8(2, 1), 9);
  EXPECT_EQ(b.GetAlpha(2, 1), 5);
}

}  // namespace
