// The selection mask: pixels and spans, the "full" flag, polygon fills, moves,
// copies of selected pixels, drawing over a view, and mask planes in and out
// of TIEBitmap.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include <vector>

#include "imaging/core/ravovirov.h"
#include "imaging/core/ravovirov/helpers.h"
#include "platform/graphics.h"

namespace {

// The bounding box of a mask with all four edges inclusive: a single pixel at (4, 4) is {4, 4, 4,
// 4}. The defaulted comparison lets EXPECT_EQ compare whole boxes.
struct Box {
  int x1, y1, x2, y2;
  friend bool operator==(const Box&, const Box&) = default;
};
Box boxOf(const TIEMask& m) { return {m.X1, m.Y1, m.X2, m.Y2}; }

// The set pixels of a mask, one string per row ('#' set).
std::vector<std::string> picture(TIEMask& m) {
  std::vector<std::string> rows;
  for (int y = 0; y < m.Height; ++y) {
    std::string r;
    for (int x = 0; x < m.Width; ++x) r += m.GetPixel(x, y) ? '#' : '.';
    rows.push_back(r);
  }
  return rows;
}

// The corners at 2 and 6 fill the pixels 2 to 5, so two polygons that share an edge do not paint
// its pixels twice. Both depths must agree on this.
TEST(Mask, PolygonFillCoversItsInteriorWithoutRightAndBottomEdges) {
  const TPoint square[] = {{2, 2}, {6, 2}, {6, 6}, {2, 6}};
  for (int depth : {1, 8}) {
    SCOPED_TRACE(depth);
    TIEMask m;
    m.AllocateBits(10, 10, depth);
    // A selected pixel is 1 in a mask of one bit and 255 in one of eight.
    m.FillPolygon(depth == 1 ? 1 : 255, square, 4);
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 10; ++x) {
        bool inside = x >= 2 && x <= 5 && y >= 2 && y <= 5;
        EXPECT_EQ(m.GetPixel(x, y) != 0, inside) << x << "," << y;
      }
    EXPECT_EQ(boxOf(m), (Box{2, 2, 5, 5}));
    if (depth == 8) {
      EXPECT_EQ(m.GetPixel(3, 3), 255);
    }
  }
}

TEST(Mask, PolygonOutsideTheMaskPaintsNothingAndKeepsTheBox) {
  TIEMask m;
  m.AllocateBits(10, 10, 8);
  // Gives the mask a box before the fill, so a polygon that paints nothing can be seen to leave it
  // alone.
  m.SetPixel(4, 4, 255);
  const TPoint above[] = {{2, -5}, {6, -5}, {6, -1}, {2, -1}};
  m.FillPolygon(255, above, 4);
  for (int x = 0; x < 10; ++x) EXPECT_EQ(m.GetPixel(x, 0), 0) << x;
  EXPECT_EQ(boxOf(m), (Box{4, 4, 4, 4}));  // the earlier pixel stays inside the box

  // Rows -3 to 1 are inside this shape, of which only 0 and 1 exist. Row 2 is the excluded bottom
  // edge.
  const TPoint partly[] = {{1, -3}, {4, -3}, {4, 2}, {1, 2}};
  m.FillPolygon(255, partly, 4);
  EXPECT_EQ(picture(m)[0], ".###......");
  EXPECT_EQ(picture(m)[1], ".###......");
  EXPECT_EQ(picture(m)[2], "..........");
}

TEST(Mask, EdgesStartingAboveTheMaskMeetItWhereTheWalkWouldHave) {
  // The same slanted outlines drawn 7 rows lower in a taller mask give the reference rows.
  const std::vector<std::vector<TPoint>> kShapes = {
      {{0, -7}, {19, 8}, {0, 8}},
      {{19, -7}, {3, 8}, {17, 6}},
      {{5, -7}, {13, -2}, {2, 9}, {-4, 1}},
  };
  for (size_t i = 0; i < kShapes.size(); ++i) {
    SCOPED_TRACE(i);
    TIEMask cut, whole;
    cut.AllocateBits(20, 8, 8);
    whole.AllocateBits(20, 15, 8);
    // Moved down by 7, the topmost corner lands on row 0, so the taller mask shows the whole shape
    // and its row y + 7 must match row y of the cut one.
    std::vector<TPoint> lower = kShapes[i];
    for (TPoint& p : lower) p.Y += 7;
    cut.FillPolygon(255, kShapes[i].data(), int(kShapes[i].size()));
    whole.FillPolygon(255, lower.data(), int(lower.size()));
    for (int y = 0; y < 8; ++y) EXPECT_EQ(picture(cut)[size_t(y)], picture(whole)[size_t(y + 7)]) << y;
  }
  // Far-off corners cost no walk through the rows above.
  TIEMask m;
  m.AllocateBits(10, 4, 1);
  // The height is 4,000,000,000 rows, more than a 32-bit int can hold, so the edge arithmetic has
  // to be done in a wider type.
  const TPoint tall[] = {{2, -2000000000}, {5, -2000000000}, {5, 2000000000}, {2, 2000000000}};
  m.FillPolygon(1, tall, 4);
  for (int y = 0; y < 4; ++y) EXPECT_EQ(picture(m)[size_t(y)], "..###.....");
}

TEST(Mask, SeparatedPolygonsFillEachPart) {
  TIEMask m;
  m.AllocateBits(10, 10, 1);
  // A point whose X is the separator ends one polygon and starts the next. It counts towards the 7
  // points passed, and each part is closed on its own.
  const TPoint pts[] = {{0, 0}, {4, 0}, {4, 4}, {TIEMask::kPolygonSeparator, 0}, {6, 6}, {8, 6}, {8, 8}};
  m.FillPolygons(1, pts, 7);
  EXPECT_TRUE(m.GetPixel(3, 1));
  EXPECT_TRUE(m.GetPixel(7, 6));
  EXPECT_FALSE(m.GetPixel(5, 5));
  EXPECT_FALSE(m.GetPixel(1, 3));  // below the first triangle's diagonal
  EXPECT_FALSE(m.Full);
}

TEST(Mask, PixelsSpansAndTheFullFlag) {
  TIEMask m;
  m.AllocateBits(10, 4, 1);
  EXPECT_TRUE(m.IsEmpty());
  // 10 bits need two bytes, and rows are padded to four.
  EXPECT_EQ(m.RowLen, 4);
  EXPECT_EQ(m.GetScanline(0), m.Bits + 3 * 4);  // rows bottom-up
  // Column 10 is just outside, so the write is ignored, and reading outside gives 0.
  m.SetPixel(10, 0, 1);
  EXPECT_EQ(m.GetPixel(-1, 0), 0);
  EXPECT_TRUE(m.IsEmpty());

  m.Fill(0xFF);
  EXPECT_TRUE(m.Full);
  // Any value other than 1 clears the span in a 1-bit mask. The result still counts the 10 pixels
  // covered, not the pixels set.
  EXPECT_EQ(m.DrawHorizontalSpan(255, 0, 9, 0), 10);  // only 1 sets bits
  EXPECT_EQ(picture(m)[0], "..........");
  EXPECT_EQ(picture(m)[1], "##########");
  m.Clear();
  EXPECT_TRUE(m.Full);  // a 1-bit mask stays "full" through fills
  // Recomputes the flag from the pixels. Code that relies on Full after editing a 1-bit mask has
  // to call this first.
  m.SyncFull();
  EXPECT_FALSE(m.Full);
  // Columns -3 to 20 are cut to 0 to 9, so 10 pixels are drawn.
  EXPECT_EQ(m.DrawHorizontalSpan(1, -3, 20, 9), 10);  // row clamped to the last
  EXPECT_EQ(picture(m), (std::vector<std::string>{"..........", "..........", "..........", "##########"}));
  // A span whose end lies before its start draws nothing.
  EXPECT_EQ(m.DrawHorizontalSpan(1, 5, 4, 1), 0);
  for (int y = 0; y < 4; ++y) m.DrawHorizontalSpan(1, 0, 9, y);
  m.SyncFull();
  EXPECT_TRUE(m.Full);

  TIEMask g;
  g.AllocateBits(3, 3, 8);
  g.Fill(255);
  EXPECT_TRUE(g.Full);
  g.SetPixel(1, 1, 7);
  // In an 8-bit mask, a pixel below 255 drops the flag at once.
  EXPECT_FALSE(g.Full);
  g.SetPixel(1, 1, 255);
  EXPECT_FALSE(g.Full);  // never set again by a pixel
  g.SyncFull();
  EXPECT_TRUE(g.Full);
  g.SyncBoundingBox();
  EXPECT_EQ(boxOf(g), (Box{0, 0, 2, 2}));
}

TEST(Mask, TranslateShortensOrClipsTheMove) {
  for (int depth : {1, 8}) {
    SCOPED_TRACE(depth);
    TIEMask m;
    m.AllocateBits(10, 3, depth);
    m.DrawHorizontalSpan(depth == 1 ? 1 : 255, 3, 5, 1);
    // Translate takes the distances by reference and writes back how far it really moved.
    int dx = -5, dy = 0;
    m.Translate(dx, dy, false);  // the box (empty) is first recomputed
    // The selection starts at column 3, so without clipping the move stops at the left edge after
    // 3 of the 5 columns.
    EXPECT_EQ(dx, -3);
    EXPECT_EQ(picture(m)[1], "###.......");
    EXPECT_EQ(boxOf(m), (Box{0, 1, 2, 1}));

    dx = 8, dy = 1;
    m.Translate(dx, dy, true);
    // With clipping the distance stays as asked, and pixels may leave the mask: 0 to 2 go to 8 to
    // 10, and column 10 does not exist.
    EXPECT_EQ(dx, 8);
    EXPECT_EQ(picture(m)[1], "..........");
    EXPECT_EQ(picture(m)[2], "........##");  // the third pixel left the mask
    EXPECT_EQ(boxOf(m), (Box{8, 2, 9, 2}));

    dx = 20, dy = 0;
    m.Translate(dx, dy, true);
    EXPECT_EQ(picture(m)[2], "..........");

    // Moves as far as an int goes: cut to nothing or shortened, never wrapped.
    for (bool clip : {true, false}) {
      m.Clear();
      m.DrawHorizontalSpan(depth == 1 ? 1 : 255, 3, 5, 1);
      m.SyncBoundingBox();
      // INT_MIN has no positive counterpart in an int, so even negating it would overflow.
      dx = INT_MIN, dy = INT_MIN;
      m.Translate(dx, dy, clip);
      EXPECT_EQ(picture(m)[0], clip ? ".........." : "###.......") << clip;
      if (!clip) {
        // Column 3 and row 1 are the distances to the edges, and therefore the longest moves
        // possible.
        EXPECT_EQ((std::pair{dx, dy}), (std::pair{-3, -1}));
      }
    }
  }
}

TEST(Mask, ResizeKeepsTheTopRows) {
  TIEMask m;
  m.AllocateBits(4, 4, 8);
  m.SetPixel(1, 0, 9);
  m.SetPixel(3, 3, 255);
  m.Resize(6, 2);
  EXPECT_EQ(m.Width, 6);
  EXPECT_EQ(m.GetPixel(1, 0), 9);
  // The box is cut to the new height but not recomputed: it still reaches column 3, although the
  // pixel that stretched it there went with row 3.
  EXPECT_EQ(boxOf(m), (Box{1, 0, 3, 1}));
}

TEST(Mask, CopyBitmapMovesOrBlendsSelectedPixels) {
  TIEBitmap src(4, 4, ie24RGB), dst(4, 4, ie24RGB);
  src.Fill(clWhite);
  dst.Fill(clBlack);
  TIEMask one;
  one.AllocateBits(4, 4, 1);
  one.SetPixel(1, 1, 1);
  one.SetPixel(2, 2, 1);
  // Writes 0 at a place inside the box, to show that pixels there which are not selected keep the
  // colour of the destination.
  one.SetPixel(2, 1, 0);
  one.CopyBitmap(&dst, &src, false, false, false);
  EXPECT_EQ(dst.GetPixelRGB(1, 1), IEMakeRGB(255, 255, 255));
  EXPECT_EQ(dst.GetPixelRGB(2, 1), IEMakeRGB(0, 0, 0));
  EXPECT_FALSE(dst.HasAlphaChannel());

  dst.Fill(clBlack);
  TIEMask eight;
  eight.AllocateBits(4, 4, 8);
  // The box now starts at (2, 2), so that pixel is written to (0, 0) and pixel (3, 3) to (1, 1).
  eight.SetPixel(2, 2, 128);
  eight.SetPixel(3, 3, 255);
  eight.CopyBitmap(&dst, &src, true, false, true);  // written at (x - X1, y - Y1)
  EXPECT_EQ(dst.GetPixelRGB(0, 0), IEMakeRGB(127, 127, 127));  // floor(255 * 128 / 256)
  EXPECT_EQ(dst.GetPixelRGB(1, 1), IEMakeRGB(255, 255, 255));  // fully selected: the source pixel itself
  EXPECT_EQ(dst.GetPixelRGB(2, 2), IEMakeRGB(0, 0, 0));
  EXPECT_EQ(dst.GetAlpha(0, 0), 128);  // min(255, m)
  EXPECT_EQ(dst.GetAlpha(1, 1), 255);
  // Source pixel (3, 2) lies in the box but is not selected, so it becomes fully transparent here.
  // That is also why the alpha channel is not full.
  EXPECT_EQ(dst.GetAlpha(1, 0), 0);
  EXPECT_FALSE(dst.GetAlphaChannel()->Full);

  // A mask larger than both bitmaps touches only pixels they have.
  TIEBitmap small(2, 2, ie8g), smallDst(2, 2, ie8g);
  small.Fill(200);
  smallDst.Fill(0);
  TIEMask big;
  big.AllocateBits(8, 8, 1);
  // Selects all 64 pixels, far more than the 2 x 2 bitmaps hold, so a copy that trusted the box
  // alone would run past their rows.
  for (int y = 0; y < 8; ++y) big.DrawHorizontalSpan(1, 0, 7, y);
  big.SyncBoundingBox();
  big.CopyBitmap(&smallDst, &small, true, false, false);
  EXPECT_EQ(smallDst.GetPixel8(1, 1), 200);
}

TEST(Mask, OutsideShadeTouchesOnlyUnselectedPixels) {
  TIEMask m;
  m.AllocateBits(4, 4, 1);
  m.SetPixel(1, 1, 1);
  // Opacity 0 leaves the view as it is and 255 replaces it with the colour. -1 chooses a grey
  // pattern that ignores the colour.
  const struct { int opacity; TIERGB outside; } kCases[] = {
      {0, IEMakeRGB(10, 20, 30)}, {255, IEMakeRGB(255, 0, 0)}, {-1, IEMakeRGB(97, 97, 97)}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.opacity);
    TBitmap view(4, 4, pf24bit);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) view.SetPixelColor(x, y, RGB(10, 20, 30));
    m.DrawOutsideShade(&view, 0, 0, 4, 4, 0, 0, 4, 4, c.opacity, clRed);
    const COLORREF kept = COLORREF(RGB(10, 20, 30)), shaded = COLORREF(RGB(c.outside.r, c.outside.g, c.outside.b));
    EXPECT_EQ(view.GetPixelColor(1, 1), kept);
    EXPECT_EQ(view.GetPixelColor(2, 2), shaded);
    // The pattern leaves gaps: (2, 2) is shaded while its neighbour (3, 2) keeps its colour.
    EXPECT_EQ(view.GetPixelColor(3, 2), c.opacity == -1 ? kept : shaded);
  }
}

TEST(Mask, XorAndOutlineDrawing) {
  TIEMask m;
  m.AllocateBits(10, 10, 1);
  const TPoint square[] = {{2, 2}, {8, 2}, {8, 8}, {2, 8}};
  m.FillPolygon(1, square, 4);  // pixels 2..7

  TBitmap view(10, 10, pf24bit);
  TCanvas canvas(&view);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) view.SetPixelColor(x, y, clWhite);
  m.DrawXor(&canvas, 0, 0, 10, 10, 0, 0, 10, 10);
  // Inverting turns the selected white pixels black. Doing it a second time, below, restores them,
  // so the drawing can be removed without a saved copy.
  EXPECT_EQ(view.GetPixelColor(2, 2), 0u);
  EXPECT_EQ(view.GetPixelColor(1, 2), 0xFFFFFFu);
  m.DrawXor(&canvas, 0, 0, 10, 10, 0, 0, 10, 10);
  EXPECT_EQ(view.GetPixelColor(2, 2), 0xFFFFFFu);

  TRect drawn;
  m.DrawOutline(&canvas, 0, 0, 10, 10, 0, 0, 10, 10, 0, clRed, clBlue, &drawn);
  EXPECT_EQ(view.GetPixelColor(2, 2), COLORREF(clRed));   // (2 + 2) and 4
  EXPECT_EQ(view.GetPixelColor(2, 7), COLORREF(clBlue));  // (2 + 7) and 4 = 0
  EXPECT_EQ(view.GetPixelColor(7, 4), COLORREF(clBlue));
  EXPECT_EQ(view.GetPixelColor(4, 4), 0xFFFFFFu);          // inside the border
  EXPECT_EQ(view.GetPixelColor(1, 4), 0xFFFFFFu);          // outside the selection
  EXPECT_EQ(drawn, TRect(3, 3, 8, 8));
  // With phase 4 the sum at (2, 2) is 8, whose bit 4 is clear, so the colours swap places. The
  // rectangle is optional and may be null.
  m.DrawOutline(&canvas, 0, 0, 10, 10, 0, 0, 10, 10, 4, clRed, clBlue, nullptr);
  EXPECT_EQ(view.GetPixelColor(2, 2), COLORREF(clBlue));  // the phase marches

  // Twice the size: pixels 4..15 are selected, their outer ring is drawn.
  TBitmap big(20, 20, pf24bit);
  TCanvas bigCanvas(&big);
  m.DrawOutline(&bigCanvas, 0, 0, 20, 20, 0, 0, 10, 10, 0, clRed, clRed, nullptr);
  for (int x : {4, 15}) EXPECT_EQ(big.GetPixelColor(x, 8), COLORREF(clRed)) << x;
  // The ring is one pixel wide in the view, however large the scale: 3 and 16 lie outside the
  // selection, 5 and 14 inside the ring.
  for (int x : {3, 5, 14, 16}) EXPECT_NE(big.GetPixelColor(x, 8), COLORREF(clRed)) << x;
  EXPECT_EQ(big.GetPixelColor(8, 15), COLORREF(clRed));
}

TEST(Mask, ViewsPlacedAtTheEndsOfTheIntRangeDoNotWrap) {
  TIEMask m;
  m.AllocateBits(10, 10, 8);
  m.Fill(255);
  // One unselected pixel keeps the mask from being full.
  m.SetPixel(0, 0, 0);
  m.SyncBoundingBox();
  // A view off the bitmap changes nothing; one showing source pixels beyond the
  // mask shades them all (none is selected); no outline is drawn by any.
  const struct { int dest, src, shaded; } kPlaces[] = {{INT_MIN, 0, 0},  {INT_MIN, INT_MIN, 0},        {INT_MAX, 0, 0},
                                                       {0, INT_MAX, 100}, {-5, INT_MAX - 2, 25}, {INT_MAX - 3, INT_MIN, 0}};
  for (const auto& p : kPlaces) {
    SCOPED_TRACE(std::to_string(p.dest) + " " + std::to_string(p.src));
    TBitmap view(10, 10, pf24bit);
    TCanvas canvas(&view);
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 10; ++x) view.SetPixelColor(x, y, clWhite);
    // For the row {-5, INT_MAX - 2}, only 5 x 5 pixels of the view are on the bitmap, hence 25
    // shaded ones. Source position plus size exceeds the int range here and must not wrap back
    // into the mask.
    m.DrawOutsideShade(&view, p.dest, p.dest, 10, 10, p.src, p.src, 10, 10, 255, clRed);
    m.DrawOutline(&canvas, p.dest, p.dest, 10, 10, p.src, p.src, 10, 10, 0, clBlue, clBlue, nullptr);
    int red = 0, white = 0;
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 10; ++x) {
        red += view.GetPixelColor(x, y) == COLORREF(clRed);
        white += view.GetPixelColor(x, y) == 0xFFFFFFu;
      }
    EXPECT_EQ(red, p.shaded);
    // Red and white must add up to all 100 pixels, so a single blue outline pixel would be
    // noticed.
    EXPECT_EQ(white, 100 - p.shaded);
  }
}

TEST(Mask, PlanesInAndOutOfBitmaps) {
  TIEBitmap white(3, 2, ie24RGB);
  white.Fill(clWhite);
  TIEMask m;
  white.CopyToTIEMask(&m);
  EXPECT_EQ(m.BitsPerPixel, 8);
  EXPECT_EQ(m.GetPixel(2, 1), 63);
  EXPECT_TRUE(m.IsEmpty());
  EXPECT_FALSE(m.Full);

  for (TIEPixelFormat pf : {ie1g, ie8g}) {
    SCOPED_TRACE(int(pf));
    // The same round trip has to work for pixels kept in memory and in a file.
    for (TIELocation loc : {ieMemory, ieFile}) {
      TIEBitmap b;
      b.Location = loc;
      ASSERT_TRUE(b.Allocate(11, 3, pf));
      b.Fill(0);
      // Draws something uneven, so swapped rows or shifted bits would show. With 11 pixels, a
      // 1-bit row also ends in a partly used byte.
      if (pf == ie1g) b.FillRect(2, 1, 9, 1, 1); else b.SetPixel8(4, 2, 77);
      // Set by hand against what the pixels say: if it arrives in the mask and in back, the flag
      // was copied and not recomputed.
      b.Full = true;
      TIEMask plane;
      b.CopyToTIEMask(&plane);
      EXPECT_EQ(plane.BitsPerPixel, pf == ie1g ? 1 : 8);
      EXPECT_TRUE(plane.Full);
      TIEBitmap back;
      back.Location = loc;
      // The target has no size or format yet and takes both from the mask.
      back.CopyFromTIEMask(&plane);
      ASSERT_EQ(back.GetPixelFormat(), pf);
      EXPECT_TRUE(back.Full);
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 11; ++x) EXPECT_EQ(back.GetPixelAsRGB(x, y), b.GetPixelAsRGB(x, y)) << x << "," << y;
    }
  }

  TIEBitmap alpha(2, 2, ie8g);
  alpha.Fill(0);
  // No mask means that everything is selected, so the plane is filled with 255 and marked full.
  alpha.CopyFromTIEMask(nullptr);
  EXPECT_EQ(alpha.GetPixel8(1, 1), 255);
  EXPECT_TRUE(alpha.Full);
}

}  // namespace
