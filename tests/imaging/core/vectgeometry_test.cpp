// Plane geometry of the vector-object layer: distances, angles, extents, font styles.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <numbers>

#include "imaging/core/ravovirov.h"

namespace {
constexpr double kPi = std::numbers::pi;

TEST(VectGeometry, Angles) {
  const struct { const char* name; double got, want; } kCases[] = {
      {"line up-right", IELineAngle(0, 0, 10, -10), kPi / 4},
      {"line down-left", IELineAngle(0, 0, -10, 10), 5 * kPi / 4},
      {"line down-right", IELineAngle(0, 0, 10, 10), 7 * kPi / 4},
      {"line up", IELineAngle(0, 0, 0, -3), kPi / 2},
      {"line left", IELineAngle(0, 0, -3, 0), kPi},
      {"equal points", IELineAngle(4, 4, 4, 4), 0},
      {"right angle", IEThreePointAngle(10, 0, 0, 0, 0, -10), kPi / 2},
      {"right angle, arms swapped", IEThreePointAngle(0, -10, 0, 0, 10, 0), 3 * kPi / 2},
      {"straight angle", IEThreePointAngle(10, 0, 0, 0, -10, 0), kPi},
      {"arccos of -1", IEArcCos(-1), 0},
      {"arccos of 1", IEArcCos(1), 0},
      {"arccos of 0", IEArcCos(0), kPi / 2},
      {"vertex of a straight run", IEAngleOfVertex(0, 0, 5, 0, 10, 0), 0},
      {"vertex of a right turn", IEAngleOfVertex(0, 0, 5, 0, 5, 5), kPi / 2},
      {"vertex with an empty arm", IEAngleOfVertex(0, 0, 0, 0, 5, 5), 0},
  };
  for (const auto& c : kCases) EXPECT_NEAR(c.got, c.want, 1e-12) << c.name;
}

TEST(VectGeometry, PointSideOfCollinearPoints) {
  const struct { int x2, y2, x3, y3, side; } kCases[] = {
      {10, 0, 0, 10, 1},     // a turn one way...
      {0, 10, 10, 0, -1},    // ...and the other
      {10, 0, -10, 0, -1},   // P1 between the others
      {5, 0, 10, 0, 1},      // P2 nearer than P3
      {10, 0, 5, 0, 0},      // P2 farther
      {10, 0, 10, 0, 0},
  };
  for (const auto& c : kCases) EXPECT_EQ(IEPointSide(0, 0, c.x2, c.y2, c.x3, c.y3), c.side) << c.x2 << "," << c.x3;
}

TEST(VectGeometry, Distances) {
  const struct { const char* name; double got, want; } kCases[] = {
      {"3-4-5", IEDistance(0, 0, 3, 4), 5},
      {"to a line", IEDistancePointLine(5, 7, 0, 0, 10, 0), 7},
      {"on the segment", IEDistancePointSegment(5, 0, 0, 0, 10, 0), 0},
      {"beside the segment", IEDistancePointSegment(5, -3, 0, 0, 10, 0), 3},
      {"past an end", IEDistancePointSegment(13, 4, 0, 0, 10, 0), 5},
      {"50000 beyond an end", IEDistancePointSegment(50010, 0, 0, 0, 10, 0), 1000000},
      {"50000 before the start", IEDistancePointSegment(-50000, 0, 0, 0, 10, 0), 1000000},
      {"degenerate segment", IEDistancePointSegment(3, 4, 0, 0, 0, 0), 5},
      {"filled rectangle, inside", IEDistanceToRectOutline(5, 5, 0, 0, 10, 10, true, 1), 0},
      {"outline, inside", IEDistanceToRectOutline(5, 3, 0, 0, 10, 10, false, 1), 3},
      {"outline, outside", IEDistanceToRectOutline(5, 14, 0, 0, 10, 10, false, 1), 4},
      {"wide outline", IEDistanceToRectOutline(5, 14, 0, 0, 10, 10, false, 5), 2},
      {"polyline, no points", IEDistancePointPolyline(0, 0, nullptr, 0, 0, 0, 0, 0, 1, 1, 1, false), 1000000},
  };
  for (const auto& c : kCases) EXPECT_NEAR(c.got, c.want, 1e-9) << c.name;
}

TEST(VectGeometry, PolylineMappedClosedAndWide) {
  const TPoint square[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  // The points are scaled by 2 and moved by 100: (105, 100) lies on the first side.
  EXPECT_DOUBLE_EQ(IEDistancePointPolyline(105, 100, square, 4, 0, 0, 100, 100, 0.5, 0.5, 1, false), 0);
  // The closing side from (0, 10) back to (0, 0) counts only when closed.
  EXPECT_DOUBLE_EQ(IEDistancePointPolyline(-2, 5, square, 4, 0, 0, 0, 0, 1, 1, 1, true), 2);
  EXPECT_DOUBLE_EQ(IEDistancePointPolyline(-2, 5, square, 4, 0, 0, 0, 0, 1, 1, 1, false), std::sqrt(4.0 + 25));
  // A wide pen is tested from offset 2 down: the row just beside stays as for a thin line.
  const TPoint line[] = {{0, 0}, {20, 0}};
  EXPECT_DOUBLE_EQ(IEDistancePointPolyline(10, 4, line, 2, 0, 0, 0, 0, 1, 1, 8, false), 0);
  EXPECT_DOUBLE_EQ(IEDistancePointPolyline(10, -1, line, 2, 0, 0, 0, 0, 1, 1, 8, false), 1);
}

TEST(VectGeometry, Ellipse) {
  // On the outline of a 100 x 60 ellipse at its top: close to 0; its centre is far from
  // the outline and inside when filled.
  EXPECT_LT(IEDistanceToEllipse(50, 0, 0, 0, 100, 60, false, 1), 2);
  EXPECT_GT(IEDistanceToEllipse(50, 30, 0, 0, 100, 60, false, 1), 25);
  EXPECT_EQ(IEDistanceToEllipse(50, 30, 0, 0, 100, 60, true, 1), 0);
}

TEST(VectGeometry, ExtremeCoordinatesStayFinite) {
  // Under UBSan: no signed overflow anywhere, and a hang-free hit test of a pen of 2^31 - 1.
  const int32_t lo = INT32_MIN, hi = INT32_MAX;
  EXPECT_GT(IEDistance(lo, lo, hi, hi), 6e9);
  EXPECT_GE(IEDistancePointLine(hi, lo, lo, lo, hi, hi), 0);
  EXPECT_GE(IEDistancePointSegment(lo, hi, hi, lo, lo, lo), 0);
  EXPECT_GE(IEDistanceToRectOutline(0, 0, lo, lo, hi, hi, false, hi), 0);
  EXPECT_GE(IEDistanceToEllipse(0, 0, lo, lo, hi, hi, true, hi), 0);
  const TPoint far[] = {{lo, lo}, {hi, hi}};
  EXPECT_GE(IEDistancePointPolyline(hi, lo, far, 2, lo, hi, hi, lo, 1e9, -1e9, hi, true), 0);
  EXPECT_GE(IELineAngle(lo, hi, hi, lo), 0);
  EXPECT_GE(IEThreePointAngle(lo, lo, hi, hi, lo, hi), 0);
  EXPECT_EQ(IEPointSide(lo, lo, hi, hi, hi, hi), 0);
  EXPECT_GE(IEAngleOfVertex(lo, lo, hi, hi, lo, hi), 0);
}

TEST(VectGeometry, ExtendRectAndFontStyles) {
  TRect r(2000000000, 2000000000, -2000000000, -2000000000);
  IEExtendRect(r, 5, -3);
  IEExtendRect(r, -1, 7);
  EXPECT_EQ(r, TRect(-1, -3, 5, 7));

  EXPECT_TRUE(IEFontRecStyle(nullptr).Empty());
  TIEVFontRec f;
  f.Weight = 700;
  f.Underline = 1;
  EXPECT_EQ(IEFontRecStyle(&f), TFontStyles(fsBold) | TFontStyles(fsUnderline));
  f.SetFaceName("Arial");
  EXPECT_EQ(f.GetFaceName(), "Arial");
  EXPECT_EQ(f.FaceName[5], 0);
}
}  // namespace
