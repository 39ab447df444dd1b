// Lines, rectangles, polygons and ellipses: the GDI pixel rules on a canvas.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/regions.h"
#include "tests/platform/graphics/pixels.h"

namespace {

using gfxtest::picture;
using Rows = std::vector<std::string>;

// Draws lines, shapes, patterns and blits on tiny bitmaps and compares the result pixel by pixel,
// mostly as rows of text. The fixture starts white with a black pen and a red brush, so a picture
// in black shows the outline and one in red shows the fill. Other tests cover saved context
// states, the lifetime of handles and coordinates near the int limits, where results must be
// clamped rather than wrap round.
constexpr COLORREF kWhite = 0xFFFFFF, kBlack = 0, kRed = RGB(255, 0, 0);

// Owns the bitmap and borrows its canvas, so c is valid only as long as bmp is. bmp must stay
// declared before c, because members are initialised in that order and c is fetched from bmp.
struct Canvas {
  std::unique_ptr<TBitmap> bmp;
  TCanvas* c;
  Canvas(int w, int h, TPixelFormat pf = pf32bit) : bmp(gfxtest::blank(w, h, kWhite, pf)), c(bmp->Canvas()) {
    c->Pen()->SetColor(clBlack);
    c->Brush()->SetColor(clRed);
  }
};

TEST(Lines, EndPointIsExcluded) {
  const struct {
    const char* name;
    TPoint from, to;
    Rows rows;
  } kCases[] = {
      {"right", {1, 1}, {5, 1}, {"......", ".####.", "......"}},
      {"left", {5, 1}, {1, 1}, {"......", "..####", "......"}},
      {"down", {2, 0}, {2, 3}, {"..#...", "..#...", "..#...", }},
      {"diagonal", {0, 0}, {3, 3}, {"#.....", ".#....", "..#..."}},
      {"a point draws nothing", {2, 1}, {2, 1}, {"......", "......", "......"}},
      {"shallow slope", {0, 0}, {6, 2}, {"##....", "..###.", ".....#"}},
  };
  // In the shallow case y is x / 3 rounded: columns 0 and 1 give row 0, columns 2 to 4 row 1 and
  // column 5 row 2. Column 6 is the excluded end.
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.name);
    Canvas cv(6, 3);
    cv.c->MoveTo(k.from.X, k.from.Y);
    cv.c->LineTo(k.to.X, k.to.Y);
    EXPECT_EQ(picture(*cv.bmp, kBlack), k.rows);
    // The position moves to the end point although that pixel is not drawn, so a following LineTo
    // starts there and joined lines share no pixel.
    EXPECT_EQ(cv.c->PenPos(), k.to);
  }
}

TEST(Lines, PenStylesAndModes) {
  Canvas cv(12, 3);
  cv.c->Pen()->SetStyle(psDot);
  cv.c->Brush()->SetStyle(bsClear);  // transparent background: gaps untouched
  cv.c->MoveTo(0, 0);
  cv.c->LineTo(12, 0);
  // Giving the clear brush a colour also makes it solid, and that is what switches the gaps to
  // opaque.
  cv.c->Brush()->SetColor(clRed);  // opaque background: gaps in the brush colour
  cv.c->MoveTo(0, 1);
  cv.c->LineTo(12, 1);
  EXPECT_EQ(picture(*cv.bmp, kBlack)[0], "###...###...");
  EXPECT_EQ(picture(*cv.bmp, kRed)[1], "...###...###");

  // XOR twice restores; a wide pen meets each pixel once, so one XOR line of
  // white on white leaves every covered pixel black. Its round caps reach half
  // the width beyond both ends.
  Canvas x(10, 7);
  x.c->Pen()->SetMode(pmXor);
  x.c->Pen()->SetColor(clWhite);
  x.c->Pen()->SetWidth(3);
  x.c->MoveTo(2, 3);
  x.c->LineTo(8, 3);
  // Width 3 around row 3 covers rows 2 to 4, and the caps widen columns 2 to 8 to 1 to 9.
  EXPECT_EQ(picture(*x.bmp, kBlack),
            (Rows{"..........", "..........", ".#########", ".#########", ".#########", "..........",
                  ".........."}));
  // LineTo left the position at (8, 3), so it has to go back before the same line is repeated. All
  // 10 * 7 = 70 pixels must then be white again.
  x.c->MoveTo(2, 3);
  x.c->LineTo(8, 3);
  EXPECT_EQ(gfxtest::countInk(*x.bmp, kWhite, TRect(0, 0, 10, 7)), 70);
}

TEST(Shapes, RectanglesExcludeRightAndBottom) {
  Canvas cv(7, 5);
  cv.c->Rectangle(1, 1, 5, 4);
  EXPECT_EQ(picture(*cv.bmp, kBlack), (Rows{".......", ".####..", ".#..#..", ".####..", "......."}));
  // The outline takes columns 1 and 4 of this row, which leaves columns 2 and 3 to the brush.
  EXPECT_EQ(picture(*cv.bmp, kRed)[2], "..##...");

  Canvas fill(7, 5);
  fill.c->FillRect(TRect(1, 1, 5, 4));
  EXPECT_EQ(picture(*fill.bmp, kRed), (Rows{".......", ".####..", ".####..", ".####..", "......."}));

  Canvas frame(7, 5);
  // FrameRect draws its border with the brush, not the pen, hence the check in red; the inside
  // stays untouched.
  frame.c->FrameRect(TRect(1, 1, 5, 4));
  EXPECT_EQ(picture(*frame.bmp, kRed), (Rows{".......", ".####..", ".#..#..", ".####..", "......."}));

  // Without a pen GDI fills one pixel less on the right and at the bottom.
  Canvas nopen(7, 5);
  nopen.c->Pen()->SetStyle(psClear);
  nopen.c->Rectangle(1, 1, 5, 4);
  // Columns 1 to 3 and rows 1 to 2 remain, where the same corners with a pen cover columns 1 to 4
  // and rows 1 to 3.
  EXPECT_EQ(picture(*nopen.bmp, kRed), (Rows{".......", ".###...", ".###...", ".......", "......."}));

  // Reversed corners draw the same rectangle.
  Canvas rev(7, 5);
  rev.c->Rectangle(5, 4, 1, 1);
  EXPECT_EQ(picture(*rev.bmp, kBlack), picture(*cv.bmp, kBlack));
}

TEST(Shapes, PolygonFillRules) {
  // A five-pointed star drawn in one stroke: its centre pentagon is crossed
  // twice, so the alternate rule leaves it empty and the winding rule fills it.
  const std::vector<TPoint> star = {{10, 0}, {16, 20}, {0, 7}, {20, 7}, {4, 20}};
  for (int mode : {ALTERNATE, WINDING}) {
    SCOPED_TRACE(mode);
    Canvas cv(21, 21);
    // Without an outline every changed pixel comes from the fill rule alone.
    cv.c->Pen()->SetStyle(psClear);
    SetPolyFillMode(cv.c, mode);
    cv.c->Polygon(star);
    EXPECT_EQ(cv.bmp->GetPixelColor(10, 11), mode == WINDING ? kRed : kWhite);
    // The tip is enclosed only once, so both rules fill it.
    EXPECT_EQ(cv.bmp->GetPixelColor(10, 4), kRed) << "a tip";
    EXPECT_EQ(cv.bmp->GetPixelColor(2, 2), kWhite) << "outside";
  }

  // An axis-aligned polygon fills like a rectangle: right and bottom excluded.
  Canvas sq(7, 5);
  sq.c->Pen()->SetStyle(psClear);
  // The same corners give 4 by 3 pixels here, while Rectangle without a pen gives 3 by 2; the two
  // must not share one fill rule.
  sq.c->Polygon({{1, 1}, {5, 1}, {5, 4}, {1, 4}});
  EXPECT_EQ(picture(*sq.bmp, kRed), (Rows{".......", ".####..", ".####..", ".####..", "......."}));
  // With a pen the closed outline reaches every vertex.
  Canvas out(7, 5);
  out.c->Brush()->SetStyle(bsClear);
  // The outline runs through x = 5 and y = 4 themselves, one column and one row further than
  // Rectangle with these corners.
  out.c->Polygon({{1, 1}, {5, 1}, {5, 4}, {1, 4}});
  EXPECT_EQ(picture(*out.bmp, kBlack), (Rows{".......", ".#####.", ".#...#.", ".#...#.", ".#####."}));
}

TEST(Shapes, EllipseAndRoundRectStayInTheirBox) {
  for (bool round : {false, true}) {
    SCOPED_TRACE(round);
    Canvas cv(13, 11);
    if (round)
      cv.c->RoundRect(1, 1, 12, 10, 6, 6);
    else
      cv.c->Ellipse(1, 1, 12, 10);
    EXPECT_EQ(gfxtest::inkBox(*cv.bmp, kBlack), TRect(1, 1, 12, 10));
    EXPECT_EQ(cv.bmp->GetPixelColor(6, 5), kRed) << "the interior takes the brush";
    EXPECT_EQ(cv.bmp->GetPixelColor(1, 1), kWhite) << "corners stay outside";
    EXPECT_EQ(cv.bmp->GetPixelColor(11, 9), kWhite);
    // Symmetric about the box's centre lines.
    Rows rows = picture(*cv.bmp, kBlack);
    for (int y = 1; y < 10; ++y) {
      // Cuts out the box's own columns, 1 to 11, so that reversing the string mirrors about the
      // box and not about the bitmap.
      std::string r = rows[size_t(y)].substr(1, 11);
      EXPECT_EQ(r, std::string(r.rbegin(), r.rend()));
      // The box holds rows 1 to 9, so mirrored rows add up to 10.
      EXPECT_EQ(rows[size_t(y)], rows[size_t(10 - y)]);
    }
  }
}

TEST(Canvas, ClippingOriginAndSavedStates) {
  Canvas cv(8, 6);
  HDC dc = cv.c->Handle();
  int level = SaveDC(dc);
  EXPECT_EQ(IntersectClipRect(dc, 1, 1, 7, 5), SIMPLEREGION);
  // Cutting a hole leaves an area that one rectangle cannot describe, so the result turns complex.
  EXPECT_EQ(ExcludeClipRect(dc, 3, 2, 5, 4), COMPLEXREGION);
  SetViewportOrgEx(dc, 1, 0, nullptr);
  cv.c->FillRect(TRect(-1, 0, 7, 6));  // the whole bitmap in device terms
  EXPECT_EQ(picture(*cv.bmp, kRed),
            (Rows{"........", ".######.", ".##..##.", ".##..##.", ".######.", "........"}));
  // The device box (1, 1, 7, 5) less the origin of 1 in x; the hole does not change the bounding
  // box.
  EXPECT_EQ(cv.c->ClipRect(), TRect(0, 1, 6, 5)) << "in logical coordinates";
  // One restore has to bring back both the clipping and the origin, which are checked in turn
  // below.
  EXPECT_TRUE(RestoreDC(dc, level));
  TPoint origin;
  GetViewportOrgEx(dc, &origin);
  EXPECT_EQ(origin, TPoint(0, 0));
  cv.c->FillRect(TRect(0, 0, 8, 6));
  EXPECT_EQ(gfxtest::countInk(*cv.bmp, kRed, TRect(0, 0, 8, 6)), 48) << "clipping restored";
  EXPECT_FALSE(RestoreDC(dc, level)) << "that level is gone";
}

TEST(Canvas, MemoryContextsRestoreTheirBitmapOnlyWhileItLives) {
  HDC dc = CreateCompatibleDC(nullptr);
  auto kept = gfxtest::blank(2, 2), dropped = gfxtest::blank(2, 2);
  SelectObject(dc, kept->Handle());
  // The outer level remembers kept, the inner one below remembers dropped.
  int level = SaveDC(dc);
  SelectObject(dc, dropped->Handle());
  int inner = SaveDC(dc);
  EXPECT_EQ(dc->Target(), dropped.get());
  // With kept selected again, only the saved inner state still refers to dropped when it is freed.
  SelectObject(dc, kept->Handle());
  dropped.reset();
  EXPECT_TRUE(RestoreDC(dc, inner));
  EXPECT_EQ(dc->Target(), nullptr) << "the freed bitmap is not drawn on";
  // Drawing without a target succeeds and does nothing.
  EXPECT_TRUE(PatBlt(dc, 0, 0, 2, 2, BLACKNESS));
  EXPECT_TRUE(RestoreDC(dc, level));
  EXPECT_EQ(dc->Target(), kept.get());
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_FALSE(DeleteDC(kept->Canvas())) << "only memory contexts are deleted";
}

TEST(Canvas, FocusRectInvertsEveryOtherPixelAndUndoes) {
  Canvas cv(6, 5);
  cv.c->DrawFocusRect(TRect(0, 0, 6, 5));
  // Frame pixels are inverted where x + y is even: (0, 0) and (5, 1) are, (5, 0) is not.
  EXPECT_EQ(picture(*cv.bmp, kBlack), (Rows{"#.#.#.", ".....#", "#.....", ".....#", "#.#.#."}));
  cv.c->DrawFocusRect(TRect(0, 0, 6, 5));
  EXPECT_EQ(gfxtest::countInk(*cv.bmp, kWhite, TRect(0, 0, 6, 5)), 30);
}

TEST(Canvas, PixelsAndDrawingOnPaletteFormats) {
  for (TPixelFormat pf : {pf1bit, pf4bit, pf8bit, pf24bit}) {
    SCOPED_TRACE(int(pf));
    Canvas cv(5, 4, pf);
    cv.c->Rectangle(0, 0, 5, 4);
    EXPECT_EQ(cv.c->Pixels(0, 0), clBlack);
    EXPECT_EQ(cv.c->Pixels(4, 3), clBlack);
    cv.c->SetPixels(2, 2, clWhite);
    EXPECT_EQ(cv.c->Pixels(2, 2), clWhite);
    // Column 5 is just past a width of 5, and reading there reports the invalid colour instead of
    // failing.
    EXPECT_EQ(cv.c->Pixels(5, 0), TColor(CLR_INVALID));
  }
}

TEST(Handles, SelectRestoresAndStaleHandlesAreRefused) {
  const int before = LiveGdiObjectCount();
  Canvas cv(4, 1);
  HDC dc = cv.c->Handle();
  HPEN red = CreatePen(PS_SOLID, 1, kRed);
  HGDIOBJ old = SelectObject(dc, red);
  ASSERT_NE(old, nullptr);
  // The position starts at (0, 0) and carries over between the two lines, so red takes pixels 0
  // and 1 and the restored black pen takes 2 and 3.
  LineTo(dc, 2, 0);
  SelectObject(dc, old);
  LineTo(dc, 4, 0);
  EXPECT_EQ(picture(*cv.bmp, kRed)[0], "##..");
  EXPECT_EQ(picture(*cv.bmp, kBlack)[0], "..##");

  EXPECT_TRUE(DeleteObject(red));
  EXPECT_FALSE(DeleteObject(red)) << "already freed";
  EXPECT_EQ(SelectObject(dc, red), nullptr);
  EXPECT_FALSE(DeleteObject(GetStockObject(BLACK_BRUSH)));
  EXPECT_FALSE(DeleteObject(cv.c->Pen()->Handle())) << "owned by the pen";
  LOGFONT lf;
  // The description asked for must match the kind of object: a pen cannot fill a LOGFONT.
  EXPECT_FALSE(GetObject(GetStockObject(BLACK_PEN), lf));
  EXPECT_EQ(CreatePen(99, 1, 0), nullptr);
  // cv is still alive here, so its bitmap and drawing tools must not show up in the count.
  EXPECT_EQ(LiveGdiObjectCount(), before);
}

TEST(Handles, BrushesHatchesAndPatterns) {
  Canvas cv(8, 8);
  HDC dc = cv.c->Handle();
  HBRUSH hatch = CreateHatchBrush(HS_CROSS, kBlack);
  SetBkMode(dc, TRANSPARENT);
  FillRect(dc, TRect(0, 0, 8, 8), hatch);
  EXPECT_EQ(picture(*cv.bmp, kBlack)[0], "########");
  // The cross hatch has its lines on row 0 and column 0 of an 8 by 8 tile; in transparent mode the
  // rest keeps the white of the bitmap.
  EXPECT_EQ(picture(*cv.bmp, kBlack)[3], "#.......");

  // A monochrome pattern takes the text colour for 0 bits and the background for 1.
  auto pattern = gfxtest::blank(2, 2, kWhite, pf1bit);
  pattern->SetPixelValue(0, 0, 0);
  HBRUSH pat = CreatePatternBrush(pattern->Handle());
  pattern.reset();  // the brush keeps its own copy
  SetTextColor(dc, kRed);
  SetBkColor(dc, kBlack);
  FillRect(dc, TRect(0, 0, 4, 2), pat);
  // Only pixel (0, 0) of the 2 by 2 tile has a 0 bit, so red appears at columns 0 and 2 of row 0,
  // and row 1 is all background colour.
  EXPECT_EQ(picture(*cv.bmp, kRed)[0], "#.#.....");
  EXPECT_EQ(picture(*cv.bmp, kBlack)[1].substr(0, 4), "####");
  DeleteObject(hatch);
  DeleteObject(pat);
}

}  // namespace

namespace {

TEST(Canvas, ExtremeCoordinatesStayBounded) {
  // Shapes and blits far beyond the target touch only the target's pixels and
  // finish at once instead of walking billions of rows.
  constexpr int kFar = 2000000000;
  Canvas cv(8, 6);
  cv.c->Pen()->SetStyle(psClear);
  cv.c->Polygon({{-kFar, -kFar}, {kFar, -kFar}, {0, kFar}});
  // At row 0 the triangle is still about kFar wide, so it covers all 8 * 6 = 48 pixels.
  EXPECT_EQ(gfxtest::countInk(*cv.bmp, kRed, TRect(0, 0, 8, 6)), 48);
  Canvas e(8, 6);
  e.c->Ellipse(-kFar, -kFar, kFar, kFar);
  EXPECT_EQ(gfxtest::countInk(*e.bmp, kRed, TRect(0, 0, 8, 6)), 48);
  Canvas l(8, 6);
  l.c->MoveTo(-kFar, 3);
  l.c->LineTo(kFar, 3);
  l.c->Pen()->SetWidth(3);
  l.c->MoveTo(-kFar, -kFar);
  l.c->LineTo(kFar, kFar);
  EXPECT_EQ(picture(*l.bmp, kBlack)[3], "########");
  EXPECT_EQ(l.bmp->GetPixelColor(0, 0), kBlack);
  // The diagonal is 3 wide, and (0, 5) lies about 3.5 pixels from it, outside its reach.
  EXPECT_EQ(l.bmp->GetPixelColor(0, 5), kWhite);
  HRGN huge = CreateEllipticRgn(-kFar, -kFar, kFar, kFar);
  EXPECT_TRUE(PtInRegion(huge, 0, 0));
  DeleteObject(huge);

  auto src = gfxtest::blank(2, 2, kBlack);
  Canvas s(8, 6);
  // The target ends at -kFar + kFar + 4 = 4 in x and at 6 in y, so this copy covers the left half
  // of the bitmap.
  EXPECT_TRUE(StretchBlt(s.c, -kFar, -kFar, kFar + 4, kFar + 6, src->Canvas(), 0, 0, 2, 2, SRCCOPY));
  // A negative width runs back from kFar towards 0 and covers the remaining columns.
  EXPECT_TRUE(StretchBlt(s.c, kFar, 0, -kFar, 6, src->Canvas(), 0, 0, 2, 2, SRCCOPY));
  EXPECT_EQ(gfxtest::countInk(*s.bmp, kBlack, TRect(0, 0, 8, 6)), 48);

  Canvas g(8, 6);
  GradientFillCanvas(g.c, clBlack, clWhite, TRect(-kFar, 0, kFar, kFar), GRADIENT_FILL_RECT_H);
  // Column 0 lies halfway between -kFar and kFar: 255 / 2 = 127.5, cut to 127.
  EXPECT_EQ(GetRValue(g.bmp->GetPixelColor(0, 0)), 127) << "the middle of the gradient";

  TBitmap b;
  EXPECT_THROW(b.SetSize(2147483647, 2), EOutOfMemory);
  // A failed resize must leave the bitmap empty, not with a size it has no pixels for.
  EXPECT_TRUE(b.Empty());
}

TEST(Canvas, HugeFramesAndFocusRectsStayBounded) {
  // Frame controls, focus rectangles and clipping with rectangles and origins
  // near the int limits finish at once and touch the right pixels.
  constexpr int kMax = 2147483647, kMin = -kMax - 1, kFar = 1000000000;
  Canvas f(8, 6);
  TRect r(-kFar, -kFar, kFar, kFar);
  EXPECT_TRUE(DrawFocusRect(f.c, r));
  EXPECT_EQ(gfxtest::countInk(*f.bmp, kWhite, TRect(0, 0, 8, 6)), 48) << "the frame lies far outside";
  // The up arrow of a scroll button this big is centred on the target and covers it.
  EXPECT_TRUE(DrawFrameControl(f.c, r, DFC_SCROLL, DFCS_SCROLLUP));
  EXPECT_EQ(gfxtest::countInk(*f.bmp, GetSysColor(COLOR_BTNTEXT), TRect(0, 0, 8, 6)), 48);
  TRect caption(-kFar, -kFar, kFar, kFar);
  EXPECT_TRUE(DrawFrameControl(f.c, caption, DFC_CAPTION, DFCS_CAPTIONCLOSE));

  Canvas o(8, 6);
  SetViewportOrgEx(o.c, kMax - 1, kMin + 1, nullptr);
  TPoint origin;
  EXPECT_TRUE(OffsetViewportOrgEx(o.c, 10, -10, nullptr));
  EXPECT_TRUE(GetViewportOrgEx(o.c, &origin));
  // Both sums would pass the int range and stop at its limits instead: kMax - 1 + 10 at kMax, kMin
  // + 1 - 10 at kMin.
  EXPECT_EQ(origin, TPoint(kMax, kMin));
  // In y the rectangle ends at device row kMax + kMin = -1, above the bitmap, so nothing is left
  // to clip to. Excluding more from the empty area keeps it empty.
  EXPECT_EQ(IntersectClipRect(o.c, kMin, kMin, kMax, kMax), NULLREGION);
  EXPECT_EQ(ExcludeClipRect(o.c, kMin, kMin, kMax, kMax), NULLREGION);
  // Drawing through that origin lands far off the target.
  Canvas e(8, 6);
  SetViewportOrgEx(e.c, kMax, kMin, nullptr);
  TRect edge(0, 0, 8, 6);
  EXPECT_TRUE(DrawEdge(e.c, edge, EDGE_RAISED, BF_RECT | BF_MIDDLE | BF_ADJUST));
  // The rectangle shrinks by its two rings even though no pixel is drawn.
  EXPECT_EQ(edge, TRect(2, 2, 6, 4));
  TRect scroll(0, 0, 8, 6);
  EXPECT_TRUE(DrawFrameControl(e.c, scroll, DFC_SCROLL, DFCS_SCROLLDOWN));
  TRect box;
  EXPECT_EQ(GetClipBox(e.c, box), SIMPLEREGION);
  // In x, 0 - kMax = kMin + 1 and 8 - kMax = kMin + 9 still fit. In y, 0 - kMin and 6 - kMin are
  // both above kMax, so the box loses its height while the region stays simple.
  EXPECT_EQ(box, TRect(kMin + 1, kMax, kMin + 9, kMax)) << "clamped to the logical range";
  EXPECT_EQ(gfxtest::countInk(*e.bmp, kWhite, TRect(0, 0, 8, 6)), 48);
}

TEST(Handles, BrushOriginsNearTheIntLimitsKeepThePattern) {
  // INT_MIN is a multiple of 8: the hatch lies as with origin 0.
  HBRUSH hatch = CreateHatchBrush(HS_DIAGCROSS, 0);
  Canvas a(8, 8), b(8, 8);
  FillRect(a.c, TRect(0, 0, 8, 8), hatch);
  SetBrushOrgEx(b.c, -2147483647 - 1, -2147483647 - 1, nullptr);
  FillRect(b.c, TRect(0, 0, 8, 8), hatch);
  // Both fills must show the same tile; an origin reduced with the wrong sign or after an overflow
  // could shift the hatch.
  EXPECT_EQ(picture(*b.bmp, kBlack), picture(*a.bmp, kBlack));
  DeleteObject(hatch);
}

}  // namespace
