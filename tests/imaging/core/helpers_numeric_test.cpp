// Numbers, bits, byte order, colours and index sorting.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/core/ravovirov/helpers.h"

// Feeds fixed inputs to free helper functions and compares the results with values worked out by
// hand, by the standard library or by a system call. The tests share no state, so they can run in
// any order. Many are tables walked in a loop, where the trace names the row that failed. Much of
// the weight lies on the edges: zero and negative lengths, shifts past the word size, and results
// that must saturate instead of wrapping.
TEST(HelpersByteOrder, SwapsKeepWhatTheyShould) {
  EXPECT_EQ(uint32_t(IESwap16(int32_t(0xABCD1234u))), 0xABCD3412u);  // upper half kept
  EXPECT_EQ(uint32_t(IESwap32(0x12345678)), 0x78563412u);
  EXPECT_EQ(IECondSwap16(0x1234, false), 0x1234);
  EXPECT_EQ(IECondSwap16(0x1234, true), 0x3412);
  EXPECT_EQ(IECondSwap32(0x12345678u, false), 0x12345678u);
  EXPECT_EQ(IECondSwap32(0x12345678u, true), 0x78563412u);

  uint8_t words[6] = {1, 2, 3, 4, 5, 6};
  // The length counts 16-bit words, not bytes; zero or a negative length must leave the buffer as
  // it was.
  IESwap16Buffer(words, 0);
  IESwap16Buffer(words, -3);
  EXPECT_EQ(words[0], 1);
  IESwap16Buffer(words, 2);  // the third word is left alone
  const uint8_t expected[6] = {2, 1, 4, 3, 5, 6};
  EXPECT_TRUE(std::equal(words, words + 6, expected));
}

TEST(HelpersBits, CountsAndReversals) {
  // 0x0F0F expects 4, although it has 8 set bits over a span of 12: the length is that of one run
  // of ones, not a bit count.
  const struct { uint32_t mask; int32_t length; } kMasks[] = {
      {0, 0}, {0x00F8, 5}, {0xF800, 5}, {0x0F0F, 4}, {0x80000000u, 1}, {0xFFFFFFFFu, 32}};
  for (const auto& c : kMasks) {
    SCOPED_TRACE(c.mask);
    EXPECT_EQ(IEMaskBitLength(c.mask), c.length);
  }
  // The smallest b with 2^b >= n: 4 needs 2 bits, 5 already needs 3, and a count of 0 gives -1.
  const struct { int32_t n; int32_t bits; } kCounts[] = {{0, -1}, {1, 0}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {256, 8}, {257, 9}};
  for (const auto& c : kCounts) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(IEBitsForCount(c.n), c.bits);
  }
  uint8_t b = 0x01;
  IEReverseByteBits(b);
  EXPECT_EQ(b, 0x80);
  b = 0xB0;
  IEReverseByteBits(b);
  EXPECT_EQ(b, 0x0D);
  uint32_t v = 1;
  IEReverseBits32(v);
  EXPECT_EQ(v, 0x80000000u);
  // The whole word is mirrored, so the last byte comes first with its own bits reversed: 0x78
  // becomes 0x1E, then 0x56 gives 0x6A, 0x34 gives 0x2C and 0x12 gives 0x48.
  v = 0x12345678u;
  IEReverseBits32(v);
  EXPECT_EQ(v, 0x1E6A2C48u);

  // The result is 2 to the power of bits times samples, here 2^24.
  EXPECT_EQ(IEBitsToColorCount(8, 3), 16777216);
  EXPECT_EQ(IEBitsToColorCount(1, 1), 2);
  EXPECT_EQ(IEBitsToColorCount(4, 0), 1);
  EXPECT_EQ(IEBitsToColorCount(16, 3), 0);  // 2^48 wraps in 32 bits
  EXPECT_EQ(IEBitsToColorCount(40, 1), 0);  // no undefined shift
  EXPECT_EQ(IEBitsToColorCount(0, INT32_MAX), 1);
  EXPECT_EQ(IEBitsToColorCount(1, INT32_MAX), 0);

  const uint8_t a[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  uint8_t c[16];
  std::copy(a, a + 16, c);
  EXPECT_TRUE(IEEqual16Bytes(a, c));
  // Only the last byte differs, so a comparison that stops early would fail here.
  c[15] = 0;
  EXPECT_FALSE(IEEqual16Bytes(a, c));
  uint8_t inv[4] = {0x00, 0xFF, 0x5A, 0x12};
  IEInvertBytes(inv, 3);
  EXPECT_EQ(0, std::memcmp(inv, "\xFF\x00\xA5\x12", 4)) << "only the first Length bytes";
  IEInvertBytes(inv, -1);
  EXPECT_EQ(inv[0], 0xFF);
  EXPECT_EQ(ie::kBitMask1[0], 0x80);
  EXPECT_EQ(ie::kBitMask1[7], 0x01);
}

TEST(HelpersRows, RowLengthRule) {
  // The bits of a row are rounded up to a multiple of the alignment, then turned into bytes: 7 x
  // 48 = 336 bits, rounded up to 352, make 44 bytes.
  const struct { int32_t width, bits, align, len; } kRows[] = {
      {3, 24, 32, 12}, {3, 24, 8, 9}, {9, 1, 32, 4}, {1, 1, 32, 4}, {5, 24, 32, 16}, {33, 1, 32, 8},
      {7, 48, 32, 44}, {0, 24, 32, 0},
      // Lengths beyond 32 bits or a broken alignment give 0, never a wrapped short row.
      {INT32_MAX, 32, 32, 0}, {1000000000, 48, 32, 0}, {10, 24, 0, 0}, {-5, 24, 32, 0}};
  for (const auto& r : kRows) {
    SCOPED_TRACE(testing::Message() << r.width << "x" << r.bits << " align " << r.align);
    EXPECT_EQ(IEBitmapRowLen(r.width, r.bits, r.align), r.len);
  }
}

TEST(HelpersNumbers, RoundingClampingAndRects) {
  const struct { long double x; int32_t ceil, floor; } kRound[] = {
      {2.0L, 2, 2}, {2.1L, 3, 2}, {2.9L, 3, 2}, {-2.5L, -2, -3}, {-0.0L, 0, 0}, {1e12L, INT32_MAX, INT32_MAX},
      {-1e12L, INT32_MIN, INT32_MIN}};
  for (const auto& r : kRound) {
    SCOPED_TRACE(double(r.x));
    EXPECT_EQ(IECeil(r.x), r.ceil);
    EXPECT_EQ(IEFloor(r.x), r.floor);
  }
  EXPECT_EQ(IEClamp(5, 10, 20), 10);
  EXPECT_EQ(IEClamp(20, 10, 20), 20);
  EXPECT_EQ(IEClamp(15, 10, 20), 15);
  EXPECT_EQ(IEClampByte(-1), 0);
  EXPECT_EQ(IEClampByte(255), 255);
  EXPECT_EQ(IEClampByte(300), 255);
  // Only the x pair is reversed, so each axis has to be put in order on its own.
  int32_t x1 = 10, y1 = 0, x2 = 0, y2 = 10;
  IENormalizeRect(x1, y1, x2, y2);
  EXPECT_EQ((std::vector<int>{x1, y1, x2, y2}), (std::vector<int>{0, 0, 10, 10}));
}

TEST(HelpersNumbers, Powers) {
  // Zero to a negative power is expected to be 0, not infinity, and a negative base works with a
  // whole exponent.
  const struct { double base, exponent, result; } kX87[] = {
      {0, -3, 0}, {0, 0, 1}, {2, 10, 1024}, {4, 0.5, 2}, {2, -3, 0.125}, {3, 2, 9}, {-2, 3, -8},
      {10, -1, 0.1}, {2, 0.25, 1.189207115002721}, {0, 3e9, 0}};
  for (const auto& c : kX87) {
    SCOPED_TRACE(testing::Message() << c.base << "^" << c.exponent);
    EXPECT_NEAR(IEPowerX87(c.base, c.exponent), c.result, 1e-12);
  }
  EXPECT_EQ(IEPower(0, 2), 0);
  EXPECT_EQ(IEPower(5, 0), 1);
  EXPECT_NEAR(double(IEPower(2, 0.5)), std::sqrt(2.0), 1e-15);
  EXPECT_EQ(IEPower(2, -2), 0.25L);
  EXPECT_EQ(IEIntPower(3, 5), 243);
  EXPECT_EQ(IEIntPower(2, -1), 0.5L);
  EXPECT_EQ(IEIntPower(7, 0), 1);
}

TEST(HelpersNumbers, FloatToRationalStaysWithin32Bits) {
  // With a tolerance of 5e-9, 0.333333333 is close enough to 1/3, and 1e-10 is close enough to 0.
  // Yet 1e-20 expects 1/999999999, so tiny values do not all end at 0. Negative overflow stops at
  // -INT32_MAX, not INT32_MIN.
  const struct { double value; int32_t num, den; } kCases[] = {
      {0.5, 1, 2}, {72, 72, 1}, {-2.5, -5, 2}, {1e-20, 1, 999999999}, {-1e-20, -1, 999999999},
      {0.333333333, 1, 3}, {0.75, 3, 4}, {0.1, 1, 10}, {1.25, 5, 4}, {0, 0, 1},
      // Beyond 32 bits the fraction saturates instead of wrapping.
      {3e9, INT32_MAX, 1}, {-3e9, -INT32_MAX, 1}, {3e9 + 0.5, INT32_MAX, 1}, {1e30, INT32_MAX, 1},
      {1e-10, 0, 1}, {std::nan(""), 0, 1}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value);
    // Neither -7 is an expected result, so an output left unwritten shows up.
    int32_t num = -7, den = -7;
    IEFloatToRational(num, den, c.value, 5e-9);
    EXPECT_EQ(num, c.num);
    EXPECT_EQ(den, c.den);
  }
  int32_t num = 0, den = 0;
  IEFloatToRational(num, den, M_PI, 0);  // never met: stops at the last fraction that fits
  EXPECT_GT(den, 0);
  EXPECT_NEAR(double(num) / den, M_PI, 1e-15);
}

TEST(HelpersColours, ConversionsAndPacking) {
  EXPECT_EQ(IERGBToGray(IEMakeRGB(255, 0, 0)), 53);
  EXPECT_EQ(IERGBToGray(IEMakeRGB(255, 255, 255)), 255);
  EXPECT_EQ(IEColorToARGB(clRed, 128), 0x80FF0000u);
  // clBtnFace stands for a system colour that can differ between machines, so the expected value
  // is looked up at run time.
  TColorRef face = GetSysColor(COLOR_BTNFACE);
  EXPECT_EQ(IEColorToIERGB(clBtnFace), IEMakeRGB(uint8_t(GetRValue(face)), uint8_t(GetGValue(face)), uint8_t(GetBValue(face))));
  EXPECT_EQ(IEColorToIERGB(RGB(1, 2, 3)), IEMakeRGB(1, 2, 3));
  // The top byte is dropped as well as red and blue being exchanged.
  EXPECT_EQ(IESwapRB(0xAA112233u), 0x00332211u);
  EXPECT_TRUE(IESameRGB(0x01123456u, 0xFF123456u));
  EXPECT_FALSE(IESameRGB(0x00123456u, 0x00123457u));
  EXPECT_EQ(ie::packRGB(IEMakeRGB(0x11, 0x22, 0x33)), 0x112233u);
  TIECMYK k = IEMakeCMYK(1, 2, 3, 4);
  // Each component has its own decimal digit, so two exchanged fields would change the sum.
  EXPECT_EQ(k.c + k.m * 10 + k.y * 100 + k.k * 1000, 4321);

  // Chroma 128 is neutral. For 255, 128, 255 red would be about 433 and is clamped to 255, while
  // green is 255 - 0.714 x 127, about 164.
  const struct { int y, cb, cr; uint8_t b, g, r; } kYCC[] = {
      {128, 128, 128, 128, 128, 128}, {255, 128, 255, 255, 164, 255}, {0, 0, 0, 0, 135, 0}, {76, 85, 255, 0, 0, 254}};
  for (const auto& c : kYCC) {
    SCOPED_TRACE(testing::Message() << c.y << "," << c.cb << "," << c.cr);
    uint8_t bgr[3] = {9, 9, 9};
    IEYCbCrToBGR(bgr, c.y, c.cb, c.cr);
    EXPECT_EQ(bgr[0], c.b);
    EXPECT_EQ(bgr[1], c.g);
    EXPECT_EQ(bgr[2], c.r);
  }
}

TEST(HelpersSort, QuickSortByIndex) {
  std::vector<int> items;
  for (int i = 0; i < 300; ++i) items.push_back((i * 7919) % 61);  // many duplicates
  // The sort sees indices only, so compare must read the items as they stand after earlier swaps.
  auto compare = [&](int i, int j) { return items[size_t(i)] - items[size_t(j)]; };
  auto swap = [&](int i, int j) { std::swap(items[size_t(i)], items[size_t(j)]); };
  std::vector<int> expected = items;
  std::sort(expected.begin(), expected.end());
  IEQuickSort(int32_t(items.size()), compare, swap);
  EXPECT_EQ(items, expected);

  int calls = 0;
  IEQuickSort(0, [&](int, int) { return ++calls, 0; }, [&](int, int) { ++calls; });
  IEQuickSortRange(5, 2, [&](int, int) { return ++calls, 0; }, [&](int, int) { ++calls; });
  EXPECT_EQ(calls, 0);

  std::vector<std::pair<int, int>> compares, swaps;
  // A single item is still compared and swapped with itself, so callbacks must cope with equal
  // indices.
  IEQuickSort(1, [&](int i, int j) { compares.emplace_back(i, j); return 0; },
              [&](int i, int j) { swaps.emplace_back(i, j); });
  EXPECT_FALSE(compares.empty());
  for (auto c : compares) EXPECT_EQ(c, std::make_pair(0, 0));
  EXPECT_EQ(swaps, (std::vector<std::pair<int, int>>{{0, 0}}));

  // A comparison that contradicts itself must not drive the scan off the items.
  const int n = 17;
  bool inRange = true;
  auto check = [&](int i, int j) { inRange = inRange && i >= 0 && i < n && j >= 0 && j < n; };
  // The check also serves as the swap callback: nothing moves, only the indices are tested.
  IEQuickSort(n, [&](int i, int j) { check(i, j); return -1; }, check);
  IEQuickSort(n, [&](int i, int j) { check(i, j); return 1; }, check);
  EXPECT_TRUE(inRange);
}
