// Display helpers of the core: geometry tests, point rotation and snapping,
// the input state, scroll-bar wrappers, frames and hints, shadows and the grey
// backgrounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "imaging/core/iegdiplus.h"

#include "imaging/core/ravovirov.h"
#include "platform/forms.h"
#include "platform/windows.h"

namespace {

// Calls the view helpers directly and compares their results with coordinates, pixels and scroll
// state worked out by hand. The geometry tests need no window, while the input and scroll tests
// build a form and create its handle first. The drawing tests fill 24-bit bitmaps with one known
// colour, draw, and read single pixels back through at() or the scan lines. Tests with smoothed or
// translucent drawing hold a GDI+ reference from before the first draw until after the last. The
// soft-shadow test swaps a process-wide blur hook and must put it back.
TEST(ViewUtils, PointInRectTakesBoundsAndCornerOrder) {
  const struct { int x, y, x1, y1, x2, y2; bool plain, normalized; } kCases[] = {
      {5, 5, 5, 5, 5, 5, true, true},       // a one-pixel rectangle holds its pixel
      {0, 0, 0, 0, 10, 10, true, true},     // bounds included
      {11, 5, 0, 0, 10, 10, false, false},
      {5, 5, 10, 10, 0, 0, false, true},    // corners reversed: only the normalised test sees it
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " in " << c.x1 << "," << c.y1 << "-" << c.x2 << "," << c.y2);
    EXPECT_EQ(IEPointInRect(c.x, c.y, c.x1, c.y1, c.x2, c.y2), c.plain);
    EXPECT_EQ(IEPointInRectNormalized(c.x, c.y, c.x1, c.y1, c.x2, c.y2), c.normalized);
  }
}

TEST(ViewUtils, RectsOverlapCountsTouching) {
  EXPECT_TRUE(IERectsOverlap(10, 10, 0, 0, 10, 10, 20, 20)) << "A's corner touches B's";
  // A ends at 9 and B starts at 10 on both axes, so a gap of one pixel is already no overlap.
  EXPECT_FALSE(IERectsOverlap(0, 0, 9, 9, 10, 10, 20, 20));
  EXPECT_FALSE(IERectsOverlap(21, 0, 30, 30, 10, 10, 20, 20)) << "wholly right";
  // A's corners come bottom first, y from 30 to 0, so a plain test of 30 <= 20 would wrongly miss
  // the overlap. Neither corner lies inside B: only the crossing of columns 15 to 16 with rows 10
  // to 20 counts.
  EXPECT_TRUE(IERectsOverlap(15, 30, 16, 0, 10, 10, 20, 20)) << "a band across B";
}

TEST(ViewUtils, RotatePointsTurnsCounterClockwiseOnScreen) {
  TPoint p[2] = {TPoint(10, 0), TPoint(60, 25)};
  // The third argument is the last index, not a count: 0 turns p[0] alone. Screen y grows
  // downwards, so a counter-clockwise quarter turn takes (10, 0) up to (0, -10).
  IERotatePoints(p, 0, 0, 0, 90);
  EXPECT_EQ(p[0], TPoint(0, -10));
  EXPECT_EQ(p[1], TPoint(60, 25)) << "only points up to LastIndex turn";
  // The corners of a 100 x 50 layer about its centre: the smallest corner is (25, -25).
  TPoint c[4] = {TPoint(0, 0), TPoint(100, 0), TPoint(100, 50), TPoint(0, 50)};
  IERotatePoints(c, 3, 50, 25, 90);
  int minX = c[0].X, minY = c[0].Y, maxX = c[0].X, maxY = c[0].Y;
  // The turn changes which corner is the smallest, so the bounds are gathered over all four
  // points. Here c[1] = (100, 0) lies (50, -25) from the centre, turns to (-25, -50) and lands on
  // (25, -25), while c[3] lands on (75, 75).
  for (const TPoint& q : c) minX = std::min(minX, q.X), minY = std::min(minY, q.Y), maxX = std::max(maxX, q.X),
                            maxY = std::max(maxY, q.Y);
  EXPECT_EQ(TPoint(minX, minY), TPoint(25, -25));
  EXPECT_EQ(TPoint(maxX, maxY), TPoint(75, 75));
}

// Counting the top edge but not the bottom one gives a point on the border of two stacked polygons
// to just one of them.
TEST(ViewUtils, PointInPolygonIsHalfOpenInY) {
  const TPoint square[4] = {TPoint(0, 0), TPoint(10, 0), TPoint(10, 10), TPoint(0, 10)};
  // The plain test is passed 3 for this four-point square, the scaled one below 4. Keep the two
  // conventions apart when adding calls.
  EXPECT_TRUE(IEPointInPolygon(5, 0, square, 3)) << "top edge";
  EXPECT_FALSE(IEPointInPolygon(5, 10, square, 3)) << "bottom edge";
  EXPECT_TRUE(IEPointInPolygon(5, 5, square, 3));
  EXPECT_FALSE(IEPointInPolygon(15, 5, square, 3));
  // The same square scaled by 2 about (0, 0) and moved by (100, 0).
  EXPECT_TRUE(IEPointInPolygonScaled(115, 15, square, 4, 2, 0, 100, 2, 0, 0));
  // Undoing the scale and the move takes x = 15 to (15 - 100) / 2 = -42.5, left of the square. The
  // point (115, 15) above goes back to (7.5, 7.5), which is inside.
  EXPECT_FALSE(IEPointInPolygonScaled(15, 15, square, 4, 2, 0, 100, 2, 0, 0));
}

// Near a diagonal both lengths become equal. Three quadrants take the longer one, (50, 40) giving
// (50, 50), but left and above takes the shorter, (-50, -40) giving (-40, -40).
TEST(ViewUtils, SnapLineEndPerQuadrant) {
  const struct { int x, y, sx, sy; } kCases[] = {
      {100, 10, 100, 0},  {10, 100, 0, 100},                  // far from diagonal: horizontal, vertical
      {50, 40, 50, 50},   {40, 50, 50, 50},                   // right and below
      {-50, -40, -40, -40}, {-40, -50, -40, -40},             // left and above
      {-50, 40, -50, 50}, {-40, 50, -50, 50},                 // left, not above
      {50, -40, 50, -50}, {40, -50, 50, -50},                 // above, not left
      {0, 20, 0, 20},     {20, 0, 20, 0},                     // on an axis: unchanged
  };
  for (const auto& c : kCases) {
    // IESnapLineEnd changes its end point in place, so it works on copies and the failure message
    // can still print the original input.
    int x = c.x, y = c.y;
    IESnapLineEnd(0, 0, x, y);
    EXPECT_EQ(TPoint(x, y), TPoint(c.sx, c.sy)) << c.x << "," << c.y;
  }
}

TEST(ViewUtils, PrimaryButtonFollowsTheToolkitInput) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 100, 100);
  form.HandleNeeded();
  EXPECT_FALSE(IEIsMouseButtonDown());
  vep::testing::mouseDown(&form, mbLeft, 10, 10);
  EXPECT_TRUE(IEIsMouseButtonDown());
  // The query takes no form, so the button state is shared. The release both tests the way back
  // and leaves no pressed button behind for later tests.
  vep::testing::mouseUp(&form, mbLeft, 10, 10);
  EXPECT_FALSE(IEIsMouseButtonDown());
}

TEST(ViewUtils, ScrollWrappersReachPlainAndFlatBars) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 200, 200);
  form.HandleNeeded();
  // Both passes use the same form, so the plain pass has to end with the bar shown again before
  // the flat pass starts.
  for (bool flat : {false, true}) {
    SCOPED_TRACE(flat ? "flat" : "plain");
    // After the range come the position, 100, and then the page, 250. The checks below would catch
    // the two being swapped.
    IESetScrollRange(&form, SB_HORZ, 0, 999, 100, 250, flat, true);
    SCROLLINFO si;
    // The mask tells GetScrollInfo which fields to fill, so it has to be set before the call.
    si.fMask = SIF_ALL;
    ASSERT_TRUE(GetScrollInfo(&form, SB_HORZ, si));
    EXPECT_EQ(si.nMax, 999);
    EXPECT_EQ(si.nPage, 250u);
    EXPECT_EQ(si.nPos, 100);
    IESetScrollPos(&form, SB_HORZ, 300, flat, true);
    EXPECT_EQ(GetScrollPos(&form, SB_HORZ), 300);
    EXPECT_EQ(IESetScrollRangeOnly(&form, SB_HORZ, 0, 499, flat, true), -1);
    EXPECT_TRUE(IEShowScrollBar(&form, SB_HORZ, false, flat));
    EXPECT_FALSE(ScrollBarVisible(&form, SB_HORZ));
    EXPECT_TRUE(IEShowScrollBar(&form, SB_HORZ, true, flat));
    EXPECT_TRUE(ScrollBarVisible(&form, SB_HORZ));
  }
}

// Drops the top byte so that a pixel compares equal to a plain 24-bit colour such as
// ColorToRGB(clRed) or 0xFFFFFF.
TColorRef at(TBitmap& b, int x, int y) { return b.GetPixelColor(x, y) & 0xFFFFFF; }

TEST(ViewUtils, FrameAndShading) {
  TBitmap bmp(20, 20, pf24bit);
  bmp.Canvas()->Brush()->SetColor(clWhite);
  bmp.Canvas()->FillRect(TRect(0, 0, 20, 20));
  // The frame's far corner is inclusive: its right edge is column 10 and its bottom edge row 10,
  // unlike FillRect, which stops before its right and bottom.
  IEDraw3DFrame(bmp.Canvas(), 2, 2, 10, 10, clRed, clBlue);
  EXPECT_EQ(at(bmp, 2, 5), ColorToRGB(clRed)) << "left edge light";
  EXPECT_EQ(at(bmp, 5, 2), ColorToRGB(clRed)) << "top edge light";
  EXPECT_EQ(at(bmp, 5, 10), ColorToRGB(clBlue)) << "bottom edge dark";
  EXPECT_EQ(at(bmp, 10, 5), ColorToRGB(clBlue)) << "right edge dark";

  TBitmap shade(20, 20, pf24bit);
  shade.Canvas()->Brush()->SetColor(clWhite);
  shade.Canvas()->FillRect(TRect(0, 0, 20, 20));
  // The inner rectangle runs from x 5 to 5. The bitmap must come out untouched, since the next
  // call shades the same one and expects a single darkening.
  IEShadeOutsideRect(shade.Canvas(), 0, 0, 20, 20, 5, 5, 5, 15);
  EXPECT_EQ(at(shade, 1, 1), 0xFFFFFFu) << "an inner rectangle of zero width shades nothing";
  IEShadeOutsideRect(shade.Canvas(), 0, 0, 20, 20, 5, 5, 15, 15);
  EXPECT_EQ(at(shade, 10, 10), 0xFFFFFFu) << "inside stays";
  // One point in each band around the inner rectangle: left, right, above and below.
  for (TPoint p : {TPoint(1, 10), TPoint(18, 10), TPoint(10, 1), TPoint(10, 18)}) {
    // Black at 150 of 255 over white: 255 x 105 / 255.
    const TColorRef c = at(shade, p.X, p.Y);
    EXPECT_NEAR(GetRValue(c), 105, 1) << p.X << "," << p.Y;
  }
}

// On a surface without smoothing the frame is the toolkit canvas's pixel for
// pixel; smoothed, the edges keep their colours.
TEST(ViewUtils, FrameOnADrawingSurface) {
  TForm form(nullptr);
  IEGDIPlusAddRef();
  TBitmap plain(20, 20, pf24bit);
  plain.Canvas()->Brush()->SetColor(clWhite);
  plain.Canvas()->FillRect(TRect(0, 0, 20, 20));
  // The reference picture, drawn by the plain canvas version with the same corners and colours.
  IEDraw3DFrame(plain.Canvas(), 2, 2, 10, 10, clRed, clBlue);
  for (bool antialias : {false, true}) {
    SCOPED_TRACE(antialias ? "smoothed" : "aliased");
    TBitmap bmp(20, 20, pf24bit);
    bmp.Canvas()->Brush()->SetColor(clWhite);
    bmp.Canvas()->FillRect(TRect(0, 0, 20, 20));
    {
      // The surface lives only inside this block, so it is destroyed, and anything it held back is
      // drawn, before the pixels are read.
      TIECanvas surface(bmp.Canvas(), TIEHighQuality(true), TIEAntialias(antialias));
      IEDraw3DFrameIE(&surface, 2, 2, 10, 10, clRed, clBlue);
    }
    if (!antialias) {
      for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) ASSERT_EQ(at(bmp, x, y), at(plain, x, y)) << x << "," << y;
      continue;
    }
    // Smoothing may mix an edge with the white beside it, so no exact colour is expected. White
    // has equal channels, so a lead of more than 60 for red still proves the edge is there.
    for (const TPoint p : {TPoint(2, 6), TPoint(6, 2)}) {
      const TColorRef c = at(bmp, p.X, p.Y);
      EXPECT_GT(GetRValue(c), GetBValue(c) + 60) << "light edge " << p.X << "," << p.Y;
    }
    for (const TPoint p : {TPoint(10, 6), TPoint(6, 10)}) {
      const TColorRef c = at(bmp, p.X, p.Y);
      EXPECT_GT(GetBValue(c), GetRValue(c) + 60) << "dark edge " << p.X << "," << p.Y;
    }
    EXPECT_EQ(at(bmp, 6, 6), 0xFFFFFFu) << "the inside stays";
  }
  IEGDIPlusRelease();
}

TEST(ViewUtils, InteractionHintStaysOnTheCanvas) {
  TForm form(nullptr);  // text needs the toolkit running
  IEGDIPlusAddRef();  // as a view holds it: the box is translucent
  TBitmap bmp(200, 100, pf24bit);
  bmp.Canvas()->Brush()->SetColor(clBlack);
  bmp.Canvas()->FillRect(TRect(0, 0, 200, 100));
  // Both start off the canvas, and the helper writes the corrected position back into them.
  int x = -30, y = -5;
  IEDrawInteractionHint(bmp.Canvas(), x, y, "000 x 000", "12 x 7");
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  // The canvas is black, so any light here comes from the box. Yellow shows as more red than blue.
  const TColorRef inside = at(bmp, 8, 8);
  EXPECT_NE(inside, 0u) << "the translucent yellow box";
  EXPECT_GT(GetRValue(inside), GetBValue(inside));
  // The frame is smoothed with the box: its corner is light, not pure white.
  const TColorRef corner = at(bmp, 6, 6);
  EXPECT_GT(GetRValue(corner), 0xB0) << "light edge at the box's corner";
  EXPECT_GT(GetBValue(corner), 0xB0);
  EXPECT_EQ(at(bmp, 3, 3), 0u) << "nothing above and left of the box";
  // The grey dark edge on the right, the last column the box reaches.
  int right = 199;
  while (right > 0 && at(bmp, right, 12) == 0) --right;
  // The scan came from the right border in row 12 and stopped at the first pixel that is not
  // black, so the test needs no knowledge of the text's width.
  const TColorRef dark = at(bmp, right, 12);
  EXPECT_NEAR(GetRValue(dark), 0x80, 0x30);
  EXPECT_NEAR(GetBValue(dark), GetRValue(dark), 8) << "grey, not the yellow box";
  EXPECT_GT(GetRValue(at(bmp, 6, 12)), GetRValue(dark) + 60) << "the light edge on the left";
  IEGDIPlusRelease();
}

TEST(ViewUtils, CropShadowsDarkenBesideTheImage) {
  TBitmap bmp(80, 80, pf24bit);
  // 240 bytes are the 80 pixels of a row at 3 bytes each.
  for (int y = 0; y < 80; ++y) std::fill(bmp.ScanLine(y), bmp.ScanLine(y) + 240, uint8_t(200));
  IEDrawCropShadowRight(bmp.Canvas(), &bmp, 10, 10, 50, 50);
  // The band's edge column takes e^-1.6 of the light, its outer column e^-(0.1 + 1/24).
  EXPECT_EQ(bmp.ScanLine(30)[3 * 50], uint8_t(std::trunc(200 * std::exp(-1.6))));
  EXPECT_EQ(bmp.ScanLine(30)[3 * 50], 40);
  // 200 x e^-0.1417 is about 173.6 and is cut to 173. Rounding would give 174 and fail.
  EXPECT_EQ(bmp.ScanLine(30)[3 * 55], uint8_t(std::trunc(200 * std::exp(-0.1 - 0.25 / 6))));
  EXPECT_EQ(bmp.ScanLine(15)[3 * 50], 200) << "the band starts 6 rows below the image top";
  EXPECT_EQ(bmp.ScanLine(30)[3 * 49], 200) << "the image itself is left alone";
  // Drawn on the same bitmap as the right band. The columns checked, 30 and 12, lie left of that
  // band, so they show the bottom shadow alone.
  IEDrawCropShadowBottom(bmp.Canvas(), &bmp, 10, 10, 50, 50);
  EXPECT_EQ(bmp.ScanLine(50)[3 * 30], 40);
  EXPECT_EQ(bmp.ScanLine(50)[3 * 12], 200) << "the bottom band starts 6 columns right of the image's left";
  // A canvas without its bitmap is darkened through the canvas.
  TBitmap other(80, 80, pf24bit);
  other.Canvas()->Brush()->SetColor(RGB(200, 200, 200));
  other.Canvas()->FillRect(TRect(0, 0, 80, 80));
  IEDrawCropShadowRight(other.Canvas(), nullptr, 10, 10, 50, 50);
  EXPECT_EQ(GetRValue(at(other, 50, 30)), 40);
}

TEST(ViewUtils, SoftShadowFallsTwoPixelsRightAndBelow) {
  // The hook is global, so its value is kept and put back at the end.
  auto saved = ie::detail::softShadowBlur;
  // A blur that changes nothing shows where the shadow mask lies.
  ie::detail::softShadowBlur = [](TIEBitmap*, int, int, int, int, double) {};
  TBitmap bmp(40, 40, pf24bit);
  for (int y = 0; y < 40; ++y) std::fill(bmp.ScanLine(y), bmp.ScanLine(y) + 120, uint8_t(200));
  // The image covers columns 10 to 19, and its shadow, moved by 2, columns 12 to 21. Column 21 is
  // therefore black and column 22 still 200.
  IEDrawSoftShadow(&bmp, 10, 10, 20, 20);
  EXPECT_EQ(bmp.ScanLine(15)[3 * 21], 0) << "right of the image, within 2 pixels";
  EXPECT_EQ(bmp.ScanLine(15)[3 * 22], 200) << "3 pixels right: outside the shadow";
  EXPECT_EQ(bmp.ScanLine(21)[3 * 15], 0);
  EXPECT_EQ(bmp.ScanLine(15)[3 * 9], 200) << "nothing falls left";
  EXPECT_EQ(bmp.ScanLine(15)[3 * 15], 200) << "the image is left alone";
  ie::detail::softShadowBlur = nullptr;
  TBitmap none(40, 40, pf24bit);
  for (int y = 0; y < 40; ++y) std::fill(none.ScanLine(y), none.ScanLine(y) + 120, uint8_t(200));
  IEDrawSoftShadow(&none, 10, 10, 20, 20);
  EXPECT_EQ(none.ScanLine(15)[3 * 21], 200) << "without the blur no shadow is drawn";
  ie::detail::softShadowBlur = saved;
}

TEST(ViewUtils, GreyBackgrounds) {
  std::vector<double> ramp;
  IEGaussianRamp(4, 130, 255, ramp, 0.5);
  // Stops the test on a wrong size, as the lines below index the vector.
  ASSERT_EQ(ramp.size(), 4u);
  EXPECT_DOUBLE_EQ(ramp[2], 255);
  EXPECT_EQ(int(ramp[0]), 240);

  TBitmap striped;
  IEPaintStripedBackground(&striped, 3, 5);
  ASSERT_EQ(striped.Height(), 5);
  // The rows mirror about the middle one, where the ramp peaks at 255.
  const int kRows[5] = {240, 251, 255, 251, 240};
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 3 * 3; ++x) EXPECT_EQ(striped.ScanLine(y)[x], kRows[y]) << "row " << y;

  TBitmap noise;
  IEPaintNoiseBackground(&noise, 64, 32);
  ASSERT_EQ(noise.Width(), 64);
  EXPECT_EQ(noise.PixelFormat(), pf24bit);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) {
      const uint8_t* p = noise.ScanLine(y) + 3 * x;
      // Equal channels make the pixel grey. The noise has no fixed values, so the lines below
      // check only its range.
      ASSERT_TRUE(p[0] == p[1] && p[1] == p[2]);
      ASSERT_GE(p[0], 160);
      ASSERT_LE(p[0], 218) << "ramp up to 208 plus at most 10";
    }
}

}  // namespace
