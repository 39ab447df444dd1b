// Blits: raster operations, stretching and mirroring, format conversion, masks, gradients.
#include <gtest/gtest.h>

#include <vector>

#include "platform/regions.h"
#include "tests/platform/graphics/pixels.h"

namespace {

constexpr COLORREF kR = RGB(255, 0, 0), kG = RGB(0, 255, 0), kB = RGB(0, 0, 255), kW = 0xFFFFFF;

// A row of pixels of the given colours.
std::unique_ptr<TBitmap> strip(const std::vector<COLORREF>& colours, TPixelFormat pf = pf24bit) {
  auto b = std::make_unique<TBitmap>(int(colours.size()), 1, pf);
  for (size_t i = 0; i < colours.size(); ++i) b->SetPixelColor(int(i), 0, colours[i]);
  return b;
}

std::vector<COLORREF> rowOf(const TBitmap& b, int y = 0) {
  std::vector<COLORREF> r;
  for (int x = 0; x < b.Width(); ++x) r.push_back(b.GetPixelColor(x, y));
  return r;
}

TEST(Blit, RasterOperations) {
  const COLORREF S = RGB(0x33, 0x0F, 0x0F), D = RGB(0xF0, 0x55, 0x33), P = RGB(0, 0xFF, 0);
  const struct {
    const char* name;
    DWORD rop;
    COLORREF expected;
  } kCases[] = {
      {"SRCCOPY", SRCCOPY, S},
      {"SRCINVERT", SRCINVERT, S ^ D},
      {"SRCAND", SRCAND, S & D},
      {"SRCPAINT", SRCPAINT, S | D},
      {"SRCERASE", SRCERASE, S & ~D & kW},
      {"NOTSRCCOPY", NOTSRCCOPY, ~S & kW},
      {"NOTSRCERASE", NOTSRCERASE, ~(S | D) & kW},
      {"MERGECOPY", MERGECOPY, P & S},
      {"MERGEPAINT", MERGEPAINT, (~S | D) & kW},
      {"DSTINVERT", DSTINVERT, ~D & kW},
      {"PATCOPY", PATCOPY, P},
      {"PATINVERT", PATINVERT, P ^ D},
      {"PATPAINT", PATPAINT, (P | ~S | D) & kW},
      {"BLACKNESS", BLACKNESS, 0},
      {"WHITENESS", WHITENESS, kW},
  };
  for (TPixelFormat pf : {pf24bit, pf32bit}) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(c.name);
      auto src = strip({S}, pf), dst = strip({D, D}, pf);
      dst->Canvas()->Brush()->SetColor(TColor(P));
      EXPECT_TRUE(BitBlt(dst->Canvas(), 1, 0, 1, 1, src->Canvas(), 0, 0, c.rop));
      EXPECT_EQ(dst->GetPixelColor(1, 0), c.expected);
      EXPECT_EQ(dst->GetPixelColor(0, 0), D) << "outside the blit";
    }
  }
}

TEST(Blit, StretchMirrorsWithNegativeExtents) {
  auto src = strip({kR, kG, kB});
  const struct {
    const char* name;
    int x, w, sx, sw;
    std::vector<COLORREF> expected;
  } kCases[] = {
      {"plain", 0, 3, 0, 3, {kR, kG, kB}},
      {"negative destination width", 2, -3, 0, 3, {kB, kG, kR}},
      {"negative source width", 0, 3, 2, -3, {kB, kG, kR}},
      {"both negative", 2, -3, 2, -3, {kR, kG, kB}},
      {"doubled", 0, 6, 0, 3, {kR, kR, kG, kG, kB, kB}},
      {"halved", 0, 2, 0, 3, {kR, kG, kW, kW, kW, kW}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto dst = gfxtest::blank(int(c.expected.size()), 1, kW, pf24bit);
    StretchBlt(dst->Canvas(), c.x, 0, c.w, 1, src->Canvas(), c.sx, 0, c.sw, 1, SRCCOPY);
    EXPECT_EQ(rowOf(*dst), c.expected);
  }
  // Upside down: the destination starts at the bottom row and climbs.
  auto column = std::make_unique<TBitmap>(1, 3, pf24bit);
  for (int y = 0; y < 3; ++y) column->SetPixelColor(0, y, std::vector<COLORREF>{kR, kG, kB}[size_t(y)]);
  auto flipped = gfxtest::blank(1, 3, kW, pf24bit);
  StretchBlt(flipped->Canvas(), 0, 2, 1, -3, column->Canvas(), 0, 0, 1, 3, SRCCOPY);
  EXPECT_EQ(flipped->GetPixelColor(0, 0), kB);
  EXPECT_EQ(flipped->GetPixelColor(0, 2), kR);
}

TEST(Blit, HalftoneShrinkingAverages) {
  auto src = strip({RGB(200, 0, 0), RGB(100, 0, 0), RGB(0, 0, 0), RGB(0, 0, 60)});
  auto dst = gfxtest::blank(2, 1, kW, pf24bit);
  EXPECT_EQ(SetStretchBltMode(dst->Canvas(), HALFTONE), BLACKONWHITE);
  StretchBlt(dst->Canvas(), 0, 0, 2, 1, src->Canvas(), 0, 0, 4, 1, SRCCOPY);
  EXPECT_EQ(rowOf(*dst), (std::vector<COLORREF>{RGB(150, 0, 0), RGB(0, 0, 30)}));
  // Mirrored, the blocks are taken from the far end.
  StretchBlt(dst->Canvas(), 1, 0, -2, 1, src->Canvas(), 0, 0, 4, 1, SRCCOPY);
  EXPECT_EQ(rowOf(*dst), (std::vector<COLORREF>{RGB(0, 0, 30), RGB(150, 0, 0)}));
}

TEST(Blit, CopiesWithinOneBitmapReadTheOriginal) {
  auto b = strip({kR, kG, kB, kW});
  BitBlt(b->Canvas(), 1, 0, 3, 1, b->Canvas(), 0, 0, SRCCOPY);
  EXPECT_EQ(rowOf(*b), (std::vector<COLORREF>{kR, kR, kG, kB}));
}

TEST(Blit, MonochromeConversions) {
  // Monochrome to colour: 0 bits take the destination's text colour, 1 bits its background.
  auto mono = std::make_unique<TBitmap>(2, 1, pf1bit);
  mono->SetPixelValue(0, 0, 0);
  mono->SetPixelValue(1, 0, 1);
  auto colour = gfxtest::blank(2, 1, kW, pf32bit);
  SetTextColor(colour->Canvas(), kR);
  SetBkColor(colour->Canvas(), kB);
  BitBlt(colour->Canvas(), 0, 0, 2, 1, mono->Canvas(), 0, 0, SRCCOPY);
  EXPECT_EQ(rowOf(*colour), (std::vector<COLORREF>{kR, kB}));

  // Colour to monochrome: the source's background colour becomes 1, the rest 0.
  auto src = strip({kG, kR, kG});
  SetBkColor(src->Canvas(), kG);
  auto mask = std::make_unique<TBitmap>(3, 1, pf1bit);
  BitBlt(mask->Canvas(), 0, 0, 3, 1, src->Canvas(), 0, 0, SRCCOPY);
  EXPECT_EQ(mask->ScanLine(0)[0] & 0xE0, 0xA0);
}

TEST(Blit, TransparentCopies) {
  auto src = strip({kR, kG, kB});
  auto mask = std::make_unique<TBitmap>(3, 1, pf1bit);
  mask->SetPixelValue(0, 0, 0);
  mask->SetPixelValue(1, 0, 1);  // background: the destination stays
  mask->SetPixelValue(2, 0, 0);
  auto dst = gfxtest::blank(3, 1, kW, pf24bit);
  TransparentStretchBlt(dst->Canvas(), 0, 0, 3, 1, src->Canvas(), 0, 0, 3, 1, mask->Canvas(), 0, 0);
  EXPECT_EQ(rowOf(*dst), (std::vector<COLORREF>{kR, kW, kB}));

  auto keyed = gfxtest::blank(3, 1, kW, pf24bit);
  TransparentBlt(keyed->Canvas(), 0, 0, 3, 1, src->Canvas(), 0, 0, 3, 1, kG);
  EXPECT_EQ(rowOf(*keyed), (std::vector<COLORREF>{kR, kW, kB}));

  // A transparent bitmap drawn on a canvas leaves its transparent colour out.
  src->SetTransparent(true);
  src->SetTransparentColor(TColor(kR));
  auto drawn = gfxtest::blank(3, 1, kW, pf24bit);
  drawn->Canvas()->Draw(0, 0, src.get());
  EXPECT_EQ(rowOf(*drawn), (std::vector<COLORREF>{kW, kG, kB}));

  // A monochrome bitmap draws black and white whatever the canvas's font and
  // brush colours, which stay as they were.
  auto mono = std::make_unique<TBitmap>(2, 1, pf1bit);
  mono->SetPixelValue(0, 0, 0);
  mono->SetPixelValue(1, 0, 1);
  auto onto = gfxtest::blank(2, 1, kG, pf24bit);
  onto->Canvas()->Font()->SetColor(clRed);
  onto->Canvas()->Brush()->SetColor(clBlue);
  onto->Canvas()->Draw(0, 0, mono.get());
  EXPECT_EQ(rowOf(*onto), (std::vector<COLORREF>{0, kW}));
  EXPECT_EQ(GetTextColor(onto->Canvas()), kR);
  EXPECT_EQ(GetBkColor(onto->Canvas()), kB);
}

TEST(Blit, FormatsThatRoundColoursStillFindTheirKeyColour) {
  // 15- and 16-bit pixels cannot hold 255 exactly: white reads back as a
  // lighter grey, yet it is still the source's own background (mask 1) and
  // transparent colour.
  for (TPixelFormat pf : {pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit}) {
    SCOPED_TRACE(int(pf));
    auto src = strip({kW, 0}, pf);
    SetBkColor(src->Canvas(), kW);
    auto mask = std::make_unique<TBitmap>(2, 1, pf1bit);
    BitBlt(mask->Canvas(), 0, 0, 2, 1, src->Canvas(), 0, 0, SRCCOPY);
    EXPECT_EQ(mask->GetPixelValue(0, 0), 1u);
    EXPECT_EQ(mask->GetPixelValue(1, 0), 0u);
    auto dst = gfxtest::blank(2, 1, kR, pf24bit);
    TransparentBlt(dst->Canvas(), 0, 0, 2, 1, src->Canvas(), 0, 0, 2, 1, kW);
    EXPECT_EQ(rowOf(*dst), (std::vector<COLORREF>{kR, 0}));
  }
}

TEST(Blit, ExtremeCornersAndExtentsStayDefined) {
  constexpr int kMax = 2147483647, kMin = -kMax - 1;
  auto src = strip({kR, kG, kB, kW});
  auto dst = gfxtest::blank(4, 1, 0, pf24bit);
  const std::vector<COLORREF> dark(4, 0);
  // Corners and extents whose sums leave the int range copy nothing...
  EXPECT_TRUE(BitBlt(dst->Canvas(), 10, 0, kMax, 1, src->Canvas(), 0, 0, SRCCOPY));
  EXPECT_TRUE(BitBlt(dst->Canvas(), 0, 0, kMax, kMax, src->Canvas(), kMax, kMax, SRCCOPY));
  EXPECT_TRUE(BitBlt(dst->Canvas(), kMax, 0, kMax, 1, src->Canvas(), kMin, 0, SRCCOPY));
  EXPECT_TRUE(StretchBlt(dst->Canvas(), kMax, 0, kMin, 1, src->Canvas(), 0, 0, kMin, 1, SRCCOPY));
  EXPECT_TRUE(PatBlt(dst->Canvas(), kMin, 0, kMin, 1, WHITENESS));
  EXPECT_EQ(rowOf(*dst), dark);
  // ...and the part that does land is exact.
  EXPECT_TRUE(BitBlt(dst->Canvas(), -2, 0, kMax, 1, src->Canvas(), 0, 0, SRCCOPY));
  EXPECT_EQ(rowOf(*dst), (std::vector<COLORREF>{kB, kW, 0, 0}));
  EXPECT_TRUE(PatBlt(dst->Canvas(), kMax, 0, kMin, 1, BLACKNESS));
  EXPECT_EQ(rowOf(*dst), dark) << "reaches from just left of the target to far right";
}

TEST(Blit, PatBltWithNegativeExtentsAndNullBrush) {
  auto b = gfxtest::blank(5, 1, kW, pf24bit);
  b->Canvas()->Brush()->SetColor(TColor(kR));
  PatBlt(b->Canvas(), 4, 0, -2, 1, PATCOPY);
  EXPECT_EQ(rowOf(*b), (std::vector<COLORREF>{kW, kW, kR, kR, kW}));
  b->Canvas()->Brush()->SetStyle(bsClear);
  PatBlt(b->Canvas(), 0, 0, 5, 1, PATCOPY);
  EXPECT_EQ(b->GetPixelColor(0, 0), kW);
  EXPECT_FALSE(PatBlt(b->Canvas(), 0, 0, 5, 1, SRCCOPY)) << "PatBlt has no source";
}

TEST(Blit, GradientRowsTruncateTowardTheStopColour) {
  // Rows of a top-to-bottom gradient: row y = start + (stop - start) * y / h,
  // on 16-bit channels, truncated; the first row is exactly the start colour
  // and the stop colour itself is never reached.
  const struct {
    int start, stop, height;
    std::vector<int> rows;
  } kCases[] = {
      {0, 255, 4, {0, 63, 127, 191}},
      {255, 0, 4, {255, 191, 127, 63}},
      {255, 0, 7, {255, 218, 182, 145, 109, 72, 36}},
      {40, 40, 3, {40, 40, 40}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.height);
    auto b = gfxtest::blank(2, c.height, kW, pf24bit);
    GradientFillCanvas(b->Canvas(), RGB(c.start, 0, 255 - c.start), RGB(c.stop, 0, 255 - c.stop),
                       TRect(0, 0, 2, c.height), GRADIENT_FILL_RECT_V);
    for (int y = 0; y < c.height; ++y) {
      EXPECT_EQ(GetRValue(b->GetPixelColor(1, y)), c.rows[size_t(y)]) << "row " << y;
    }
  }
  // Left to right, and the vertices may come in either order.
  auto h = gfxtest::blank(4, 1, kW, pf24bit);
  TRIVERTEX v[2];
  v[0].x = 4;
  v[0].y = 1;
  v[0].Red = 0xFF00;
  v[1].x = 0;
  v[1].y = 0;
  GRADIENT_RECT g{0, 1};
  EXPECT_TRUE(GradientFill(h->Canvas(), v, 2, &g, 1, GRADIENT_FILL_RECT_H));
  EXPECT_EQ(rowOf(*h), (std::vector<COLORREF>{0, RGB(63, 0, 0), RGB(127, 0, 0), RGB(191, 0, 0)}));
  GRADIENT_RECT bad{0, 5};
  EXPECT_FALSE(GradientFill(h->Canvas(), v, 2, &bad, 1, GRADIENT_FILL_RECT_H)) << "vertex index out of range";
}

TEST(Blit, ClippedAndOffsetDestinations) {
  auto src = strip({kR, kG, kB, kR});
  auto dst = gfxtest::blank(4, 1, kW, pf24bit);
  IntersectClipRect(dst->Canvas(), 1, 0, 3, 1);
  BitBlt(dst->Canvas(), 0, 0, 4, 1, src->Canvas(), 0, 0, SRCCOPY);
  EXPECT_EQ(rowOf(*dst), (std::vector<COLORREF>{kW, kG, kB, kW}));
  // Source pixels outside the source leave the destination alone.
  auto far = gfxtest::blank(4, 1, kW, pf24bit);
  BitBlt(far->Canvas(), 0, 0, 4, 1, src->Canvas(), 2, 0, SRCCOPY);
  EXPECT_EQ(rowOf(*far), (std::vector<COLORREF>{kB, kR, kW, kW}));
  // Destinations partly left of the target, through an offset origin.
  auto shifted = gfxtest::blank(4, 1, kW, pf24bit);
  SetViewportOrgEx(shifted->Canvas(), -2, 0, nullptr);
  BitBlt(shifted->Canvas(), 1, 0, 4, 1, src->Canvas(), 0, 0, SRCCOPY);
  EXPECT_EQ(rowOf(*shifted), (std::vector<COLORREF>{kG, kB, kR, kW}));
}

}  // namespace
