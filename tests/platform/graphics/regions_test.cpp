// Regions: combination, hit testing, shapes, painting and clipping.
#include <gtest/gtest.h>

#include <vector>

#include "platform/regions.h"
#include "tests/platform/graphics/pixels.h"

namespace {

// Owns a region handle for the length of a test.
struct Rgn {
  HRGN h;
  explicit Rgn(HRGN r) : h(r) {}
  ~Rgn() { DeleteObject(h); }
  operator HRGN() const { return h; }
};

// The region's pixels within 0..w-1 x 0..h-1 as rows of '#'.
std::vector<std::string> rows(HRGN r, int w, int h) {
  std::vector<std::string> out;
  for (int y = 0; y < h; ++y) {
    std::string s;
    for (int x = 0; x < w; ++x) s += PtInRegion(r, x, y) ? '#' : '.';
    out.push_back(s);
  }
  return out;
}

TEST(Regions, CombineModes) {
  // Two overlapping rectangles: a = (0,0)-(4,2), b = (2,1)-(6,3).
  const struct {
    const char* name;
    int mode;
    std::vector<std::string> rows;
    int kind;
  } kCases[] = {
      {"and", RGN_AND, {"......", "..##..", "......"}, SIMPLEREGION},
      {"or", RGN_OR, {"####..", "######", "..####"}, COMPLEXREGION},
      {"xor", RGN_XOR, {"####..", "##..##", "..####"}, COMPLEXREGION},
      {"diff", RGN_DIFF, {"####..", "##....", "......"}, COMPLEXREGION},
      {"copy", RGN_COPY, {"####..", "####..", "......"}, SIMPLEREGION},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Rgn a(CreateRectRgn(0, 0, 4, 2)), b(CreateRectRgn(2, 1, 6, 3)), d(CreateRectRgn(0, 0, 0, 0));
    EXPECT_EQ(CombineRgn(d, a, b, c.mode), c.kind);
    EXPECT_EQ(rows(d, 6, 3), c.rows);
  }
  Rgn a(CreateRectRgn(0, 0, 2, 2)), b(CreateRectRgn(5, 5, 6, 6));
  EXPECT_EQ(CombineRgn(a, a, b, RGN_AND), NULLREGION) << "the destination may be a source";
  EXPECT_EQ(CombineRgn(a, a, b, 9), RGN_ERROR);
  EXPECT_EQ(CombineRgn(a, a, nullptr, RGN_OR), RGN_ERROR);
}

TEST(Regions, CombinationsAgreeWithAPixelModel) {
  // Random rectangles combined by random modes, checked pixel by pixel against
  // plain boolean grids; a fixed seed keeps the run repeatable.
  constexpr int kSize = 24;
  using Grid = std::vector<char>;
  uint32_t seed = 12345;
  auto next = [&](int n) {
    seed = seed * 1103515245u + 12345u;
    return int((seed >> 16) % uint32_t(n));
  };
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    Rgn acc(CreateRectRgn(0, 0, 0, 0));
    Grid model(kSize * kSize, 0);
    for (int step = 0; step < 6; ++step) {
      int l = next(kSize), t = next(kSize), r = l + next(kSize - l + 1), b = t + next(kSize - t + 1);
      int mode = 1 + next(4);  // and, or, xor, diff
      Rgn piece(CreateRectRgn(l, t, r, b));
      CombineRgn(acc, acc, piece, mode);
      for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
          bool in = x >= l && x < r && y >= t && y < b;
          char& m = model[size_t(y * kSize + x)];
          bool was = m != 0;
          m = mode == RGN_AND ? (was && in) : mode == RGN_OR ? (was || in) : mode == RGN_XOR ? (was != in) : (was && !in);
        }
    }
    int mismatches = 0;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) mismatches += PtInRegion(acc, x, y) != (model[size_t(y * kSize + x)] != 0);
    EXPECT_EQ(mismatches, 0);
    // The same set rebuilt row by row from the model compares equal.
    Rgn rebuilt(CreateRectRgn(0, 0, 0, 0));
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x)
        if (model[size_t(y * kSize + x)]) {
          Rgn px(CreateRectRgn(x, y, x + 1, y + 1));
          CombineRgn(rebuilt, rebuilt, px, RGN_OR);
        }
    EXPECT_TRUE(EqualRgn(acc, rebuilt));
  }
}

TEST(Regions, EqualSetsAreEqualWhateverTheirHistory) {
  Rgn left(CreateRectRgn(0, 0, 3, 4)), right(CreateRectRgn(3, 0, 6, 4)), whole(CreateRectRgn(0, 0, 6, 4));
  Rgn joined(CreateRectRgn(0, 0, 0, 0));
  EXPECT_EQ(CombineRgn(joined, left, right, RGN_OR), SIMPLEREGION);
  EXPECT_TRUE(EqualRgn(joined, whole));
  TRect box;
  EXPECT_EQ(OffsetRgn(joined, 10, -2), SIMPLEREGION);
  EXPECT_EQ(GetRgnBox(joined, box), SIMPLEREGION);
  EXPECT_EQ(box, TRect(10, -2, 16, 2));
  EXPECT_TRUE(RectInRegion(joined, TRect(15, 1, 20, 5)));
  EXPECT_FALSE(RectInRegion(joined, TRect(16, 0, 20, 5)));
}

TEST(Regions, PolygonRegionsFollowTheirFillMode) {
  const TPoint star[] = {{10, 0}, {16, 20}, {0, 7}, {20, 7}, {4, 20}};
  Rgn alt(CreatePolygonRgn(star, 5, ALTERNATE)), wind(CreatePolygonRgn(star, 5, WINDING));
  EXPECT_FALSE(PtInRegion(alt, 10, 11));
  EXPECT_TRUE(PtInRegion(wind, 10, 11));
  EXPECT_TRUE(PtInRegion(alt, 10, 4));
  // A right triangle: its upright left and flat top edges are inside, the far
  // vertices outside.
  const TPoint tri[] = {{0, 0}, {8, 0}, {0, 8}};
  Rgn t(CreatePolygonRgn(tri, 3, ALTERNATE));
  EXPECT_TRUE(PtInRegion(t, 0, 0));
  EXPECT_TRUE(PtInRegion(t, 0, 5));
  EXPECT_TRUE(PtInRegion(t, 5, 0));
  EXPECT_FALSE(PtInRegion(t, 8, 0));
  EXPECT_FALSE(PtInRegion(t, 0, 8));
  EXPECT_FALSE(PtInRegion(t, 6, 6));
  EXPECT_EQ(CreatePolygonRgn(tri, 3, 7), nullptr);
  Rgn line(CreatePolygonRgn(tri, 2, ALTERNATE));
  TRect box;
  EXPECT_EQ(GetRgnBox(line, box), NULLREGION);
}

TEST(Regions, EllipsesAndRoundRectangles) {
  Rgn e(CreateEllipticRgn(0, 0, 10, 8));
  TRect box;
  GetRgnBox(e, box);
  EXPECT_EQ(box, TRect(0, 0, 10, 8));
  EXPECT_TRUE(PtInRegion(e, 5, 4));
  EXPECT_FALSE(PtInRegion(e, 0, 0));
  EXPECT_FALSE(PtInRegion(e, 9, 7));
  Rgn r(CreateRoundRectRgn(0, 0, 10, 8, 4, 4));
  EXPECT_FALSE(PtInRegion(r, 0, 0));
  EXPECT_TRUE(PtInRegion(r, 2, 0)) << "the straight part of the top edge";
  EXPECT_TRUE(PtInRegion(r, 0, 4));
  Rgn square(CreateRoundRectRgn(0, 0, 4, 4, 0, 0));
  EXPECT_EQ(GetRgnBox(square, box), SIMPLEREGION);
}

TEST(Regions, FramesAgreeWithAPixelModel) {
  // A pixel is in the frame when it is in the region and some pixel up to
  // width across or height down from it is not.
  Rgn top(CreateRectRgn(0, 0, 14, 5)), foot(CreateRectRgn(0, 5, 6, 12)), ring(CreateEllipticRgn(3, 2, 13, 12));
  Rgn shape(CreateRectRgn(0, 0, 0, 0));
  CombineRgn(shape, top, foot, RGN_OR);
  CombineRgn(shape, shape, ring, RGN_XOR);
  HBRUSH black = CreateSolidBrush(0);
  for (int fw : {1, 2, 3, 6})
    for (int fh : {1, 2, 3, 5}) {
      SCOPED_TRACE(testing::Message() << fw << " x " << fh);
      auto b = gfxtest::blank(14, 12);
      EXPECT_TRUE(FrameRgn(b->Canvas(), shape, black, fw, fh));
      for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 14; ++x) {
          bool inner = PtInRegion(shape, x, y);
          for (int j = -fh; j <= fh; ++j)
            for (int i = -fw; i <= fw; ++i) inner = inner && PtInRegion(shape, x + i, y + j);
          const bool frame = PtInRegion(shape, x, y) && !inner;
          EXPECT_EQ(b->GetPixelColor(x, y) == 0, frame) << x << "," << y;
        }
    }
  DeleteObject(black);
}

TEST(Regions, ExtremeCoordinatesSaturate) {
  constexpr int kMax = 2147483647, kMin = -kMax - 1;
  Rgn all(CreateRectRgn(kMin, kMin, kMax, kMax));
  EXPECT_TRUE(PtInRegion(all, 0, 0));
  TRect box;
  EXPECT_EQ(GetRgnBox(all, box), SIMPLEREGION);
  // Far beyond the target the frame of a huge region touches nothing; one
  // thicker than the region fills it all.
  HBRUSH black = CreateSolidBrush(0);
  auto b = gfxtest::blank(6, 4);
  EXPECT_TRUE(FrameRgn(b->Canvas(), all, black, 1, 1));
  EXPECT_EQ(gfxtest::countInk(*b, 0, TRect(0, 0, 6, 4)), 0);
  EXPECT_TRUE(FrameRgn(b->Canvas(), all, black, kMax, kMax));
  EXPECT_EQ(gfxtest::countInk(*b, 0, TRect(0, 0, 6, 4)), 24);
  DeleteObject(black);
  // Offsets that would overflow leave the region out of reach of any target.
  Rgn small(CreateRectRgn(0, 0, 4, 4));
  OffsetRgn(small, kMax, kMax);
  EXPECT_FALSE(PtInRegion(small, 0, 0));
  OffsetRgn(all, kMin, 0);
  OffsetRgn(all, kMax, 0);
  EXPECT_FALSE(RectInRegion(all, TRect(0, 0, 10, 10)));
}

TEST(Regions, PaintingAndClipping) {
  auto b = gfxtest::blank(6, 4);
  HDC dc = b->Canvas()->Handle();
  HBRUSH black = CreateSolidBrush(0);
  Rgn r(CreateRectRgn(1, 1, 5, 4));
  EXPECT_TRUE(FrameRgn(dc, r, black, 1, 1));
  EXPECT_EQ(gfxtest::picture(*b, 0), (std::vector<std::string>{"......", ".####.", ".#..#.", ".####."}));
  EXPECT_TRUE(InvertRgn(dc, r));
  EXPECT_EQ(gfxtest::picture(*b, 0)[2], "..##..");

  // A frame two pixels across and one down, around an L-shaped region.
  auto l = gfxtest::blank(9, 7);
  Rgn top(CreateRectRgn(0, 0, 9, 4)), foot(CreateRectRgn(0, 4, 5, 7)), shape(CreateRectRgn(0, 0, 0, 0));
  CombineRgn(shape, top, foot, RGN_OR);
  EXPECT_TRUE(FrameRgn(l->Canvas(), shape, black, 2, 1));
  EXPECT_EQ(gfxtest::picture(*l, 0), (std::vector<std::string>{"#########", "##.....##", "##.....##",
                                                               "##.######", "##.##....", "##.##....",
                                                               "#####...."}));
  EXPECT_FALSE(FrameRgn(l->Canvas(), shape, black, 0, 1));

  // The clip region is copied: changing or freeing the handle later changes nothing.
  auto c = gfxtest::blank(6, 4);
  HDC cdc = c->Canvas()->Handle();
  {
    Rgn clip(CreateRectRgn(2, 0, 4, 4));
    EXPECT_EQ(SelectClipRgn(cdc, clip), SIMPLEREGION);
    OffsetRgn(clip, 10, 0);
  }
  Rgn all(CreateRectRgn(0, 0, 6, 4));
  FillRgn(cdc, all, black);
  EXPECT_EQ(gfxtest::picture(*c, 0)[0], "..##..");
  Rgn got(CreateRectRgn(0, 0, 0, 0));
  EXPECT_EQ(GetClipRgn(cdc, got), 1);
  TRect box;
  GetRgnBox(got, box);
  EXPECT_EQ(box, TRect(2, 0, 4, 4));
  EXPECT_EQ(SelectClipRgn(cdc, nullptr), SIMPLEREGION);
  EXPECT_EQ(GetClipRgn(cdc, got), 0);
  EXPECT_EQ(GetClipBox(cdc, box), SIMPLEREGION);
  EXPECT_EQ(box, TRect(0, 0, 6, 4));
  DeleteObject(black);
}

}  // namespace
