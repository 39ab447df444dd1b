// The scaling multiply-divide and the shared pseudo-random generator.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "platform/numerics.h"

namespace {

TEST(Numerics, MulDivRoundsHalvesAwayFromZero) {
  const struct {
    int32_t a, b, c, result;
  } kCases[] = {
      {400, 50, 100, 200},   {5, 1, 2, 3},     {-5, 1, 2, -3},   {5, -1, 2, -3},   {-5, -1, -2, -3},
      {7, 1, 3, 2},          {8, 1, 3, 3},     {-8, 1, 3, -3},   {3, 0, 7, 0},
      {INT_MAX, INT_MAX, INT_MAX, INT_MAX},  // the 64-bit product does not overflow
      {1, 2, 0, -1},                         // no divisor
      {INT_MAX, 2, 1, -1},                   // beyond 32 bits
      {INT_MIN, 1, 1, INT_MIN},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.a << " x " << c.b << " / " << c.c);
    EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.result);
  }
}

TEST(Numerics, RandomRepeatsForASeedAndStaysInRange) {
  const uint32_t saved = RandSeed();
  SetRandSeed(42);
  std::vector<int32_t> first;
  for (int i = 0; i < 200; ++i) first.push_back(Random(10));
  SetRandSeed(42);
  std::vector<int32_t> counts(10);
  for (int i = 0; i < 200; ++i) {
    const int32_t r = Random(10);
    ASSERT_EQ(r, first[size_t(i)]);
    ASSERT_GE(r, 0);
    ASSERT_LT(r, 10);
    ++counts[size_t(r)];
  }
  for (int32_t n : counts) EXPECT_GT(n, 5);  // every value turns up
  // 0 (and below) gives 0 without moving the generator.
  const uint32_t before = RandSeed();
  EXPECT_EQ(Random(0), 0);
  EXPECT_EQ(Random(-3), 0);
  EXPECT_EQ(RandSeed(), before);
  EXPECT_EQ(Random(1), 0);
  SetRandSeed(saved);
}

}  // namespace
