// Wide pens with their caps, joins and dashes, and the arc family.
#include <gtest/gtest.h>

#include <string>

#include "tests/platform/graphics/pixels.h"

namespace {

constexpr COLORREF kInk = 0x0000FF, kPaper = 0xFFFFFF;

HPEN geometric(UINT extra, int width, UINT count = 0, const DWORD* dashes = nullptr) {
  LOGBRUSH lb;
  lb.lbColor = kInk;
  return ExtCreatePen(PS_GEOMETRIC | extra, DWORD(width), &lb, count, dashes);
}

// Draws with a pen made by `make` and frees it.
template <class Draw>
std::unique_ptr<TBitmap> drawn(HPEN pen, int w, int h, Draw&& draw) {
  auto b = gfxtest::blank(w, h, kPaper);
  HDC dc = b->Canvas();
  HGDIOBJ old = SelectObject(dc, pen);
  draw(dc);
  SelectObject(dc, old);
  DeleteObject(pen);
  return b;
}

TEST(WidePens, EndCaps) {
  const struct {
    const char* name;
    UINT cap;
    TRect box;          // the ink's bounding box
    bool cornerInked;   // the box's corner pixel (round caps leave it)
  } kCaps[] = {
      {"flat", PS_ENDCAP_FLAT, {2, 3, 12, 8}, true},
      {"square", PS_ENDCAP_SQUARE, {0, 3, 15, 8}, true},
      {"round", PS_ENDCAP_ROUND, {0, 3, 15, 8}, false},
  };
  for (const auto& c : kCaps) {
    SCOPED_TRACE(c.name);
    auto b = drawn(geometric(c.cap, 5), 20, 12, [](HDC dc) {
      MoveToEx(dc, 2, 5, nullptr);
      LineTo(dc, 12, 5);
    });
    EXPECT_EQ(gfxtest::inkBox(*b, kInk), c.box);
    EXPECT_EQ(b->GetPixelColor(c.box.Left, c.box.Top) == kInk, c.cornerInked);
    EXPECT_EQ(b->GetPixelColor(12, 5), c.cap == PS_ENDCAP_FLAT ? kPaper : kInk) << "end point";
  }
}

TEST(WidePens, JoinsOfAPolyline) {
  // An L turning at (20, 20) with a pen 7 wide: the outer corner shows the join.
  const TPoint path[] = {{5, 20}, {20, 20}, {20, 5}};
  const struct {
    const char* name;
    UINT join;
    bool tip, nearCorner;  // (23, 23) and (22, 22)
  } kJoins[] = {
      {"miter", PS_JOIN_MITER, true, true},
      {"bevel", PS_JOIN_BEVEL, false, false},
      {"round", PS_JOIN_ROUND, false, true},
  };
  for (const auto& j : kJoins) {
    SCOPED_TRACE(j.name);
    auto b = drawn(geometric(j.join | PS_ENDCAP_FLAT, 7), 30, 30, [&](HDC dc) { Polyline(dc, path, 3); });
    EXPECT_EQ(b->GetPixelColor(23, 23) == kInk, j.tip);
    EXPECT_EQ(b->GetPixelColor(22, 22) == kInk, j.nearCorner);
    EXPECT_EQ(b->GetPixelColor(17, 17), kInk);  // inner corner
    EXPECT_EQ(b->GetPixelColor(10, 23), kInk);
    EXPECT_EQ(b->GetPixelColor(10, 24), kPaper);
  }
}

TEST(WidePens, DashesAndRasterOperations) {
  const DWORD pattern[] = {4, 2};
  auto b = drawn(geometric(PS_USERSTYLE | PS_ENDCAP_FLAT, 3, 2, pattern), 20, 5, [](HDC dc) {
    MoveToEx(dc, 0, 2, nullptr);
    LineTo(dc, 18, 2);
  });
  EXPECT_EQ(gfxtest::picture(*b, kInk)[2], "####..####..####..." + std::string(1, '.'));
  // Each pixel of a wide XOR line meets the operation once, even where the
  // pieces of its outline overlap (joins and caps).
  const TPoint zigzag[] = {{2, 2}, {12, 12}, {22, 2}};
  auto x = gfxtest::blank(25, 16, 0);
  HDC dc = x->Canvas();
  HPEN pen = CreatePen(PS_SOLID, 5, 0xFFFFFF);
  HGDIOBJ old = SelectObject(dc, pen);
  SetROP2(dc, R2_XORPEN);
  Polyline(dc, zigzag, 3);
  EXPECT_EQ(x->GetPixelColor(12, 12), 0xFFFFFFu);
  EXPECT_EQ(x->GetPixelColor(12, 10), 0xFFFFFFu);
  Polyline(dc, zigzag, 3);
  EXPECT_EQ(gfxtest::countInk(*x, 0xFFFFFF, TRect(0, 0, 25, 16)), 0) << "drawn twice, it is gone";
  SelectObject(dc, old);
  DeleteObject(pen);
  LOGBRUSH lb;
  EXPECT_EQ(ExtCreatePen(PS_COSMETIC, 3, &lb, 0, nullptr), nullptr) << "cosmetic pens are one pixel";
  EXPECT_EQ(ExtCreatePen(PS_GEOMETRIC | PS_USERSTYLE, 3, &lb, 0, nullptr), nullptr);
}

// A dashed line reaching far out of the picture draws its visible dashes in the same phase
// as if every dash had been walked, and costs what its visible part costs.
TEST(WidePens, DashedLinesFromFarAway) {
  const DWORD pattern[] = {4, 2};
  for (int from : {0, -6000, -600000000}) {  // multiples of the 6-pixel period
    SCOPED_TRACE(from);
    auto b = drawn(geometric(PS_USERSTYLE | PS_ENDCAP_FLAT, 3, 2, pattern), 20, 5, [from](HDC dc) {
      MoveToEx(dc, from, 2, nullptr);
      LineTo(dc, 18, 2);
    });
    EXPECT_EQ(gfxtest::picture(*b, kInk)[2], "####..####..####....");
  }
  auto across = drawn(geometric(PS_DASH, 2), 20, 5, [](HDC dc) {
    MoveToEx(dc, -(1 << 29), 2, nullptr);
    LineTo(dc, 1 << 29, 2);
  });
  EXPECT_GT(gfxtest::countInk(*across, kInk, TRect(0, 0, 20, 5)), 10);
}

TEST(Arcs, DirectionChordPieAndAngleArc) {
  // The circle in (0, 0, 21, 21) has its centre at (10, 10) and radius 10.
  auto quarter = [](int direction) {
    return drawn(CreatePen(PS_SOLID, 1, kInk), 21, 21, [&](HDC dc) {
      SetArcDirection(dc, direction);
      Arc(dc, 0, 0, 21, 21, 20, 10, 10, 0);  // from the right to the top
    });
  };
  auto ccw = quarter(AD_COUNTERCLOCKWISE);
  EXPECT_EQ(ccw->GetPixelColor(20, 10), kInk);
  EXPECT_GE(gfxtest::countInk(*ccw, kInk, TRect(11, 0, 21, 10)), 12);
  EXPECT_EQ(gfxtest::countInk(*ccw, kInk, TRect(0, 0, 10, 21)), 0);
  EXPECT_EQ(gfxtest::countInk(*ccw, kInk, TRect(0, 11, 21, 21)), 0);
  auto cw = quarter(AD_CLOCKWISE);
  EXPECT_GE(gfxtest::countInk(*cw, kInk, TRect(0, 11, 10, 21)), 12);
  EXPECT_EQ(gfxtest::countInk(*cw, kInk, TRect(11, 0, 21, 9)), 0);

  auto filled = [](bool pie) {
    auto b = gfxtest::blank(21, 21, kPaper);
    HDC dc = b->Canvas();
    b->Canvas()->Brush()->SetColor(clLime);
    if (pie)
      Pie(dc, 0, 0, 21, 21, 20, 10, 10, 0);
    else
      Chord(dc, 0, 0, 21, 21, 20, 10, 10, 0);
    return b;
  };
  auto pie = filled(true), chord = filled(false);
  EXPECT_EQ(pie->GetPixelColor(14, 6), 0x00FF00u);
  EXPECT_EQ(pie->GetPixelColor(6, 14), kPaper);
  EXPECT_EQ(pie->GetPixelColor(15, 10), 0u) << "the radius to the start is outlined";
  EXPECT_EQ(chord->GetPixelColor(17, 4), 0x00FF00u);
  EXPECT_EQ(chord->GetPixelColor(13, 7), kPaper) << "below the chord";
  EXPECT_EQ(chord->GetPixelColor(15, 5), 0u) << "on the chord";

  // AngleArc: a line from the current position, a quarter circle, the position at its end.
  auto b = gfxtest::blank(21, 21, kPaper);
  HDC dc = b->Canvas();
  MoveToEx(dc, 0, 10, nullptr);
  EXPECT_TRUE(AngleArc(dc, 10, 10, 5, 0, 90));
  TPoint at;
  MoveToEx(dc, 0, 0, &at);
  EXPECT_EQ(at, TPoint(10, 5));
  EXPECT_EQ(b->GetPixelColor(7, 10), 0u);
  EXPECT_EQ(b->GetPixelColor(14, 7), 0u);
  EXPECT_EQ(b->GetPixelColor(6, 6), kPaper);

  // ArcTo moves the position as well.
  MoveToEx(dc, 0, 20, nullptr);
  ArcTo(dc, 0, 0, 21, 21, 20, 10, 10, 0);
  MoveToEx(dc, 0, 0, &at);
  EXPECT_EQ(at, TPoint(10, 0));
}

}  // namespace
