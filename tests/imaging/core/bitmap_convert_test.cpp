// Pixel-format conversion: the matrix on known colours in memory and file
// storage, ranges, dithering, palettes, alpha, failures and toolkit bitmaps.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "imaging/core/ieinit.h"
#include "imaging/core/ravovirov.h"
#include "imaging/core/ravovirov/helpers.h"
#include "platform/graphics.h"
#include "tests/imaging/cmyk_formulas.h"

namespace {

// Checks pixel-format conversion by building small bitmaps with known stored bytes, converting
// them and comparing the bytes or pixels that come out. The helpers work as a pair: filled()
// writes one pixel value across an image in the chosen storage, and firstPixel() reads one pixel
// back after the conversion. In-place conversion goes through ConvertPixelFormat, and conversion
// between two bitmaps through CopyAndConvertFormat, which may rewrite its source. One test changes
// global allocation settings and restores them before its checks, so that later tests run with the
// usual ones.
const char* locationName(TIELocation l) { return l == ieMemory ? "memory" : "file"; }

// A w x h bitmap of `pf` whose every pixel holds the bytes `px`.
std::unique_ptr<TIEBitmap> filled(TIEPixelFormat pf, const std::vector<uint8_t>& px, TIELocation where, int w = 3,
                                  int h = 2) {
  auto b = std::make_unique<TIEBitmap>();
  b->Location = where;
  // The threshold goes to an extreme, 0 or 2^40 bytes, so that even a 3 x 2 image ends up in the
  // storage asked for; the check after Allocate confirms it.
  b->MinFileSize = where == ieFile ? 0 : int64_t(1) << 40;
  EXPECT_TRUE(b->Allocate(w, h, pf));
  EXPECT_EQ(b->Location, where);
  for (int y = 0; y < h; ++y) {
    auto* row = static_cast<uint8_t*>(b->GetScanline(y));
    // One-bit pixels share bytes, so a per-pixel copy cannot work here. The whole row, padding
    // included, is set from px[0]: nonzero gives white, zero black.
    if (pf == ie1g) {
      std::memset(row, px[0] ? 0xFF : 0, size_t(b->GetRowLen()));
    } else {
      // Only the pixels are written and the padding at the row's end is left alone, so a check
      // must not rely on padding bytes.
      for (int x = 0; x < w; ++x) std::memcpy(row + size_t(x) * px.size(), px.data(), px.size());
    }
  }
  b->UnmapAllRows();
  return b;
}

// The stored bytes of the last pixel of the last row (1-bit: its row's first byte).
std::vector<uint8_t> firstPixel(TIEBitmap& b) {
  // The last pixel is read because it shows that a conversion reached the end of the last row.
  // With 24 bits and width 3, n is 3 and the offset is 6. For 1 bit the division by 8 would give 0
  // bytes, hence the separate case.
  bool bits = b.GetPixelFormat() == ie1g;
  size_t n = bits ? 1 : size_t(b.GetBitCount() / 8);
  const auto* row = static_cast<const uint8_t*>(b.GetScanline(b.GetHeight() - 1));
  const uint8_t* p = row + (bits ? 0 : n * size_t(b.GetWidth() - 1));
  // The bytes are copied out before the rows are unmapped, since p points into the mapped row.
  std::vector<uint8_t> out(p, p + n);
  b.UnmapAllRows();
  return out;
}

// Gives the value's bytes in host order, so floats and 16-bit words are compared exactly, with no
// tolerance. T must be trivially copyable.
template <class T>
std::vector<uint8_t> bytesOf(const T& v) {
  std::vector<uint8_t> out(sizeof v);
  std::memcpy(out.data(), &v, sizeof v);
  return out;
}
// Takes the channels in the usual red, green, blue order and returns them as ie24RGB stores them,
// blue first.
std::vector<uint8_t> bgr(uint8_t r, uint8_t g, uint8_t b) { return {b, g, r}; }

TEST(BitmapConvert, MatrixOnKnownColours) {
  const vep::test::CMYKByFormula formulas;  // the cases hold the formulas' results
  // Widening 8 to 16 bits multiplies by 257, so 1, 2, 3 become 257, 514, 771 and 255 becomes
  // 65535. Narrowing a grey word keeps the high byte: 0x1234 gives 0x12. Floats are scaled and
  // truncated: 0.5 * 255 = 127.5 gives 127, and 0.5 * 65535 gives 32767. CMYK inks are stored
  // inverted, so four bytes of 255 mean no ink.
  const struct {
    const char* name;
    TIEPixelFormat from;
    std::vector<uint8_t> pixel;
    TIEPixelFormat to;
    std::vector<uint8_t> expected;
  } kCases[] = {
      {"orange to grey", ie24RGB, bgr(255, 128, 0), ie8g, {144}},
      {"orange to 16-bit grey", ie24RGB, bgr(255, 128, 0), ie16g, bytesOf(uint16_t(37348))},
      {"white to grey", ie24RGB, bgr(255, 255, 255), ie8g, {255}},
      {"white to 16-bit grey", ie24RGB, bgr(255, 255, 255), ie16g, bytesOf(uint16_t(65535))},
      {"white to float", ie24RGB, bgr(255, 255, 255), ie32f, bytesOf(1.0f)},
      {"colour to 48-bit", ie24RGB, bgr(1, 2, 3), ieRGB48, bytesOf(TIERGB48{257, 514, 771})},
      {"colour to 32-bit", ie24RGB, bgr(1, 2, 3), ie32RGB, {3, 2, 1, 255}},
      {"red to CMYK", ie24RGB, bgr(255, 0, 0), ieCMYK, {255, 0, 0, 255}},
      {"black to CMYK", ie24RGB, bgr(0, 0, 0), ieCMYK, {0, 0, 0, 1}},
      {"red to Lab", ie24RGB, bgr(255, 0, 0), ieCIELab, {133, 80, 67}},
      {"white to Lab", ie24RGB, bgr(255, 255, 255), ieCIELab, {250, 0, 0}},
      {"black to Lab", ie24RGB, bgr(0, 0, 0), ieCIELab, {0, 0, 0}},
      {"Lab red back", ieCIELab, {133, 80, 67}, ie24RGB, bgr(251, 0, 0)},
      {"Lab white back", ieCIELab, {250, 0, 0}, ie24RGB, bgr(249, 249, 249)},
      {"Lab top L", ieCIELab, {255, 0, 0}, ie24RGB, bgr(255, 255, 255)},
      {"grey 128 to 16-bit", ie8g, {128}, ie16g, bytesOf(uint16_t(32896))},
      {"grey to float", ie8g, {51}, ie32f, bytesOf(float(51 / 255.0))},
      {"16-bit to grey", ie16g, bytesOf(uint16_t(0x1234)), ie8g, {0x12}},
      {"16-bit to float", ie16g, bytesOf(uint16_t(65535)), ie32f, bytesOf(1.0f)},
      {"48-bit white to float", ieRGB48, bytesOf(TIERGB48{65535, 65535, 65535}), ie32f, bytesOf(1.0f)},
      {"48-bit to 16-bit grey", ieRGB48, bytesOf(TIERGB48{1000, 2000, 3000}), ie16g, bytesOf(uint16_t(1863))},
      {"48-bit to 24-bit", ieRGB48, bytesOf(TIERGB48{0x1280, 0x3480, 0x5680}), ie24RGB, bgr(0x12, 0x34, 0x56)},
      {"float half to grey", ie32f, bytesOf(0.5f), ie8g, {127}},
      {"float to 16-bit", ie32f, bytesOf(0.5f), ie16g, bytesOf(uint16_t(32767))},
      {"NaN float is 0", ie32f, bytesOf(std::bit_cast<float>(0x7FC00000u)), ie8g, {0}},
      {"CMYK no ink", ieCMYK, {255, 255, 255, 255}, ie24RGB, bgr(255, 255, 255)},
      {"CMYK black", ieCMYK, {0, 0, 0, 255}, ie24RGB, bgr(0, 0, 0)},
      {"CMYK through 24-bit to grey", ieCMYK, {255, 0, 0, 255}, ie8g, {53}},
      {"CMYK to 32-bit", ieCMYK, {255, 255, 255, 255}, ie32RGB, {255, 255, 255, 255}},
      {"32-bit to grey", ie32RGB, {0, 0, 255, 9}, ie8g, {53}},
      {"1-bit white to 16-bit", ie1g, {1}, ie16g, bytesOf(uint16_t(65535))},
      {"1-bit white to 48-bit", ie1g, {1}, ieRGB48, bytesOf(TIERGB48{65535, 65535, 65535})},
      {"1-bit white to Lab", ie1g, {1}, ieCIELab, {250, 0, 0}},
      {"1-bit white to 32-bit", ie1g, {1}, ie32RGB, {255, 255, 255, 255}},
  };
  // The whole table runs once per storage, since the result must not depend on where the rows are
  // kept.
  for (TIELocation where : {ieMemory, ieFile}) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + " in " + locationName(where));
      auto b = filled(c.from, c.pixel, where);
      b->ConvertPixelFormat(c.to);
      // Fatal, because firstPixel() takes its byte count from the format; with the wrong format
      // the comparison below would mean nothing.
      ASSERT_EQ(b->GetPixelFormat(), c.to);
      EXPECT_EQ(b->GetWidth(), 3);
      EXPECT_EQ(firstPixel(*b), c.expected);
    }
  }
}

TEST(BitmapConvert, FloatWhiteFrom48BitComesBackWhite) {
  auto b = filled(ieRGB48, bytesOf(TIERGB48{65535, 65535, 65535}), ieMemory);
  b->ConvertPixelFormat(ie32f);
  // The second step reads whatever the first one left in the bitmap. White arrives as 1.0f in the
  // float image and has to come out as 255 in each channel.
  b->ConvertPixelFormat(ie24RGB);
  EXPECT_EQ(firstPixel(*b), bgr(255, 255, 255));
}

TEST(BitmapConvert, SixteenBitGreyMapsItsRangeTo24Bit) {
  auto b = filled(ie16g, bytesOf(uint16_t(1500)), ieMemory, 2, 1);
  b->SetPixel16(1, 0, 500);
  // The range is stretched over 0 to 255: (1500 - 1000) * 255 / 1000 = 127.5, truncated to 127.
  // The other pixel, 500, lies below RangeMin and is clamped to 0 instead of wrapping round.
  b->RangeMin = 1000;
  b->RangeMax = 2000;
  b->ConvertPixelFormat(ie24RGB);
  EXPECT_EQ(b->GetPixelRGB(0, 0), IEMakeRGB(127, 127, 127));
  EXPECT_EQ(b->GetPixelRGB(1, 0), IEMakeRGB(0, 0, 0));
}

// Bits of an 8 x 8 block set by the ordered dither.
int countSet(TIEBitmap& b, bool matrixBelow32Only) {
  int n = 0;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      // A 1-bit pixel reads back as black or white, so the red channel alone tells whether the bit
      // is set.
      bool set = b.GetPixelAsRGB(x, y).r == 255;
      n += set;
      if (matrixBelow32Only) {
        // Mid grey 128 is level 32 of 64, so a bit is set exactly where the matrix entry is below
        // 32. The matrix is indexed with x first; swapping the indexes in the converter would move
        // the dots even if their count stayed 32.
        EXPECT_EQ(set, IEBayerMatrix8[x][y] < 32) << x << "," << y;
      }
    }
  return n;
}

TEST(BitmapConvert, OrderedDitherSetsHalfAtMidGreyAndAllOfWhite) {
  const vep::test::CMYKByFormula formulas;  // the cases hold the formulas' results
  // Each mid value stands for grey 128 in its own format: 128 * 256 has 128 as its high byte, and
  // 32896 is 128 * 257. The float gets 1e-6 on top so that rounding in the scaling by 255 cannot
  // truncate it to 127.
  const struct {
    TIEPixelFormat from;
    std::vector<uint8_t> mid, white;
  } kCases[] = {
      {ie8g, {128}, {255}},
      {ie24RGB, bgr(128, 128, 128), bgr(255, 255, 255)},
      {ie16g, bytesOf(uint16_t(128 * 256)), bytesOf(uint16_t(65535))},
      {ieRGB48, bytesOf(TIERGB48{32896, 32896, 32896}), bytesOf(TIERGB48{65535, 65535, 65535})},
      {ieCMYK, {128, 128, 128, 255}, {255, 255, 255, 255}},
      {ie32f, bytesOf(128 / 255.0f + 1e-6f), bytesOf(1.0f)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(int(c.from));
    // The 8 x 8 size covers the dither matrix exactly once, so the number of set bits is the grey
    // level itself.
    auto mid = filled(c.from, c.mid, ieMemory, 8, 8);
    // BWConversion 0 selects the ordered dither; it must be set before the conversion, which reads
    // it from this bitmap.
    mid->BWConversion = 0;
    mid->ConvertPixelFormat(ie1g);
    ASSERT_EQ(mid->GetPixelFormat(), ie1g);
    EXPECT_EQ(countSet(*mid, true), 32);
    // White comes from file storage, so the dither is also run on rows that are not in memory.
    auto white = filled(c.from, c.white, ieFile, 8, 8);
    white->BWConversion = 0;
    white->ConvertPixelFormat(ie1g);
    EXPECT_EQ(countSet(*white, false), 64);
  }
}

// Only white is all white: every other grey keeps its level, so 252 to 254
// leave the one dot where the matrix holds 63.
TEST(BitmapConvert, OrderedDitherTakesOnlyWhiteForAllWhite) {
  const struct {
    int grey;
    // The level is the grey divided by 4, truncated, and the entries below it are set: 250 / 4
    // gives 62 and 252 / 4 gives 63. By that rule 255 would also give 63 and leave a dot in pure
    // white, so white is a case of its own with all 64.
    int set;  // of the 64 bits of a block
  } kGreys[] = {{250, 62}, {251, 62}, {252, 63}, {254, 63}, {255, 64}};
  for (const auto& g : kGreys) {
    const auto v = uint8_t(g.grey);
    // The three sources hold the same grey, so they must give the same count although their pixels
    // are stored differently. For 16 bits the factor 257 repeats the byte: 250 becomes 0xFAFA.
    const struct {
      TIEPixelFormat from;
      std::vector<uint8_t> pixel;
    } kSources[] = {{ie8g, {v}}, {ie24RGB, bgr(v, v, v)}, {ie16g, bytesOf(uint16_t(v * 257))}};
    for (const auto& c : kSources) {
      SCOPED_TRACE(std::to_string(g.grey) + " from format " + std::to_string(int(c.from)));
      auto b = filled(c.from, c.pixel, ieMemory, 8, 8);
      b->BWConversion = 0;
      b->ConvertPixelFormat(ie1g);
      ASSERT_EQ(b->GetPixelFormat(), ie1g);
      EXPECT_EQ(countSet(*b, false), g.set);
    }
  }
  // A 16-bit word is white when its 8-bit grey, the high byte, is.
  auto b = filled(ie16g, bytesOf(uint16_t(0xFF00)), ieMemory, 8, 8);
  b->BWConversion = 0;
  b->ConvertPixelFormat(ie1g);
  EXPECT_EQ(countSet(*b, false), 64);
}

TEST(BitmapConvert, ThresholdSplitsAtTheAverageLuminance) {
  TIEBitmap b(4, 1, ie8g);
  const uint8_t levels[] = {10, 90, 110, 250};  // average 115
  for (int x = 0; x < 4; ++x) b.SetPixel8(x, 0, levels[x]);
  b.ConvertPixelFormat(ie1g);
  ASSERT_EQ(b.GetPixelFormat(), ie1g);
  // The leftmost pixel is the top bit, so x = 3 is 0x10. Only 250 is above the average of 115. The
  // mask drops the low four bits, which belong to no pixel of a row 4 wide.
  EXPECT_EQ(static_cast<uint8_t*>(b.GetScanline(0))[0] & 0xF0, 0x10);

  // Float greys far outside 0..1 average to a colour still: white, so only the
  // pixel at white or above is set.
  TIEBitmap f(4, 1, ie32f);
  // The sum is about 9e9 and the average about 2.25e9, far beyond what a colour channel holds, so
  // it must be limited to white before it serves as threshold. Then 0.9 falls below it and only
  // 1e10, at x = 1, sets its bit: 0x40.
  const float values[] = {-1e9f, 1e10f, 0.2f, 0.9f};
  for (int x = 0; x < 4; ++x) f.SetPixel32f(x, 0, values[x]);
  f.ConvertPixelFormat(ie1g);
  ASSERT_EQ(f.GetPixelFormat(), ie1g);
  EXPECT_EQ(static_cast<uint8_t*>(f.GetScanline(0))[0] & 0xF0, 0x40);
}

TEST(BitmapConvert, PaletteDestinations) {
  const vep::test::CMYKByFormula formulas;  // the cases hold the formulas' results
  // Grey sources keep their levels as indexes into a grey palette.
  auto grey = filled(ie16g, bytesOf(uint16_t(0xAB00)), ieMemory);
  grey->ConvertPixelFormat(ie8p);
  // The index is the high byte of the word, and entry 0xAB of the palette is that same grey, so
  // index and colour agree.
  EXPECT_EQ(firstPixel(*grey), std::vector<uint8_t>{0xAB});
  EXPECT_EQ(grey->GetPaletteColor(0xAB), IEMakeRGB(0xAB, 0xAB, 0xAB));

  // A few colours are kept exactly, in order of first appearance.
  TIEBitmap rgb(3, 1, ie24RGB);
  rgb.SetPixelRGB(0, 0, IEMakeRGB(200, 10, 10));
  rgb.SetPixelRGB(1, 0, IEMakeRGB(10, 200, 10));
  rgb.SetPixelRGB(2, 0, IEMakeRGB(200, 10, 10));
  rgb.ConvertPixelFormat(ie8p);
  ASSERT_EQ(rgb.GetPixelFormat(), ie8p);
  // The third pixel repeats the first colour and must reuse index 0 instead of adding an entry.
  EXPECT_EQ(rgb.GetPixel8(0, 0), 0);
  EXPECT_EQ(rgb.GetPixel8(1, 0), 1);
  EXPECT_EQ(rgb.GetPixel8(2, 0), 0);
  EXPECT_EQ(rgb.GetPixelAsRGB(1, 0), IEMakeRGB(10, 200, 10));

  // CMYK goes through 24-bit colour and a quantizer.
  auto cmyk = filled(ieCMYK, {255, 0, 0, 255}, ieFile);
  cmyk->ConvertPixelFormat(ie8p);
  ASSERT_EQ(cmyk->GetPixelFormat(), ie8p);
  // The colour is compared rather than the index, because the order in which a quantizer fills its
  // palette is not part of what is tested here.
  EXPECT_EQ(cmyk->GetPixelAsRGB(2, 1), IEMakeRGB(255, 0, 0));
}

TEST(BitmapConvert, SourceGoesThroughColourAndAlphaIsCarried) {
  const vep::test::CMYKByFormula formulas;  // the cases hold the formulas' results
  auto src = filled(ieCMYK, {255, 0, 0, 255}, ieMemory);
  src->SetAlpha(1, 1, 40);
  TIEBitmap dst(3, 2, ie8g);
  // The call writes to both bitmaps: the source is first turned into 24-bit colour in place, then
  // read to fill dst. A caller who still needs the CMYK data has to keep a copy.
  dst.CopyAndConvertFormat(src.get());
  EXPECT_EQ(src->GetPixelFormat(), ie24RGB) << "CMYK has no rule to grey: the caller's source became 24-bit";
  EXPECT_EQ(src->GetPixelRGB(2, 1), IEMakeRGB(255, 0, 0));
  EXPECT_EQ(src->GetAlpha(1, 1), 40);
  // Pure red gives grey 53, the same value as the CMYK case of the matrix test, so both entry
  // points agree.
  EXPECT_EQ(dst.GetPixel8(0, 0), 53);
  EXPECT_EQ(dst.GetAlpha(1, 1), 40);

  // The same format: pixels stay as they were, the alpha is still copied.
  TIEBitmap same(3, 2, ie24RGB);
  same.Fill(clBlack);
  // The source is 24-bit by now, so the formats match. The destination stays black although the
  // source is red, which shows that only the alpha was taken.
  same.CopyAndConvertFormat(src.get());
  EXPECT_EQ(same.GetPixelAsRGB(0, 0), IEMakeRGB(0, 0, 0));
  EXPECT_EQ(same.GetAlpha(1, 1), 40);

  // Sizes that differ: nothing.
  TIEBitmap small(2, 2, ie8g);
  small.Fill(7);
  small.CopyAndConvertFormat(src.get());
  EXPECT_EQ(small.GetPixel8(0, 0), 7);
  // With different sizes the call returns without copying the alpha either, so no channel is
  // created.
  EXPECT_FALSE(small.HasAlphaChannel());

  // ConvertPixelFormat keeps the bitmap's own alpha channel.
  src->ConvertPixelFormat(ieRGB48);
  EXPECT_EQ(src->GetAlpha(1, 1), 40);
  // The red 255 widens to 255 * 257 = 65535, and the alpha channel has survived the change of
  // format.
  EXPECT_EQ(src->GetPixelRGB48(0, 0), (TIERGB48{65535, 0, 0}));
}

// The pairs without a rule of their own turn the caller's source into 24-bit
// colour first; every other pair only reads it. The conversion that leaves
// the source alone gives the same pixels.
TEST(BitmapConvert, OnlyPairsWithoutARuleConvertTheSource) {
  const struct {
    TIEPixelFormat from, to;
    // It is part of the key: ieRGB48 to ie1g has its own rule with BWConversion 0, the ordered
    // dither, but goes through 24-bit colour with 1.
    uint8_t bw;  // the destination's BWConversion
    bool sourceTo24;
  } kCases[] = {
      {ie1g, ieCIELab, 1, true},  {ie8p, ieCMYK, 1, true},   {ie8g, ieCMYK, 1, true},
      {ie16g, ieCIELab, 1, true}, {ie32f, ieCIELab, 1, true}, {ieCMYK, ie8g, 1, true},
      {ieCMYK, ie1g, 0, true},    {ieCIELab, ie16g, 1, true}, {ie32RGB, ie8p, 1, true},
      {ie32RGB, ieRGB48, 1, true}, {ieRGB48, ie8p, 1, true},  {ieRGB48, ie1g, 1, true},
      {ieRGB48, ie1g, 0, false},  {ieRGB48, ie16g, 1, false}, {ieCMYK, ie32RGB, 1, false},
      {ieCIELab, ie24RGB, 1, false}, {ie8g, ie16g, 1, false}, {ie1g, ie8p, 1, false},
      {ie32f, ie1g, 1, false},    {ie24RGB, ieCIELab, 1, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(int(c.from)) + " to " + std::to_string(int(c.to)) + ", BWConversion " +
                 std::to_string(int(c.bw)));
    // Bytes of every value, but floats kept in 0..1.
    auto source = [&] {
      auto b = std::make_unique<TIEBitmap>(9, 3, c.from);
      for (int y = 0; y < 3; ++y) {
        auto* row = static_cast<uint8_t*>(b->GetScanline(y));
        // The sum wraps modulo 256: at i = 5 and y = 1 it is 286, stored as 30. The y term makes
        // the rows differ, so rows that are swapped or repeated show up.
        for (int i = 0; i < b->GetRowLen(); ++i) row[i] = uint8_t(i * 37 + y * 101);
        // Arbitrary bytes could form NaN or huge floats, so they are overwritten with (x * 3 + y)
        // / 30, which runs from 0 to 26 / 30, about 0.87.
        if (c.from == ie32f)
          for (int x = 0; x < 9; ++x) {
            const auto v = float((x * 3 + y) / 30.0);
            std::memcpy(row + 4 * x, &v, sizeof v);
          }
      }
      return b;
    };
    // Two sources are needed because CopyAndConvertFormat may turn the first into 24-bit colour; a
    // shared one would no longer be in its starting format for the second conversion.
    auto changed = source(), kept = source();
    TIEBitmap a(9, 3, c.to), b(9, 3, c.to);
    // Both destinations need the same setting, since it is read from the destination and can
    // change both the route and the pixels.
    a.BWConversion = b.BWConversion = c.bw;
    a.CopyAndConvertFormat(changed.get());
    EXPECT_EQ(changed->GetPixelFormat(), c.sourceTo24 ? ie24RGB : c.from);
    // The destination comes first here, and the source must keep its format even for pairs that
    // pass through 24-bit colour.
    ie::detail::convertKeepingSource(b, *kept);
    EXPECT_EQ(kept->GetPixelFormat(), c.from);
    // A row length with 8-bit alignment leaves out the padding: 9 pixels of 24 bits are compared
    // over 27 bytes, not the 28 of a 32-bit aligned row.
    for (int y = 0; y < 3; ++y)
      EXPECT_EQ(std::memcmp(a.GetScanline(y), b.GetScanline(y), size_t(IEBitmapRowLen(9, a.GetBitCount(), 8))), 0)
          << "row " << y;
  }
}

// The 1-bit white of this pair reaches L*a*b* through 24-bit colour.
TEST(BitmapConvert, OneBitToLabThroughTheSourceAs24Bit) {
  TIEBitmap bits(2, 1, ie1g);
  static_cast<uint8_t*>(bits.GetScanline(0))[0] = 0x40;  // black, white
  TIEBitmap lab(2, 1, ieCIELab);
  lab.CopyAndConvertFormat(&bits);
  EXPECT_EQ(bits.GetPixelFormat(), ie24RGB);
  const auto* row = static_cast<const uint8_t*>(lab.GetScanline(0));
  // A Lab pixel takes 3 bytes with L first, so bytes 0 and 3 are the L of the black and the white
  // pixel. White gives 250, as in the matrix test.
  EXPECT_EQ(row[0], 0);
  EXPECT_EQ(row[3], 250);
}

// No format: an empty bitmap, whatever held it, and ready for a new size.
TEST(BitmapConvert, NoFormatLeavesAnEmptyBitmap) {
  const struct {
    const char* name;
    // Brings a fresh bitmap into the state under test; the same checks then run for each starting
    // state.
    std::function<void(TIEBitmap&)> make;
  } kCases[] = {
      {"toolkit storage never made", [](TIEBitmap& b) { b.Location = ieTBitmap; }},
      {"empty toolkit bitmap", [](TIEBitmap& b) {
         b.Location = ieTBitmap;
         b.ConvertPixelFormat(ie24RGB);
       }},
      {"toolkit bitmap 0 x 4", [](TIEBitmap& b) {
         b.Location = ieTBitmap;
         b.ConvertPixelFormat(ie8g);
         // Width 0 with height 4 counts as empty but still has a height, so the conversion has to
         // reset it for GetHeight() to return 0.
         b.GetTBitmap()->SetSize(0, 4);
       }},
      {"pixels in memory", [](TIEBitmap& b) {
         b.Location = ieMemory;
         b.Allocate(5, 4, ie24RGB);
         b.SetAlpha(1, 1, 9);
       }},
      {"pixels in a file", [](TIEBitmap& b) {
         b.Location = ieFile;
         b.Allocate(5, 4, ie16g);
       }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TIEBitmap b;
    c.make(b);
    b.ConvertPixelFormat(ieNoFormat);
    EXPECT_EQ(b.GetPixelFormat(), ieNoFormat);
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_EQ(b.GetWidth(), 0);
    EXPECT_EQ(b.GetHeight(), 0);
    EXPECT_EQ(b.GetBitCount(), 0);
    EXPECT_EQ(b.GetChannelCount(), 0);
    EXPECT_EQ(b.GetRowLen(), 0);
    EXPECT_FALSE(b.HasAlphaChannel());
    // Allocating again shows that nothing of the old storage stands in the way. Three 24-bit
    // pixels take 9 bytes, rounded up to a 32-bit boundary: 12.
    ASSERT_TRUE(b.Allocate(3, 2, ie24RGB));
    EXPECT_EQ(b.GetPixelFormat(), ie24RGB);
    EXPECT_EQ(b.GetRowLen(), 12);
  }
}

TEST(BitmapConvert, ConvertingToItsOwnFormatKeepsThePicture) {
  for (TIELocation where : {ieMemory, ieFile}) {
    for (TIEPixelFormat pf : {ie8g, ie24RGB, ieRGB48, ieCMYK}) {
      SCOPED_TRACE(std::string(locationName(where)) + " " + std::to_string(int(pf)));
      std::vector<uint8_t> px(size_t(IEPixelFormat2BitCount[pf] / 8));
      // The bytes are 11, 22, 33 and so on, all different, so a swapped channel would show. The
      // longest pixel, 6 bytes for ieRGB48, ends at 66 and does not overflow.
      for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(11 * (i + 1));
      auto b = filled(pf, px, where);
      b->SetAlpha(0, 0, 7);
      b->ConvertPixelFormat(pf);
      EXPECT_EQ(b->GetPixelFormat(), pf);
      EXPECT_EQ(firstPixel(*b), px);
      EXPECT_EQ(b->GetAlpha(0, 0), 7);
    }
  }
}

TEST(BitmapConvert, NoRoomForTheNewRowsKeepsTheImage) {
  auto b = filled(ie24RGB, bgr(1, 2, 3), ieMemory, 64, 64);
  // File fallback and block allocation are both turned off, since either could supply the rows
  // despite the limit and the conversion would succeed.
  IEUseFileFallback = false;
  IEUseBlockAllocation = false;
  // The limit is 16384 bytes. The existing 24-bit image needs 64 * 64 * 3 = 12288, but 48-bit rows
  // need 24576, so the new allocation fails. It is set after filled(), which has to allocate
  // normally.
  ie::detail::setLargestMemoryBlock(64 * 64 * 4);
  b->ConvertPixelFormat(ieRGB48);
  // The global settings go back before the checks, so a failing check cannot leave them changed
  // for other tests.
  ie::detail::setLargestMemoryBlock(-1);
  IEUseFileFallback = true;
  IEUseBlockAllocation = true;
  // The old rows may be released only once the new ones exist, so after a failure both format and
  // pixels are as before.
  EXPECT_EQ(b->GetPixelFormat(), ie24RGB);
  EXPECT_EQ(b->GetPixelRGB(63, 63), IEMakeRGB(1, 2, 3));
}

TEST(BitmapConvert, ToolkitBitmapsConvertTheirPixels) {
  // 1-bit to 24-bit and 24-bit to 1-bit in the toolkit bitmap itself.
  TBitmap mono(10, 2, pf1bit);
  mono.Canvas()->Brush()->SetColor(clBlack);
  // The right and bottom edges are exclusive: columns 0 to 4 turn black and column 5 stays white,
  // which puts the edge inside the first byte.
  mono.Canvas()->FillRect(TRect{0, 0, 5, 2});
  TIEBitmap b;
  // The wrapper works on mono itself. Mono is declared first and so destroyed last, which keeps it
  // alive as long as b refers to it.
  b.EncapsulateTBitmap(&mono, false);
  b.ConvertPixelFormat(ie24RGB);
  // The format is checked on both objects, because the wrapper and the toolkit bitmap it holds
  // must change together.
  EXPECT_EQ(mono.PixelFormat(), pf24bit);
  EXPECT_EQ(b.GetPixelFormat(), ie24RGB);
  EXPECT_EQ(b.GetPixelRGB(4, 1), IEMakeRGB(0, 0, 0));
  EXPECT_EQ(b.GetPixelRGB(5, 1), IEMakeRGB(255, 255, 255));
  b.BWConversion = 0;
  b.ConvertPixelFormat(ie1g);
  EXPECT_EQ(mono.PixelFormat(), pf1bit);
  EXPECT_EQ(b.GetPixelAsRGB(9, 0), IEMakeRGB(255, 255, 255));

  // Other pairs convert their pixels too, instead of relabelling the rows.
  TBitmap grey(4, 1, pf24bit);
  TIEBitmap g;
  g.EncapsulateTBitmap(&grey, false);
  g.SetPixelRGB(0, 0, IEMakeRGB(255, 128, 0));
  g.ConvertPixelFormat(ie8g);
  EXPECT_EQ(g.GetPixelFormat(), ie8g);
  EXPECT_EQ(g.GetPixel8(0, 0), 144);
  g.ConvertPixelFormat(ie16g);  // no toolkit format holds it: the image moves to memory
  EXPECT_EQ(g.GetPixelFormat(), ie16g);
  EXPECT_EQ(g.Location, ieMemory);
  // The 16-bit grey is built from the 8-bit one: 144 * 257 = 37008. Going straight from the orange
  // would give 37348, as in the matrix test, because the first step has already rounded.
  EXPECT_EQ(g.GetPixel16(0, 0), 144 * 257);

  // Assigning such a format to a bitmap kept in a toolkit bitmap keeps every row, in memory.
  for (TIEPixelFormat pf : {ie16g, ie32f, ieCMYK, ieRGB48, ieCIELab}) {
    SCOPED_TRACE(int(pf));
    TIEBitmap deep(5, 3, pf);
    deep.Fill(0);
    TIEBitmap held;
    held.Location = ieTBitmap;
    // The bitmap starts with another size and format in toolkit storage, so Assign has to replace
    // the storage as well as the pixels.
    held.Allocate(2, 2, ie24RGB);
    held.Assign(&deep);
    EXPECT_EQ(held.GetPixelFormat(), pf);
    EXPECT_EQ(held.GetWidth(), 5);
    EXPECT_NE(held.Location, ieTBitmap);
    // Row 2 is the last one and lies beyond the two rows held before, so it is there only if the
    // full height was allocated.
    EXPECT_EQ(std::memcmp(held.GetScanline(2), deep.GetScanline(2), size_t(deep.GetRowLen())), 0);
  }
}

TEST(BitmapConvert, AnEmptyToolkitBitmapTakesAnyFormat) {
  const struct {
    TIEPixelFormat format;
    bool staysInToolkit;
    // Compared only when the image stays in the toolkit; the pfCustom entries just fill the
    // column. Both ie8p and ie8g map to pf8bit, so the toolkit format alone cannot tell them
    // apart.
    TPixelFormat toolkitFormat;
  } kCases[] = {
      {ie1g, true, pf1bit},     {ie8p, true, pf8bit},     {ie8g, true, pf8bit},     {ie24RGB, true, pf24bit},
      {ie32RGB, true, pf32bit}, {ie16g, false, pfCustom}, {ie32f, false, pfCustom}, {ieCMYK, false, pfCustom},
      {ieRGB48, false, pfCustom}, {ieCIELab, false, pfCustom},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(int(c.format));
    TIEBitmap b;
    b.Location = ieTBitmap;
    b.Allocate(0, 0, ie24RGB);
    ASSERT_TRUE(b.IsEmpty());
    b.ConvertPixelFormat(c.format);
    EXPECT_EQ(b.GetPixelFormat(), c.format);
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_EQ(b.Location == ieTBitmap, c.staysInToolkit);
    if (c.staysInToolkit) {
      // Fatal, because the next line dereferences the pointer.
      ASSERT_NE(b.GetTBitmap(), nullptr);
      EXPECT_EQ(b.GetTBitmap()->PixelFormat(), c.toolkitFormat);
    }
    // The format holds when the image is then given a size.
    b.Allocate(3, 2, b.GetPixelFormat());
    EXPECT_EQ(b.GetPixelFormat(), c.format);
  }
}

}  // namespace
