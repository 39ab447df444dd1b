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
  COLORREF mid = b->GetPixelColor(9, 9);
  EXPECT_EQ(GetRValue(mid), 255);
  EXPECT_NEAR(GetGValue(mid), 127, 1);
  EXPECT_EQ(b->GetPixelColor(1, 1), kWhite);
  EXPECT_EQ(b->GetPixelColor(18, 18), kWhite);

  SmoothBrush clear;
  clear.Color = MakeARGB(0, RGB(0, 0, 255));
  p.FillEllipse(clear, 0, 0, 20, 20);
  EXPECT_EQ(b->GetPixelColor(9, 9), mid);
}

TEST(Smooth, AntialiasingSoftensEdgesOnlyWhenAsked) {
  SmoothPen pen;
  pen.Width = 2;
  for (bool aa : {true, false}) {
    SCOPED_TRACE(aa);
    auto b = gfxtest::blank(30, 30, kWhite);
    SmoothPainter p(b->Canvas());
    p.SetAntialias(aa);
    p.DrawLine(pen, 2, 3, 27, 20);
    EXPECT_GT(gfxtest::countInk(*b, 0, TRect(0, 0, 30, 30)), 10);
    EXPECT_EQ(blended(*b, kWhite, 0) > 0, aa);
  }
}

TEST(Smooth, HonoursOriginClipAndPaletteTargets) {
  auto b = gfxtest::blank(20, 20, kWhite, pf8bit);
  TCanvas* c = b->Canvas();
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
  path.AddArc(2, 2, 10, 10, 180, 90);
  path.AddArc(28, 2, 10, 10, 270, 90);
  path.AddArc(28, 18, 10, 10, 0, 90);
  path.AddArc(2, 18, 10, 10, 90, 90);
  SmoothBrush black;
  black.Color = MakeARGB(255, 0);
  SmoothPainter p(b->Canvas());
  p.FillPath(black, path);
  EXPECT_EQ(b->GetPixelColor(20, 15), 0u);
  EXPECT_EQ(b->GetPixelColor(2, 2), kWhite) << "the rounded corner";
  EXPECT_EQ(b->GetPixelColor(20, 3), 0u) << "the straight top edge";
  TRect ink = gfxtest::inkBox(*b, 0);
  EXPECT_GE(ink.Left, 2);
  EXPECT_LE(ink.Right, 39);
}

}  // namespace
