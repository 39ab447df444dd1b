// Selection by colour: flood fill, global match and the outline polygon.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "imaging/proc/varadivproc.h"
#include "imaging/proc/varadivproc/internal.h"

namespace {

// A grey image from rows of characters: '#' is 200, '+' 190, anything else 0.
std::unique_ptr<TIEBitmap> picture(const std::vector<std::string>& rows) {
  // The first row sets the width, so the list must not be empty and every row needs at least that
  // many characters.
  auto p = std::make_unique<TIEBitmap>(int(rows[0].size()), int(rows.size()), ie8g);
  TIEBitmap& b = *p;
  for (int y = 0; y < b.GetHeight(); ++y)
    for (int x = 0; x < b.GetWidth(); ++x) {
      char c = rows[size_t(y)][size_t(x)];
      // The two greys differ by 10, so a tolerance of 10 joins '+' to '#' and a tolerance of 0
      // keeps them apart.
      b.SetPixel8(x, y, c == '#' ? 200 : c == '+' ? 190 : 0);
    }
  return p;
}

std::vector<std::string> maskRows(TIEMask& m) {
  std::vector<std::string> out;
  for (int y = 0; y < m.Height; ++y) {
    std::string r;
    // Any value other than 0 counts as selected, so 1-bit and 8-bit masks can be compared in the
    // same form.
    for (int x = 0; x < m.Width; ++x) r += m.GetPixel(x, y) ? 'x' : '.';
    out.push_back(r);
  }
  return out;
}

std::vector<TPoint> outline(TIEBitmap& b, int x, int y, int tolerance = 0, bool dilate = false) {
  // Starting at -1 shows whether the call sets the count: a null result passes the check below
  // only with a count of exactly 0.
  int count = -1;
  auto points = IEMagicWandOutline(&b, x, y, count, tolerance, dilate);
  EXPECT_EQ(points == nullptr, count == 0);
  return std::vector<TPoint>(points.get(), points.get() + count);
}

TEST(ProcMagicWand, OutlinesFollowPixelBorders) {
  TIEBitmap dot(12, 12, ie24RGB);
  dot.Fill(0);
  dot.SetPixelRGB(5, 7, IEMakeRGB(10, 20, 30));
  // Points are pixel corners, in pairs that give the start and end of each side, clockwise from
  // the top left. One pixel has four sides and so eight points, and its far corner is (6, 8).
  EXPECT_EQ(outline(dot, 5, 7), (std::vector<TPoint>{{5, 7}, {6, 7}, {6, 7}, {6, 8}, {6, 8}, {5, 8}, {5, 8}, {5, 7}}));

  TIEBitmap block(8, 8, ie24RGB);
  block.Fill(0);
  block.FillRect(3, 2, 4, 3, 0xFFFFFF);
  // A straight side is one segment however many pixels it spans. Columns 3 to 4 end at x = 5, and
  // the start does not depend on which pixel was clicked.
  EXPECT_EQ(outline(block, 4, 3), (std::vector<TPoint>{{3, 2}, {5, 2}, {5, 2}, {5, 4}, {5, 4}, {3, 4}, {3, 4}, {3, 2}}));

  // A hole is not traced: the ring gives the outline of the filled square.
  auto ring = picture({"......", ".###..", ".#.#..", ".###..", "......"});
  EXPECT_EQ(outline(*ring, 1, 1), (std::vector<TPoint>{{1, 1}, {4, 1}, {4, 1}, {4, 4}, {4, 4}, {1, 4}, {1, 4}, {1, 1}}));

  // A notch: the outline turns inward at the inner corner (2, 2).
  auto ell = picture({"##..", "####", "####"});
  // Each side repeats the end of the one before it; dropping these repeats leaves one point per
  // corner, plus the closing one.
  std::vector<TPoint> corners;
  for (const TPoint& p : outline(*ell, 0, 0))
    if (corners.empty() || !(corners.back() == p)) corners.push_back(p);
  EXPECT_EQ(corners, (std::vector<TPoint>{{0, 0}, {2, 0}, {2, 1}, {4, 1}, {4, 3}, {0, 3}, {0, 0}}));

  // Dilating grows the region, but only within its own bounding box.
  TIEBitmap grown(12, 12, ie24RGB);
  grown.Fill(0);
  grown.FillRect(4, 4, 5, 4, 0xFFFFFF);
  EXPECT_EQ(outline(grown, 4, 4, 0, true), outline(grown, 4, 4, 0, false));
}

TEST(ProcMagicWand, FillAndGlobalMasks) {
  auto img = picture({"##..#", "#+...", ".....", "..#.."});
  TIEMask fill, fillLoose, global, dilated;
  for (TIEMask* m : {&fill, &fillLoose, &global, &dilated}) m->AllocateBits(5, 4, 8);
  IEMagicWandFill(img.get(), 0, 0, 255, &fill, 0, false);
  // The '+' at (1, 1) is 10 away from the clicked 200, so this fill takes it and the one above
  // does not.
  IEMagicWandFill(img.get(), 0, 0, 255, &fillLoose, 10, false);
  // The global match ignores connection: the separate '#' pixels at (4, 0) and (2, 3) are marked
  // as well.
  IEMagicWandGlobal(img.get(), 0, 0, 255, &global, 0);
  // The region is the single pixel (4, 0). Dilating adds its neighbours on all sides, diagonals
  // included, cut off at the image border, which leaves a 2 x 2 block.
  IEMagicWandFill(img.get(), 4, 0, 255, &dilated, 0, true);
  EXPECT_EQ(maskRows(fill), (std::vector<std::string>{"xx...", "x....", ".....", "....."}));
  EXPECT_EQ(maskRows(fillLoose), (std::vector<std::string>{"xx...", "xx...", ".....", "....."}));
  EXPECT_EQ(maskRows(global), (std::vector<std::string>{"xx..x", "x....", ".....", "..x.."}));
  EXPECT_EQ(maskRows(dilated), (std::vector<std::string>{"...xx", "...xx", ".....", "....."}));

  // Tolerance 255 takes the whole connected image.
  TIEMask all;
  all.AllocateBits(5, 4, 1);
  IEMagicWandFill(img.get(), 2, 2, 1, &all, 255, false);
  EXPECT_EQ(maskRows(all), (std::vector<std::string>(4, "xxxxx")));
}

// On scattered pictures of many short runs, where the segment stack outgrows
// the room it starts with (twice the width), the fill marks exactly the
// 4-connected region of the click.
TEST(ProcMagicWand, FillOfManyRunsIsTheConnectedRegion) {
  uint32_t seed = 12345;
  // The unsigned product wraps at 32 bits, so each run draws the same pictures. The pixels use the
  // upper half of the number because the low bits of such a generator repeat quickly.
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    const int w = 9 + round * 17, h = 60;
    TIEBitmap img(w, h, ie8g);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) img.SetPixel8(x, y, (next() >> 16) % 100 < 58 ? 200 : 0);
    // The clicked pixel must belong to the region, whatever the generator gave it.
    img.SetPixel8(0, 0, 200);
    std::vector<uint8_t> want(size_t(w) * size_t(h));
    std::vector<std::pair<int, int>> todo{{0, 0}};
    want[0] = 1;
    while (!todo.empty()) {
      // The pair is copied, since pop_back ends the element it came from.
      auto [x, y] = todo.back();
      todo.pop_back();
      for (auto [dx, dy] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
        int nx = x + dx, ny = y + dy;
        if (nx < 0 || ny < 0 || nx >= w || ny >= h || img.GetPixel8(nx, ny) != 200) continue;
        if (want[size_t(ny) * size_t(w) + size_t(nx)]) continue;
        // Marking a pixel when it is pushed, not when it is popped, keeps it from entering the
        // list twice.
        want[size_t(ny) * size_t(w) + size_t(nx)] = 1;
        todo.push_back({nx, ny});
      }
    }
    TIEMask mask;
    mask.AllocateBits(w, h, 8);
    IEMagicWandFill(&img, 0, 0, 255, &mask, 0, false);
    // Differences are counted so that a broken fill reports one number, not a failure for each
    // pixel.
    int wrong = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) wrong += (mask.GetPixel(x, y) != 0) != (want[size_t(y) * size_t(w) + size_t(x)] != 0);
    EXPECT_EQ(wrong, 0);
  }
}

TEST(ProcMagicWand, ClicksOutsideAndExhaustedMemory) {
  auto img = picture({"##", "##"});
  TIEMask m;
  m.AllocateBits(2, 2, 8);
  // Each click lies one step outside a different side. Tolerance 255 would accept any pixel, so
  // only the check of the position can keep the shared mask empty.
  for (auto [x, y] : {std::pair{-1, 0}, std::pair{0, -1}, std::pair{2, 0}, std::pair{0, 2}}) {
    IEMagicWandFill(img.get(), x, y, 255, &m, 255, true);
    IEMagicWandGlobal(img.get(), x, y, 255, &m, 255);
    EXPECT_TRUE(outline(*img, x, y, 255).empty());
  }
  EXPECT_TRUE(m.IsEmpty());
  TIEBitmap empty;
  EXPECT_TRUE(outline(empty, 0, 0).empty());

  // The outline grid of a 2 x 2 region takes 12 x 12 cells.
  ie::detail::magicWandGridLimit = 143;
  // One cell too few gives an empty outline rather than an exception, while a limit of exactly 144
  // is enough.
  EXPECT_TRUE(outline(*img, 0, 0).empty());
  ie::detail::magicWandGridLimit = 144;
  EXPECT_EQ(outline(*img, 0, 0).size(), 8u);
  // The limit outlives this test; left at 144, it would still refuse larger grids in later ones.
  ie::detail::magicWandGridLimit = -1;
}

}  // namespace
