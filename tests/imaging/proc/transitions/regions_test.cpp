// Regions and geometry helpers of the table effects.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <numbers>

#include "platform/numerics.h"
#include "tests/imaging/proc/transitions/fixture.h"

namespace {

using namespace transitiontest;

// Owns a region handle for the length of a test.
struct Rgn {
  HRGN h;
  explicit Rgn(HRGN r) : h(r) {}
  ~Rgn() {
    if (h) DeleteObject(h);
  }
  operator HRGN() const { return h; }
};

int pixelsIn(HRGN r, TRect area) {
  int n = 0;
  for (int y = area.Top; y < area.Bottom; ++y)
    for (int x = area.Left; x < area.Right; ++x) n += PtInRegion(r, x, y);
  return n;
}

TEST(TransitionRegions, ScaledSizeKeepsTheFrameShape) {
  const struct {
    TRect rect;
    int percent, sw, sh;
  } kCases[] = {
      {{0, 0, 400, 300}, 50, 200, 150}, {{0, 0, 300, 400}, 50, 150, 200}, {{0, 0, 400, 300}, 0, 0, 0},
      {{0, 0, 400, 300}, 100, 400, 300}, {{10, 20, 110, 70}, 33, 33, 17},
      // A frame without pixels scales to nothing, not to MulDiv's -1.
      {{0, 0, 0, 0}, 50, 0, 0},         {{0, 0, 0, 10}, 100, 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.percent);
    int w = -9, h = -9, sw = -9, sh = -9;
    ScaledSize(c.rect, c.percent, w, h, sw, sh);
    EXPECT_EQ(w, c.rect.Width());
    EXPECT_EQ(h, c.rect.Height());
    EXPECT_EQ(sw, c.sw);
    EXPECT_EQ(sh, c.sh);
  }
}

TEST(TransitionRegions, ComplexRegionJoinsEveryRectangleInOneRegion) {
  TComplexRegion list;
  EXPECT_EQ(list.CreateRegion(), nullptr);  // nothing ever added
  EXPECT_EQ(list.Bounds(), TRect(INT_MAX, INT_MAX, -INT_MAX, -INT_MAX));
  // 501 one-pixel squares on a diagonal: the block has grown twice.
  for (int i = 0; i < 501; ++i) list.AddRect(i, i, i + 1, i + 1);
  EXPECT_EQ(list.Count(), 501);
  EXPECT_EQ(list.Capacity(), 1000);
  EXPECT_EQ(list.Bounds(), TRect(0, 0, 501, 501));
  Rgn r(list.CreateRegion());
  ASSERT_NE(r.h, nullptr);
  for (int i = 0; i < 501; ++i) {
    EXPECT_TRUE(PtInRegion(r, i, i)) << i;
    EXPECT_FALSE(PtInRegion(r, i + 1, i)) << i;
  }
  // The list stays usable: one more call gives the same region.
  Rgn again(list.CreateRegion());
  EXPECT_TRUE(EqualRgn(r, again));
  list.Clear();
  EXPECT_EQ(list.CreateRegion(), nullptr);
  EXPECT_EQ(list.Capacity(), 0);
}

TEST(TransitionRegions, BarRegionBandsFromNothingToWhole) {
  const int W = 100, H = 50;
  Rgn none(CreateBarRegion(0, 0, W, H, 1, 1));
  EXPECT_EQ(pixelsIn(none, TRect(-10, -10, W + 10, H + 10)), 0);
  // X = 2W: every horizontal band whole.
  Rgn whole(CreateBarRegion(2 * W, 0, W, H, 1, 0));
  EXPECT_EQ(pixelsIn(whole, TRect(0, 0, W, H)), W * H);
  // Half way (X = W) with kind 2: the even bands (height e = 2) full from the left, the odd ones empty.
  Rgn half(CreateBarRegion(W, 0, W, H, 2, 0));
  EXPECT_TRUE(PtInRegion(half, 99, 0));
  EXPECT_TRUE(PtInRegion(half, 0, 1));
  EXPECT_FALSE(PtInRegion(half, 0, 2));
  EXPECT_TRUE(PtInRegion(half, 50, 4));
}

TEST(TransitionRegions, ShredStripsOfNegativeLengthAreEmpty) {
  // At X = 0 the strips' lengths spread over -10 .. 9: those below zero must
  // reveal nothing, neither inside the frame nor reversed beyond its edge.
  SetRandSeed(7);
  for (int round = 0; round < 20; ++round) {
    Rgn fromRight(CreateShredRegion(0, 0, 100, 100, 1, 0));
    EXPECT_EQ(pixelsIn(fromRight, TRect(100, 0, 120, 100)), 0);
    EXPECT_EQ(pixelsIn(fromRight, TRect(0, 0, 90, 100)), 0);
    Rgn fromTop(CreateShredRegion(0, 0, 100, 100, 0, 2));
    EXPECT_EQ(pixelsIn(fromTop, TRect(0, -20, 100, 0)), 0);
  }
  // Fully revealed, the edges are straight: Random(0) is 0.
  Rgn done(CreateShredRegion(100, 0, 100, 100, 3, 0));
  EXPECT_EQ(pixelsIn(done, TRect(0, 0, 100, 100)), 100 * 100);
}

TEST(TransitionRegions, FanRegionStopsShortOfTheEndAngle) {
  Rgn none(CreateFanRegion(50, 50, 60, 0, std::numbers::pi, 0));
  EXPECT_EQ(pixelsIn(none, TRect(0, 0, 100, 100)), 0);
  // A half turn clockwise from 3 o'clock in 100 steps: the last point lies at
  // 99/100 of the arc (178.2 degrees), so the sliver just below 9 o'clock stays out.
  Rgn fan(CreateFanRegion(600, 600, 600, 0, std::numbers::pi, 100));
  EXPECT_TRUE(PtInRegion(fan, 600, 1000));   // 6 o'clock
  EXPECT_TRUE(PtInRegion(fan, 1000, 610));   // just below 3 o'clock
  EXPECT_FALSE(PtInRegion(fan, 600, 200));   // 12 o'clock
  EXPECT_TRUE(PtInRegion(fan, 100, 625));    // 177 degrees
  EXPECT_FALSE(PtInRegion(fan, 100, 605));   // 179.4 degrees, within the last hundredth
}

TEST(TransitionRegions, RotatePointsTurnsClockwiseOnTheScreen) {
  std::vector<TPoint> p = {{10, 0}, {0, 10}, {7, 7}};
  RotatePoints(p, 1, 0, std::numbers::pi / 2, 0);  // only points 0 .. 1
  EXPECT_EQ(p[0], TPoint(0, 10));
  EXPECT_EQ(p[1], TPoint(-10, 0));
  EXPECT_EQ(p[2], TPoint(7, 7));
  std::vector<TPoint> q = {{110, 50}};
  RotatePoints(q, 0, 100, std::numbers::pi / 6, 50);  // (8.66, 5.0) from the centre
  EXPECT_EQ(q[0], TPoint(109, 55));
}

TEST(TransitionRegions, TriangleAndPolygonRegionsFillWinding) {
  Rgn t(CreateTriangleRegion(0, 0, 40, 0, 0, 40));
  EXPECT_TRUE(PtInRegion(t, 5, 5));
  EXPECT_FALSE(PtInRegion(t, 30, 30));
  // A self-overlapping outline: winding fill keeps the twice-covered middle.
  Rgn p(CreatePolygonRegion({0, 0, 30, 0, 30, 30, 10, 30, 10, 10, 40, 10, 40, 20, 0, 20}));
  EXPECT_TRUE(PtInRegion(p, 20, 15));
}

TEST(TransitionRegions, MirroredStretchDrawReversesTheSource) {
  auto source = frame(10, 4, kTargetBlue);
  auto canvas = frame(30, 4, kSourceBlue);
  MirroredStretchDraw(canvas->Canvas(), TRect(10, 0, 20, 4), source.get(), TRect(0, 0, 10, 4), true, false);
  EXPECT_EQ(redAt(*canvas, 10, 1), 9);  // the first column shows the source's last
  for (int x = 11; x < 20; ++x) EXPECT_LE(redAt(*canvas, x, 1), redAt(*canvas, x - 1, 1)) << x;
  EXPECT_TRUE(fromTarget(*canvas, 15, 2));
  EXPECT_FALSE(fromTarget(*canvas, 8, 2));
  // A source rectangle beyond the bitmap draws nothing.
  auto untouched = frame(30, 4, kSourceBlue);
  MirroredStretchDraw(untouched->Canvas(), TRect(0, 0, 10, 4), source.get(), TRect(20, 0, 30, 4), true, true);
  EXPECT_TRUE(showsPicture(*untouched, TRect(0, 0, 30, 4), kSourceBlue));
}

}  // namespace
