// The view's cursor pictures: the numbers and resource names, pictures that
// show on any background, the signs, arrows and turns each name stands for
// with their hot spots, and the pictures reaching the window.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include "imaging/view/varadivview.h"
#include "imaging/view/varadivview/internal.h"
#include "platform/cursors.h"
#include "platform/forms.h"
#include "platform/windows.h"

namespace {
using ie::view::CursorPicture;
using ie::view::viewCursorPictures;
constexpr int kSize = CursorPicture::kSize;

const CursorPicture& pictureOf(int number) { return viewCursorPictures().at(size_t(number - 1778)); }
char cell(const CursorPicture& p, int x, int y) { return p.cells[size_t(y * kSize + x)]; }

TEST(ViewCursors, NumbersAndResourceNames) {
  const char* kNames[] = {"ZOOMMENO", "ZOOMPIU", "CROCE",   "GOMMA",   "MANO",  "PENNA", "CROCE1", "CROCE3",
                          "MOVE2",    "MOVEY",   "MOVE1",   "MOVEX",   "MOVE",  "CROCE3+", "CROCE3-", "CROCE2",
                          "CROCE2+",  "CROCE2-", "CROCE2-", "1795",    "1796",  "1797",  "1798",   "1799",
                          "1800",     "1801",    "1802",    "1803",    "1803",  "1805",  "1806",   "1807",
                          "1808",     "ROT1",    "ROT2",    "ROT3",    "ROT4"};
  const auto& pictures = viewCursorPictures();
  ASSERT_EQ(pictures.size(), std::size(kNames));
  for (size_t i = 0; i < pictures.size(); ++i) {
    SCOPED_TRACE(kNames[i]);
    EXPECT_EQ(pictures[i].number, int(1778 + i));
    EXPECT_STREQ(pictures[i].resource, kNames[i]);
    // Names that say nothing of a picture show the pointer arrow.
    EXPECT_EQ(pictures[i].drawn, !std::isdigit(static_cast<unsigned char>(kNames[i][0])));
  }
}

TEST(ViewCursors, EveryPictureHasAWhiteEdgeAndItsHotSpotInside) {
  for (const CursorPicture& p : viewCursorPictures()) {
    if (!p.drawn) continue;
    SCOPED_TRACE(p.resource);
    EXPECT_GE(p.hotX, 0);
    EXPECT_LT(p.hotX, kSize);
    EXPECT_GE(p.hotY, 0);
    EXPECT_LT(p.hotY, kSize);
    int black = 0;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        if (cell(p, x, y) != 'B') continue;
        ++black;
        // Black never meets the screen directly: it shows on dark pictures too.
        for (int v = -1; v <= 1; ++v)
          for (int u = -1; u <= 1; ++u) {
            const int nx = x + u, ny = y + v;
            if (nx >= 0 && ny >= 0 && nx < kSize && ny < kSize) {
              ASSERT_NE(cell(p, nx, ny), ' ') << x << "," << y;
            }
          }
      }
    EXPECT_GT(black, 10);
  }
}

TEST(ViewCursors, HotSpotsSitOnTheLinesThatAim) {
  const struct {
    int number;
    char at;
  } kCases[] = {
      {1778, 'B'},  // the minus through the lens centre
      {1779, 'B'},  // the plus
      {1780, 'B'},  // the crossing of the arms
      {1783, 'B'},  // the pen's tip
      {1784, ' '},  // the open centre of the cross
      {1785, 'B'},  // the dot in the open centre
      {1790, 'B'},  {1793, 'B'}, {1811, 'B'}, {1812, 'B'}, {1813, 'B'}, {1814, 'B'},
  };
  for (const auto& c : kCases) {
    const CursorPicture& p = pictureOf(c.number);
    SCOPED_TRACE(p.resource);
    EXPECT_EQ(cell(p, p.hotX, p.hotY), c.at);
  }
  EXPECT_EQ(pictureOf(1783).hotX, 3) << "the pen writes at its lower-left tip";
  EXPECT_GT(pictureOf(1783).hotY, 24);
}

// A plus differs from its minus by the upright bar of the sign alone, and a
// cross with a sign is the plain cross with the sign added.
TEST(ViewCursors, PlusAndMinusDifferByTheUprightBar) {
  const struct {
    int more, less, signX, signY;
    bool upright;
  } kCases[] = {
      {1779, 1778, 12, 12, true},  // ZOOMPIU, ZOOMMENO
      {1791, 1792, 24, 24, true},  // CROCE3+, CROCE3-
      {1794, 1795, 24, 24, true},  // CROCE2+, CROCE2-
      {1792, 1785, 24, 24, false}, // CROCE3-, CROCE3
      {1795, 1793, 24, 24, false}, // CROCE2-, CROCE2
  };
  for (const auto& c : kCases) {
    const CursorPicture &more = pictureOf(c.more), &less = pictureOf(c.less);
    SCOPED_TRACE(std::string(more.resource) + " against " + less.resource);
    EXPECT_EQ(more.hotX, less.hotX);
    EXPECT_EQ(more.hotY, less.hotY);
    int added = 0;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        const bool inMore = cell(more, x, y) == 'B', inLess = cell(less, x, y) == 'B';
        ASSERT_FALSE(inLess && !inMore) << x << "," << y;
        if (inMore && !inLess) {
          ++added;
          if (c.upright) {
            EXPECT_EQ(x, c.signX);
            EXPECT_LE(std::abs(y - c.signY), 3);
          } else {
            EXPECT_EQ(y, c.signY);
            EXPECT_LE(std::abs(x - c.signX), 3);
          }
        }
      }
    EXPECT_GE(added, 6);
  }
  EXPECT_EQ(std::memcmp(pictureOf(1795).cells.data(), pictureOf(1796).cells.data(), pictureOf(1795).cells.size()), 0)
      << "two numbers for one picture";
}

// The arrows and the four turns are mirror images of each other about their
// hot spots; the turns sit in the four corners of the picture.
TEST(ViewCursors, ArrowsAndTurnsMirrorEachOther) {
  const struct {
    int number;
    bool flipX, flipY;
    int image;
  } kCases[] = {
      {1814, true, false, 1812},  {1814, false, true, 1811}, {1814, true, true, 1813},  // ROT4 -> ROT2, ROT1, ROT3
      {1788, true, false, 1786},                                                          // MOVE1 -> MOVE2
      {1789, true, false, 1789},  {1789, false, true, 1789},                              // MOVEX
      {1787, true, false, 1787},  {1787, false, true, 1787},                              // MOVEY
      {1790, true, false, 1790},  {1790, false, true, 1790},                              // MOVE
  };
  auto at = [](const CursorPicture& p, int x, int y) {
    return x >= 0 && y >= 0 && x < kSize && y < kSize ? cell(p, x, y) : ' ';
  };
  for (const auto& c : kCases) {
    const CursorPicture &from = pictureOf(c.number), &to = pictureOf(c.image);
    SCOPED_TRACE(std::string(from.resource) + " to " + to.resource);
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        const int fx = c.flipX ? from.hotX + to.hotX - x : x, fy = c.flipY ? from.hotY + to.hotY - y : y;
        ASSERT_EQ(at(from, fx, fy), cell(to, x, y)) << x << "," << y;
      }
  }
  const CursorPicture& rot4 = pictureOf(1814);
  for (int number : {1811, 1812, 1813}) {
    const CursorPicture& p = pictureOf(number);
    SCOPED_TRACE(p.resource);
    EXPECT_EQ(p.hotX, number == 1811 ? rot4.hotX : kSize - 1 - rot4.hotX);
    EXPECT_EQ(p.hotY, number == 1812 ? rot4.hotY : kSize - 1 - rot4.hotY);
  }
  // Up and down is across turned upright; the four-way arrow holds both.
  const CursorPicture &across = pictureOf(1789), &upright = pictureOf(1787), &all = pictureOf(1790);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      ASSERT_EQ(cell(across, x, y), cell(upright, y, x)) << x << "," << y;
      if (cell(across, x, y) == 'B' || cell(upright, x, y) == 'B') {
        ASSERT_EQ(cell(all, x, y), 'B') << x << "," << y;
      }
    }
  // A turn above and left of the centre bulges towards the upper left.
  int upperLeft = 0, lowerRight = 0;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x)
      if (cell(rot4, x, y) == 'B') (x + y < kSize ? upperLeft : lowerRight)++;
  EXPECT_GT(upperLeft, lowerRight);
}

TEST(ViewCursors, RegisteredForTheScreenAndShownOnTheView) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 300, 300);
  auto* view = new TVaradIvView(&form);
  view->SetParent(&form);
  view->SetBounds(0, 0, 200, 200);
  for (const CursorPicture& p : viewCursorPictures()) {
    SCOPED_TRACE(p.resource);
    HCURSOR image = ScreenCursorImage(p.number);
    EXPECT_EQ(image != nullptr, p.drawn);
    int x = -1, y = -1;
    if (image) {
      ASSERT_TRUE(GetCursorHotSpot(image, x, y));
      EXPECT_EQ(x, p.hotX);
      EXPECT_EQ(y, p.hotY);
    } else {
      EXPECT_EQ(Screen->Cursors(p.number), crArrow);
    }
  }
  view->SetCursor(1785);
  form.Show();
  vep::testing::mouseMove(view, 50, 50);
  int x = -1, y = -1;
  ASSERT_TRUE(vep::testing::shownDrawnCursor(view, x, y)) << "the default cursor 1785";
  EXPECT_EQ(x, pictureOf(1785).hotX);
  view->SetTempCursor(1783);
  vep::testing::mouseMove(view, 51, 50);
  ASSERT_TRUE(vep::testing::shownDrawnCursor(view, x, y));
  EXPECT_EQ(x, pictureOf(1783).hotX);
  EXPECT_EQ(y, pictureOf(1783).hotY);
  vep::testing::mouseLeaveAll();
}

}  // namespace
