// Antialiased, semi-transparent drawing blended into canvases.
#include <gtest/gtest.h>

#include "platform/regions.h"
#include "tests/platform/graphics/pixels.h"

namespace {

using vep::gfx::MakeARGB;
using vep::gfx::SmoothBrush;
using vep::gfx::SmoothPainter;
using vep::gfx::SmoothPath;
using vep::gfx::SmoothPen;

// Draws lines, shapes and paths through a painter bound to a bitmap's canvas, then reads the
// bitmap's pixels back to check alpha blending, antialiasing, clipping and origin. The early tests
// probe a few pixels or count colours, while the last one hashes whole pictures against stored
// values. Colour and alpha travel in the pens and brushes, whereas antialiasing is a setting of
// the painter. Clip and origin are set on the canvas before its painter is made.
constexpr COLORREF kWhite = 0xFFFFFF;

// Pixels that are neither of the two pure colours: the antialiased edge.
int blended(const TBitmap& b, COLORREF a, COLORREF c) {
  int n = 0;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) n += b.GetPixelColor(x, y) != a && b.GetPixelColor(x, y) != c;
  return n;
}

TEST(Smooth, TranslucentFillBlendsAndClearFillsNothing) {
  auto b = gfxtest::blank(20, 20, kWhite);
  SmoothPainter p(b->Canvas());
  SmoothBrush half;
  half.Color = MakeARGB(128, RGB(255, 0, 0));
  p.FillRectangle(half, 4, 4, 10, 10);
  // Read while the painter is still alive, so a finished call must already show in the bitmap.
  COLORREF mid = b->GetPixelColor(9, 9);
  EXPECT_EQ(GetRValue(mid), 255);
  // Alpha 128 leaves 127/255 of the white paper: 255 * 127 / 255 = 127 for green, give or take
  // rounding. Red is 255 in both colours and so stays full.
  EXPECT_NEAR(GetGValue(mid), 127, 1);
  EXPECT_EQ(b->GetPixelColor(1, 1), kWhite);
  EXPECT_EQ(b->GetPixelColor(18, 18), kWhite);

  SmoothBrush clear;
  clear.Color = MakeARGB(0, RGB(0, 0, 255));
  p.FillEllipse(clear, 0, 0, 20, 20);
  // The ellipse covers this pixel, so an unchanged colour shows that alpha 0 left it alone.
  EXPECT_EQ(b->GetPixelColor(9, 9), mid);
}

TEST(Smooth, ClearInkDrawsNothingButAHatchedBrushKeepsItsBackground) {
  auto b = gfxtest::blank(20, 20, kWhite);
  SmoothPainter p(b->Canvas());
  SmoothPen pen;
  pen.Color = MakeARGB(0, RGB(255, 0, 0));
  pen.Width = 3;
  p.DrawRectangle(pen, 2, 2, 15, 15);
  p.DrawLine(pen, 0, 0, 19, 19);
  SmoothBrush hatch;
  hatch.Color = MakeARGB(0, RGB(0, 0, 255));
  hatch.Hatched = true;
  hatch.BackColor = MakeARGB(0, 0);
  p.FillRectangle(hatch, 0, 0, 20, 20);
  // 20 x 20 = 400, so neither the clear pen nor the hatch with both colours clear has touched a
  // pixel.
  EXPECT_EQ(gfxtest::countInk(*b, kWhite, TRect(0, 0, 20, 20)), 400);
  // Clear hatch lines over an opaque background: the background is painted.
  hatch.BackColor = MakeARGB(255, RGB(0, 128, 0));
  p.FillRectangle(hatch, 4, 4, 10, 10);
  EXPECT_EQ(b->GetPixelColor(9, 9), RGB(0, 128, 0));
}

// The painter keeps its overlay open from shape to shape: nothing of one shape
// (its pixels, antialiasing, pen or place) may show in the next. Shapes apart
// from each other, some across the target's edge, give the same picture drawn
// in either order.
TEST(Smooth, ShapesAreTheSameWhateverWasDrawnBefore) {
  struct Shape {
    double x, y, w, h;
    double width;
    vep::gfx::LineJoin join;
    bool antialias, hatched;
  };
  // Keep the gaps between shapes wider than the pens and their soft edges: translucent shapes that
  // overlap would blend differently in each order. The second shape crosses the left edge, the
  // last one the top and right.
  const Shape shapes[] = {
      {10, 10, 20, 14, 1, vep::gfx::LineJoin::Miter, true, false},
      {-6, 40, 30, 20, 3, vep::gfx::LineJoin::Round, false, true},
      {50, 8, 90, 70, 2, vep::gfx::LineJoin::Miter, true, false},
      {150, 90, 12, 30, 4, vep::gfx::LineJoin::Bevel, true, true},
      {40, 100, 60, 25, 1.5, vep::gfx::LineJoin::Miter, false, false},
      {170, -5, 40, 30, 2, vep::gfx::LineJoin::Round, true, false},
  };
  auto draw = [&](bool reversed) {
    auto b = gfxtest::blank(200, 140, RGB(250, 245, 240));
    SmoothPainter p(b->Canvas());
    for (size_t k = 0; k < std::size(shapes); ++k) {
      // Reversed, k = 0 picks index 5 and k = 5 picks index 0. The calls within one shape keep
      // their order, since they do overlap.
      const Shape& s = shapes[reversed ? std::size(shapes) - 1 - k : k];
      p.SetAntialias(s.antialias);
      // A fresh pen and brush for each shape, so only the painter itself can carry state over.
      SmoothPen pen;
      pen.Color = MakeARGB(s.hatched ? 255 : 160, RGB(20, 40, int(60 + s.x)));
      pen.Width = s.width;
      pen.Join = s.join;
      SmoothBrush brush;
      brush.Color = MakeARGB(200, RGB(200, int(s.y + 50), 30));
      brush.Hatched = s.hatched;
      p.FillRectangle(brush, s.x, s.y, s.w, s.h);
      p.DrawRectangle(pen, s.x, s.y, s.w, s.h);
      p.DrawEllipse(pen, s.x + 2, s.y + 2, s.w - 4, s.h - 4);
      const std::vector<TPoint> wedge = {TPoint{int(s.x), int(s.y + s.h)}, TPoint{int(s.x + s.w / 2), int(s.y)},
                                         TPoint{int(s.x + s.w), int(s.y + s.h)}};
      p.DrawPolygon(pen, wedge);
    }
    return b;
  };
  auto forward = draw(false), backward = draw(true);
  int differing = 0;
  for (int y = 0; y < 140; ++y)
    for (int x = 0; x < 200; ++x) differing += forward->GetPixelColor(x, y) != backward->GetPixelColor(x, y);
  EXPECT_EQ(differing, 0);
}

// The pen keeps its default colour, which the ink checks below expect to be black.
TEST(Smooth, AntialiasingSoftensEdgesOnlyWhenAsked) {
  SmoothPen pen;
  pen.Width = 2;
  for (bool aa : {true, false}) {
    SCOPED_TRACE(aa);
    auto b = gfxtest::blank(30, 30, kWhite);
    SmoothPainter p(b->Canvas());
    p.SetAntialias(aa);
    // The slope of 17 in 25 makes the edges cut through pixels; a level line on whole pixels could
    // show no blending at all.
    p.DrawLine(pen, 2, 3, 27, 20);
    // Without this, an aliased line that was never drawn would pass the next check.
    EXPECT_GT(gfxtest::countInk(*b, 0, TRect(0, 0, 30, 30)), 10);
    EXPECT_EQ(blended(*b, kWhite, 0) > 0, aa);
  }
}

TEST(Smooth, HonoursOriginClipAndPaletteTargets) {
  auto b = gfxtest::blank(20, 20, kWhite, pf8bit);
  TCanvas* c = b->Canvas();
  // The clip comes before the origin because its rectangle is in logical coordinates: set
  // afterwards, it would cover device 5 to 15 and let (12, 10) turn black.
  IntersectClipRect(c, 0, 0, 10, 20);
  SetViewportOrgEx(c, 5, 0, nullptr);
  SmoothPainter p(c);
  SmoothBrush black;
  black.Color = MakeARGB(255, 0);
  p.FillRectangle(black, -5, 0, 20, 20);  // device 0..20: clipped to 0..10
  EXPECT_EQ(b->GetPixelColor(4, 10), 0u);
  EXPECT_EQ(b->GetPixelColor(12, 10), kWhite);
}

TEST(Smooth, PathsOfArcsAndLines) {
  // A rounded rectangle as four quarter arcs joined by the path's implicit lines.
  auto b = gfxtest::blank(40, 30, kWhite);
  SmoothPath path;
  // Each arc starts on the side facing the previous arc's end, so their order matters: this one
  // runs from (2, 7) to (7, 2), and the next begins at (33, 2), giving a straight top edge.
  path.AddArc(2, 2, 10, 10, 180, 90);
  path.AddArc(28, 2, 10, 10, 270, 90);
  path.AddArc(28, 18, 10, 10, 0, 90);
  path.AddArc(2, 18, 10, 10, 90, 90);
  SmoothBrush black;
  black.Color = MakeARGB(255, 0);
  SmoothPainter p(b->Canvas());
  p.FillPath(black, path);
  EXPECT_EQ(b->GetPixelColor(20, 15), 0u);
  // The pixel lies about 7 from the arc's centre (7, 7), beyond its radius of 5.
  EXPECT_EQ(b->GetPixelColor(2, 2), kWhite) << "the rounded corner";
  EXPECT_EQ(b->GetPixelColor(20, 3), 0u) << "the straight top edge";
  TRect ink = gfxtest::inkBox(*b, 0);
  EXPECT_GE(ink.Left, 2);
  EXPECT_LE(ink.Right, 39);
}

}  // namespace

namespace {

// FNV-1a over every pixel's colour.
uint64_t colourHash(const TBitmap& b) {
  // Each colour is folded in whole rather than byte by byte, and the product wraps at 64 bits.
  // Changing this step or the scan order invalidates every stored hash.
  uint64_t h = 14695981039346656037ull;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) h = (h ^ b.GetPixelColor(x, y)) * 1099511628211ull;
  return h;
}

// Every primitive, pen and brush, opaque and translucent, partly outside the
// surface, through a clip region and an origin: the same pixels as always on
// each kind of surface, antialiased and aliased.
TEST(Smooth, EveryPrimitiveKeepsItsPixelsOnEverySurface) {
  struct Case {
    TPixelFormat format;
    bool antialias;
    const char* want;
  };
  // Both true-colour formats must give identical pixels, hence the same hash; the palette format
  // has its own.
  const Case cases[] = {
      {pf24bit, true, "398659ce4cffe99f"},
      {pf32bit, true, "398659ce4cffe99f"},
      {pf8bit, true, "5d848f5559c39996"},
      {pf24bit, false, "84c45a985f18e832"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(int(c.format)) + (c.antialias ? " antialiased" : " aliased"));
    auto b = gfxtest::blank(90, 70, RGB(240, 230, 220), c.format);
    TCanvas* cv = b->Canvas();
    IntersectClipRect(cv, 3, 2, 80, 66);
    SetViewportOrgEx(cv, 2, 1, nullptr);
    SmoothPainter p(cv);
    p.SetAntialias(c.antialias);
    SmoothPen pen;
    SmoothBrush brush;
    for (int i = 0; i < 12; ++i) {
      pen.Color = MakeARGB(i % 3 == 0 ? 140 : 255, RGB(40 * i, 255 - 20 * i, 90));
      pen.Width = 1 + i % 4;
      pen.Dash = vep::gfx::DashStyle(i % 5);
      pen.Join = vep::gfx::LineJoin(i % 3);
      brush.Color = MakeARGB(i % 4 == 1 ? 100 : 255, RGB(200 - 15 * i, 30 * (i % 7), 17 * i));
      brush.Hatched = i % 5 == 2;
      brush.Hatch = vep::gfx::HatchStyle(i % 6);
      brush.BackColor = MakeARGB(200, RGB(10, 20, 30));
      // The shapes walk from (-8, -6) to (91, 49), entering over the top left corner and leaving
      // past the clip's right side.
      const double x = -8 + 9 * i, y = -6 + 5 * i;
      p.FillRectangle(brush, x, y, 25, 17);
      p.DrawRectangle(pen, x + 3, y + 2, 20, 11);
      // Ellipses swap x and y, which puts them on the mirrored diagonal.
      p.FillEllipse(brush, y, x, 30, 21);
      p.DrawEllipse(pen, y + 1, x + 2, 26, 18);
      p.DrawLine(pen, x, y, x + 40, y + 31 - 7 * i);
      p.DrawArc(pen, x, x / 2, 33, 25, 15 * i, 200 - 10 * i);
      // The side back to the start crosses the second side near (24, 12) from the first point, so
      // the polygon intersects itself.
      const std::vector<TPoint> poly = {TPoint{int(x), int(y)}, TPoint{int(x) + 30, int(y) + 5},
                                        TPoint{int(x) + 12, int(y) + 26}, TPoint{int(x) + 25, int(y) + 12}};
      p.FillPolygon(brush, poly, 1 + i % 2);
      p.DrawPolygon(pen, poly);
      p.DrawLines(pen, poly);
      SmoothPath path;
      path.AddArc(x, y, 14, 12, 180, 90);
      // Starts exactly where the arc ends, but stops at (x + 30, y + 4), so an implicit line leads
      // to the next arc's start at (x + 27, y).
      path.AddLine(x + 7, y, x + 30, y + 4);
      path.AddArc(x + 20, y, 14, 12, 270, 90);
      p.FillPath(brush, path);
      p.DrawPath(pen, path);
    }
    // Sixteen hex digits and the terminator; zero padding keeps small hashes comparable as text.
    char got[17];
    std::snprintf(got, sizeof got, "%016llx", static_cast<unsigned long long>(colourHash(*b)));
    EXPECT_STREQ(got, c.want);
  }
}

}  // namespace
