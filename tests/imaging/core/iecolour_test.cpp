// Colour helpers: HSL corners, grey rectangles, average colours and two-colour detection.
#include "imaging/core/iecolour.h"

#include <gtest/gtest.h>

#include <memory>

#include "imaging/formats/ieformats.h"
#include "platform/graphics.h"
#include <vector>

namespace {

// Builds a 24-bit bitmap in memory from rows of pixels. The width comes from the first row, so the
// rows must be equally long. Without rows the bitmap is returned unallocated, which the two-colour
// test uses as its empty case.
std::unique_ptr<TIEBitmap> bitmapOf(const std::vector<std::vector<TIERGB>>& rows) {
  auto bmp = std::make_unique<TIEBitmap>();
  bmp->Location = ieMemory;
  if (rows.empty() || !bmp->Allocate(int(rows[0].size()), int(rows.size()), ie24RGB)) return bmp;
  for (size_t y = 0; y < rows.size(); ++y)
    for (size_t x = 0; x < rows[y].size(); ++x) bmp->SetPixelRGB(int(x), int(y), rows[y][x]);
  return bmp;
}

constexpr TIERGB kBlack = IEMakeRGB(0, 0, 0), kWhite = IEMakeRGB(255, 255, 255), kRed = IEMakeRGB(255, 0, 0);

// Hue runs from 0 to 1 around the colour circle, so green lies at 1/3 and blue at 2/3. Grey has no
// hue and reports 0 for hue and saturation.
TEST(ColourHelpers, HueSaturationLightnessCorners) {
  const struct {
    TIERGB rgb;
    double hue, saturation;
  } kCases[] = {{IEMakeRGB(90, 90, 90), 0, 0},
                {kRed, 0, 1},
                {IEMakeRGB(0, 255, 0), 1.0 / 3, 1},
                {IEMakeRGB(0, 0, 255), 2.0 / 3, 1}};
  for (const auto& c : kCases) {
    double h, s, l;
    IERGBToHSL(c.rgb, h, s, l);
    EXPECT_NEAR(h, c.hue, 1e-12);
    EXPECT_NEAR(s, c.saturation, 1e-12);
  }
  EXPECT_EQ(IEHSLToRGB(-0.25, 0.8, 0.4), IEHSLToRGB(0.75, 0.8, 0.4)) << "hue wraps once";
  EXPECT_EQ(IEHSLToRGB(0.1, 1.5, 0.4), IEHSLToRGB(0.1, 1.0, 0.4)) << "saturation is clamped";
  // A hue above 1 is brought back by one turn: 1.5 is read as 0.5.
  EXPECT_DOUBLE_EQ(IEHueToRGB(0.2, 0.8, 1.5), IEHueToRGB(0.2, 0.8, 0.5));
}

TEST(ColourHelpers, GreyRectangleIsCutToTheBitmapAndReportsRows) {
  auto bmp = bitmapOf({{kRed, kRed, kRed}, {kRed, kRed, kRed}});
  std::vector<int> progress;
  // The corners (1, -5) and (99, 1) are cut to columns 1 and 2 of row 0. Right and bottom are
  // exclusive, which is why pixel (1, 1) stays red.
  IEGrayRect24(
      bmp.get(), 1, -5, 99, 1, [&](TObject*, int per) { progress.push_back(per); }, nullptr);
  const TIERGB grey = IEMakeRGB(53, 53, 53);  // 255 * 21 / 100
  EXPECT_EQ(bmp->GetPixelRGB(0, 0), kRed);
  EXPECT_EQ(bmp->GetPixelRGB(1, 0), grey);
  EXPECT_EQ(bmp->GetPixelRGB(2, 0), grey);
  EXPECT_EQ(bmp->GetPixelRGB(1, 1), kRed);
  EXPECT_EQ(progress, std::vector<int>{66}) << "one row of one: 100 / 1.5, truncated";
}

TEST(ColourHelpers, ConvertToGrayIsAnUndoableOperation) {
  auto image = bitmapOf({{kRed, kWhite}, {kBlack, IEMakeRGB(0, 0, 100)}});
  // The processor works on the image itself, not on a copy, so the checks read the results from
  // image. Being declared later, it is also destroyed before the bitmap it uses.
  std::unique_ptr<TVaradIvProc> proc(TVaradIvProc::CreateFromBitmap(image.get()));
  // With this set, ConvertToGray stores the undo step itself before it changes the pixels.
  proc->AutoUndo = true;
  int finished = 0;
  proc->OnFinishWork = [&](TObject*) { ++finished; };
  proc->ConvertToGray();
  EXPECT_EQ(image->GetPixelRGB(0, 0), IEMakeRGB(53, 53, 53));
  // The weights 21, 71 and 8 add up to 100, so white keeps its full value.
  EXPECT_EQ(image->GetPixelRGB(1, 0), kWhite);
  // Blue counts 8 of 100: 100 * 8 / 100 = 8.
  EXPECT_EQ(image->GetPixelRGB(1, 1), IEMakeRGB(8, 8, 8));
  EXPECT_EQ(finished, 1);
  // Stops the test here if no step was stored, as reading caption 0 needs one.
  ASSERT_EQ(proc->UndoCount(), 1);
  EXPECT_EQ(proc->UndoCaptions(0), "ConvertToGray");
  proc->Undo();
  EXPECT_EQ(image->GetPixelRGB(0, 0), kRed);
}

TEST(ColourHelpers, AverageColourOfEachFormat) {
  int32_t r = 0, g = 0, b = 0;
  TIEBitmap empty;
  IEAverageRGB(&empty, r, g, b);
  // A bitmap without pixels reports middle grey instead of dividing by zero.
  EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{128, 128, 128}));

  // Row means first, then their mean: (255 / 2, 0, 0) and (0, 0, 0) give 63 for red.
  auto rgb = bitmapOf({{kRed, kBlack}, {kBlack, kBlack}});
  IEAverageRGB(rgb.get(), r, g, b);
  EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{63, 0, 0}));

  TIEBitmap grey16(2, 1, ie16g);
  grey16.SetPixel16(0, 0, 0xFF00);
  grey16.SetPixel16(1, 0, 0x00FF);
  IEAverageRGB(&grey16, r, g, b);
  // The high bytes are 255 and 0, and their mean 127.5 is cut to 127. Averaging the full words
  // would give nearly the same, but the low byte 0xFF has no part in it.
  EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{127, 127, 127})) << "the high byte of each word";

  TIEBitmap bits(9, 1, ie1g);
  bits.Fill(0);
  // The leftmost pixel is the highest bit, so 0xF0 sets the first four of the nine pixels. The
  // ninth lies in the second byte and stays clear.
  static_cast<uint8_t*>(bits.GetScanline(0))[0] = 0xF0;
  IEAverageRGB(&bits, r, g, b);
  // A set pixel counts as 255 and a clear one as 0: 1020 / 9 gives 113.
  EXPECT_EQ(r, 4 * 255 / 9);
}

TEST(ColourHelpers, TwoColourImagesBecomeOneBit) {
  TIERGB c0, c1;
  // White first: black still becomes Color0 and the set bits are the white pixels.
  auto bw = bitmapOf({{kWhite, kBlack, kWhite}, {kBlack, kBlack, kWhite}});
  // The caller owns the returned bitmap.
  std::unique_ptr<TIEBitmap> bits(IETwoColorsTo1Bit(bw.get(), c0, c1));
  ASSERT_TRUE(bits);
  EXPECT_EQ(bits->GetPixelFormat(), ie1g);
  EXPECT_EQ(c0, kBlack);
  EXPECT_EQ(c1, kWhite);
  // Only the top three bits belong to pixels; the mask drops the unused rest of the byte. White,
  // black, white reads as 101.
  EXPECT_EQ(static_cast<uint8_t*>(bits->GetScanline(0))[0] & 0xE0, 0b10100000);
  EXPECT_EQ(static_cast<uint8_t*>(bits->GetScanline(1))[0] & 0xE0, 0b00100000);

  // Equal rounded luminance: the first colour met stays Color0.
  const TIERGB a = IEMakeRGB(100, 0, 0), b = IEMakeRGB(0, 30, 0);  // 21.00 and 21.30
  auto twin = bitmapOf({{a, b}});
  // The colours are 100 * 0.21 and 30 * 0.71, both 21 once rounded, so brightness cannot order
  // them and the order of appearance decides.
  bits.reset(IETwoColorsTo1Bit(twin.get(), c0, c1));
  ASSERT_TRUE(bits);
  EXPECT_EQ(c0, a);
  EXPECT_EQ(c1, b);

  const struct {
    const char* name;
    std::vector<std::vector<TIERGB>> rows;
  } kRefused[] = {{"one colour", {{kRed, kRed}}}, {"three colours", {{kRed, kBlack}, {kWhite, kRed}}}, {"empty", {}}};
  for (const auto& c : kRefused) {
    SCOPED_TRACE(c.name);
    auto bmp = bitmapOf(c.rows);
    // Anything but exactly two colours gives null, so there is nothing to free.
    EXPECT_EQ(IETwoColorsTo1Bit(bmp.get(), c0, c1), nullptr);
  }
}

TEST(ColourHelpers, NearestPaletteEntryAndExpansionTable) {
  const TIERGB palette[] = {IEMakeRGB(10, 10, 10), IEMakeRGB(200, 0, 0), IEMakeRGB(200, 0, 0)};
  EXPECT_EQ(IENearestPaletteIndex(palette, 3, IEMakeRGB(190, 5, 5)), 1) << "the first of equal entries";
  // With no entries to compare, the index is 0. A caller cannot tell this from a real match on
  // entry 0.
  EXPECT_EQ(IENearestPaletteIndex(palette, 0, kRed), 0);

  // An entry holds the eight pixels of one byte, three bytes each and the highest bit first. Pixel
  // 1 therefore fills bytes 3 to 5 and pixel 7 fills bytes 21 to 23.
  std::array<uint8_t, 24> expected{};
  for (int i = 3; i < 6; ++i) expected[size_t(i)] = 255;    // 0x40: the second pixel set
  for (int i = 21; i < 24; ++i) expected[size_t(i)] = 255;  // 0x01: the last
  EXPECT_EQ(IE1To24Table[0x41], expected);
}

TEST(ColourHelpers, OneBitExpansionCopiesTableEntriesAndReportsRows) {
  // 13 pixels: one whole byte and 5 pixels (15 bytes) of the second per row.
  TBitmap source(13, 3, pf1bit);
  const uint8_t rows[3][2] = {{0xA5, 0xF8}, {0x00, 0x08}, {0xFF, 0x00}};
  for (int y = 0; y < 3; ++y) {
    source.ScanLine(y)[0] = rows[y][0];
    source.ScanLine(y)[1] = rows[y][1];
  }
  // A marked entry shows that the bytes come from the table.
  IE1To24Table[0x00][0] = 7;
  std::vector<int> reported;
  TIEProgressContext progress;
  progress.Progress = [&](TObject*, int percent) { reported.push_back(percent); };
  // Starts with another size and format, so the checks below prove that the expansion sets both.
  TBitmap dest(1, 1, pf8bit);
  IEExpand1BitTBitmap(&source, &dest, &progress);
  // Removes the mark from the shared table for the tests that follow. It comes before the ASSERT
  // lines because a failing one leaves the test at once.
  IEInit1To24Table();
  ASSERT_EQ(dest.PixelFormat(), pf24bit);
  ASSERT_EQ(dest.Width(), 13);
  ASSERT_EQ(dest.Height(), 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 13; ++x) {
      SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y);
      // Pixel 9, for example, is bit 0x40 of byte 1.
      const bool set = rows[y][x / 8] & (0x80 >> (x % 8));
      const uint8_t* p = dest.ScanLine(y) + 3 * x;
      const bool marked = (x == 0 && y == 1) || (x == 8 && y == 2);  // the bytes 0x00
      const uint8_t first = marked ? 7 : set ? 255 : 0;
      EXPECT_EQ(p[0], first);
      EXPECT_EQ(p[1], set ? 255 : 0);
      EXPECT_EQ(p[2], set ? 255 : 0);
    }
  EXPECT_EQ(reported, (std::vector<int>{28, 57, 85}));  // Trunc(rows x 100 / 3.5)
  // One unit is a row, and half a row is added to the height, so the last report stays below 100.
  EXPECT_DOUBLE_EQ(progress.PerUnit, 100 / 3.5);
}

}  // namespace
