// Regions made from rectangle lists in one call.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/regions.h"

namespace {

// A region data block: the header and the rectangles behind it.
std::vector<uint8_t> block(const std::vector<TRect>& rects, DWORD type = RDH_RECTANGLES) {
  // The block is 4 bytes longer than its contents need, so tests that pass data.size() also show
  // that surplus bytes at the end are accepted.
  std::vector<uint8_t> data(sizeof(RGNDATAHEADER) + rects.size() * sizeof(TRect) + 4);
  RGNDATAHEADER h;
  h.iType = type;
  h.nCount = DWORD(rects.size());
  h.nRgnSize = DWORD(rects.size() * sizeof(TRect));
  std::memcpy(data.data(), &h, sizeof h);
  // An empty vector may return a null pointer, which memcpy must not be given even for zero bytes.
  if (!rects.empty()) std::memcpy(data.data() + sizeof h, rects.data(), rects.size() * sizeof(TRect));
  return data;
}

// The size is separate from the data so that a test can claim fewer bytes than the buffer really
// holds.
HRGN make(const std::vector<uint8_t>& data, DWORD size) {
  return ExtCreateRegion(nullptr, size, reinterpret_cast<const RGNDATA*>(data.data()));
}

TEST(RectRegion, TheUnionOfEveryRectangle) {
  // Overlapping, touching and reversed rectangles; the reversed one is empty.
  const std::vector<TRect> rects = {{0, 0, 4, 2}, {2, 1, 6, 3}, {6, 1, 8, 3}, {9, 5, 7, 0}, {0, 4, 1, 5}};
  const auto data = block(rects);
  HRGN r = make(data, DWORD(data.size()));
  ASSERT_NE(r, nullptr);
  HRGN expected = CreateRectRgn(0, 0, 0, 0);
  // Joins the first three rectangles only; the reversed one at index 3 is left out, and the last
  // is added as dot.
  for (int i = 0; i < 3; ++i) {
    HRGN part = CreateRectRgnIndirect(rects[size_t(i)]);
    CombineRgn(expected, expected, part, RGN_OR);
    DeleteObject(part);
  }
  HRGN dot = CreateRectRgn(0, 4, 1, 5);
  CombineRgn(expected, expected, dot, RGN_OR);
  EXPECT_TRUE(EqualRgn(r, expected));
  // With its corners swapped, {9, 5, 7, 0} would span columns 7 to 8 and rows 0 to 4 and contain
  // this point.
  EXPECT_FALSE(PtInRegion(r, 8, 4));  // inside the reversed rectangle's span
  for (HRGN h : {r, expected, dot}) DeleteObject(h);
}

TEST(RectRegion, ThousandsOfRectanglesInOneCall) {
  std::vector<TRect> rects;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 60; ++x)
      if ((x + y) % 2 == 0) rects.emplace_back(x, y, x + 1, y + 1);
  const auto data = block(rects);
  HRGN r = make(data, DWORD(data.size()));
  ASSERT_NE(r, nullptr);
  int inside = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 60; ++x) {
      ASSERT_EQ(PtInRegion(r, x, y), (x + y) % 2 == 0) << x << "," << y;
      inside += PtInRegion(r, x, y);
    }
  // Half of the 60 * 60 = 3600 cells.
  EXPECT_EQ(inside, 1800);
  DeleteObject(r);
}

TEST(RectRegion, RefusesMalformedBlocksAndTransforms) {
  const auto data = block({{0, 0, 5, 5}, {5, 5, 9, 9}});
  // The header announces two rectangles, but the size has room for one.
  EXPECT_EQ(make(data, DWORD(sizeof(RGNDATAHEADER) + sizeof(TRect))), nullptr);  // shorter than the count says
  // Eight bytes cannot even hold the header.
  EXPECT_EQ(make(data, 8), nullptr);
  const auto other = block({{0, 0, 5, 5}}, 2);
  EXPECT_EQ(make(other, DWORD(other.size())), nullptr);
  XFORM shift;
  // Even a plain shift is refused rather than ignored, which would put the region in the wrong
  // place.
  shift.eDx = 3;
  EXPECT_EQ(ExtCreateRegion(&shift, DWORD(data.size()), reinterpret_cast<const RGNDATA*>(data.data())), nullptr);
  EXPECT_EQ(ExtCreateRegion(nullptr, 100, nullptr), nullptr);
  // A count of zero is valid and gives an empty region, as opposed to the null handle of a refused
  // block.
  const auto none = block({});
  HRGN empty = make(none, DWORD(none.size()));
  ASSERT_NE(empty, nullptr);
  TRect box;
  EXPECT_EQ(GetRgnBox(empty, box), NULLREGION);
  DeleteObject(empty);
}

}  // namespace
