// Region-revealed effects: what each shape shows at the start, at the end and
// on the way.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "platform/numerics.h"
#include "tests/imaging/proc/transitions/fixture.h"

namespace {

using namespace transitiontest;

std::vector<int> rows(std::initializer_list<std::pair<int, int>> ranges, std::initializer_list<int> singles = {}) {
  std::vector<int> out;
  for (auto [first, last] : ranges)
    for (int r = first; r <= last; ++r) out.push_back(r);
  out.insert(out.end(), singles);
  return out;
}

TEST(TransitionShapes, ZeroPercentRevealsNothing) {
  // Curved, bar, grid, crisscross, blind and diamond rows, and the
  // complementing shapes that cover the whole frame at the start.
  for (int effect : rows({{77, 94}, {113, 132}, {159, 168}}, {181, 118, 177, 182, 183})) {
    SCOPED_TRACE(IETransitionTable[size_t(effect - 1)].Name);
    EXPECT_TRUE(showsPicture(*tableFrame(effect, 0), TRect(0, 0, 100, 50), kSourceBlue));
  }
}

TEST(TransitionShapes, FullPercentRevealsEverything) {
  // Curved, bar, grid, blind and box rows.
  for (int effect : rows({{77, 94}, {113, 116}, {159, 168}}, {185})) {
    SCOPED_TRACE(IETransitionTable[size_t(effect - 1)].Name);
    EXPECT_TRUE(showsPicture(*tableFrame(effect, 100), TRect(0, 0, 100, 50), kTargetBlue));
  }
}

TEST(TransitionShapes, SweepClockwiseAtAQuarterCoversTwelveToThreeLessAHundredth) {
  const int W = 200, H = 200, cx = 100, cy = 100;
  auto f = tableFrame(139, 25, W, H);
  // Angles clockwise from 12 o'clock, at a radius of 60.
  auto at = [&](double degrees) {
    const double a = (degrees - 90) * std::numbers::pi / 180;
    return fromTarget(*f, cx + int(std::lround(60 * std::cos(a))), cy + int(std::lround(60 * std::sin(a))));
  };
  for (double d : {5.0, 30.0, 60.0, 80.0}) EXPECT_TRUE(at(d)) << d;
  for (double d : {89.0, 100.0, 180.0, 270.0, 350.0}) EXPECT_FALSE(at(d)) << d;
  auto counter = tableFrame(140, 25, W, H);  // the mirror image
  EXPECT_TRUE(fromTarget(*counter, 40, 60));
  EXPECT_FALSE(fromTarget(*counter, 160, 60));
}

TEST(TransitionShapes, RandomBigBoxesRepeatAndLeaveTheSequenceAlone) {
  auto prev = frame(100, 50, kSourceBlue), next = frame(100, 50, kTargetBlue);
  auto draw = [&](int percent) {
    auto canvas = frame(100, 50, kSourceBlue);
    IETransitionTable[184].Proc(canvas->Canvas(), prev.get(), next.get(), TRect(0, 0, 100, 50), 1, percent);
    return canvas;
  };
  auto first = draw(40);
  Random(77);  // whatever happens between frames
  auto again = draw(40);
  auto more = draw(70);
  int shown = 0;
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 100; ++x) {
      ASSERT_EQ(first->GetPixelColor(x, y), again->GetPixelColor(x, y)) << x << "," << y;
      if (fromTarget(*first, x, y)) {
        ++shown;
        ASSERT_TRUE(fromTarget(*more, x, y)) << "a box that appeared stays";
      }
    }
  EXPECT_GT(shown, 0);
  EXPECT_LT(shown, 100 * 50);
  // The caller's sequence goes on as if no frame had been drawn.
  SetRandSeed(12345);
  const int32_t expected = Random(1000000);
  SetRandSeed(12345);
  draw(40);
  EXPECT_EQ(Random(1000000), expected);
}

TEST(TransitionShapes, ShapesGrowFromWhereTheirNameSays) {
  const struct {
    int effect, percent;
    TPoint shown, hidden;
  } kCases[] = {
      {77, 30, {2, 25}, {97, 25}},   // Curved Wipe from Left
      {117, 30, {50, 25}, {2, 2}},   // Circular Wipe from Center
      {118, 60, {2, 2}, {50, 25}},   // Circular Wipe to Center
      {133, 30, {3, 3}, {96, 46}},   // Wipe diagonal from Top Left
      {171, 30, {3, 25}, {96, 25}},  // Arrow Wipe from Left
      {181, 30, {50, 25}, {3, 3}},   // Diamond Wipe from Center
      {182, 60, {3, 3}, {50, 25}},   // Diamond Wipe to Center
      {143, 50, {50, 25}, {2, 2}},   // Rotational Rectangle Clockwise
      {184, 80, {50, 5}, {2, 2}},    // Triangular Wipe
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(IETransitionTable[size_t(c.effect - 1)].Name);
    auto f = tableFrame(c.effect, c.percent);
    EXPECT_TRUE(fromTarget(*f, c.shown.X, c.shown.Y));
    EXPECT_FALSE(fromTarget(*f, c.hidden.X, c.hidden.Y));
  }
}

}  // namespace
