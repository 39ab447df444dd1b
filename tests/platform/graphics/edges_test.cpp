// Three-dimensional edges and frame controls in the classic colours.
#include <gtest/gtest.h>

#include "tests/platform/graphics/pixels.h"

namespace {

// Draws edges, scroll arrows and check boxes into small blank bitmaps and compares single pixels
// or ink counts with the system colours, so no reference pictures are needed. Expected colours are
// read through GetSysColor rather than written as numbers, and the drawing calls are judged by
// their return value and by the rectangle they hand back as well. The last test reads the
// ready-made check box bitmap through its handle instead of drawing.
TEST(Edges, RingsTakeTheClassicColours) {
  const struct {
    const char* name;
    UINT edge;
    int outerUL, outerLR, innerUL, innerLR;
  } kCases[] = {
      {"raised", EDGE_RAISED, COLOR_3DLIGHT, COLOR_3DDKSHADOW, COLOR_3DHIGHLIGHT, COLOR_3DSHADOW},
      {"sunken", EDGE_SUNKEN, COLOR_3DSHADOW, COLOR_3DHIGHLIGHT, COLOR_3DDKSHADOW, COLOR_3DLIGHT},
      {"etched", EDGE_ETCHED, COLOR_3DSHADOW, COLOR_3DHIGHLIGHT, COLOR_3DHIGHLIGHT, COLOR_3DSHADOW},
      {"bump", EDGE_BUMP, COLOR_3DLIGHT, COLOR_3DDKSHADOW, COLOR_3DDKSHADOW, COLOR_3DLIGHT},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto b = gfxtest::blank(8, 6, RGB(1, 2, 3));
    TRect r(0, 0, 8, 6);
    EXPECT_TRUE(DrawEdge(b->Canvas(), r, c.edge, BF_RECT | BF_MIDDLE | BF_ADJUST));
    // Two rings of one pixel each are taken off every side: 0 + 2 on the left and top, 8 - 2 = 6
    // and 6 - 2 = 4 on the right and bottom.
    EXPECT_EQ(r, TRect(2, 2, 6, 4));
    EXPECT_EQ(b->GetPixelColor(0, 3), GetSysColor(c.outerUL));
    EXPECT_EQ(b->GetPixelColor(7, 0), GetSysColor(c.outerLR)) << "the top-right corner is lower-right";
    EXPECT_EQ(b->GetPixelColor(0, 5), GetSysColor(c.outerLR)) << "the bottom-left corner is lower-right";
    EXPECT_EQ(b->GetPixelColor(1, 1), GetSysColor(c.innerUL));
    // The inner ring covers columns 1 to 6 and rows 1 to 4, so (6, 4) is its lower-right corner.
    EXPECT_EQ(b->GetPixelColor(6, 4), GetSysColor(c.innerLR));
    EXPECT_EQ(b->GetPixelColor(3, 2), GetSysColor(COLOR_3DFACE)) << "the middle";
  }
  // Only the sides asked for, and the rectangle moves on those sides only.
  auto b = gfxtest::blank(6, 6, RGB(1, 2, 3));
  TRect r(0, 0, 6, 6);
  // BDR_RAISEDOUTER is a single ring, so the top moves by 1, not by 2 as above. With no right side
  // asked for, the top line keeps its colour up to the last column.
  DrawEdge(b->Canvas(), r, BDR_RAISEDOUTER, BF_TOP | BF_ADJUST);
  EXPECT_EQ(r, TRect(0, 1, 6, 6));
  EXPECT_EQ(b->GetPixelColor(0, 1), RGB(1, 2, 3));
  EXPECT_EQ(b->GetPixelColor(5, 0), GetSysColor(COLOR_3DLIGHT));
}

TEST(Edges, ScrollArrowsPointTheirWay) {
  const COLORREF arrow = GetSysColor(COLOR_BTNTEXT);
  const struct {
    UINT state;
    // For the horizontal arrows pointsUp means that the apex lies at the low end, in the leftmost
    // inked column.
    bool pointsUp, vertical;
  } kCases[] = {
      {DFCS_SCROLLUP, true, true},
      {DFCS_SCROLLDOWN, false, true},
      {DFCS_SCROLLLEFT, true, false},
      {DFCS_SCROLLRIGHT, false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.state);
    auto b = gfxtest::blank(17, 17);
    TRect r(0, 0, 17, 17);
    EXPECT_TRUE(DrawFrameControl(b->Canvas(), r, DFC_SCROLL, c.state));
    TRect ink = gfxtest::inkBox(*b, arrow);
    // Without ink the strips below would measure nothing, so the case ends here.
    ASSERT_FALSE(ink.IsEmpty());
    // The apex row (or column) has one pixel, the base the most.
    int first = 0, last = 0;
    if (c.vertical) {
      first = gfxtest::countInk(*b, arrow, TRect(0, ink.Top, 17, ink.Top + 1));
      last = gfxtest::countInk(*b, arrow, TRect(0, ink.Bottom - 1, 17, ink.Bottom));
    } else {
      first = gfxtest::countInk(*b, arrow, TRect(ink.Left, 0, ink.Left + 1, 17));
      last = gfxtest::countInk(*b, arrow, TRect(ink.Right - 1, 0, ink.Right, 17));
    }
    EXPECT_EQ(c.pointsUp ? first : last, 1);
    EXPECT_GT(c.pointsUp ? last : first, 1);
    // Row 1 belongs to the inner ring, which is the highlight on a raised edge; row 0 would show
    // the outer COLOR_3DLIGHT.
    EXPECT_EQ(b->GetPixelColor(8, 1), GetSysColor(COLOR_3DHIGHLIGHT)) << "raised button face";
  }
  auto off = gfxtest::blank(17, 17);
  TRect r(0, 0, 17, 17);
  DrawFrameControl(off->Canvas(), r, DFC_SCROLL, DFCS_SCROLLDOWN | DFCS_INACTIVE);
  EXPECT_TRUE(gfxtest::inkBox(*off, arrow).IsEmpty()) << "a disabled arrow is greyed";
  EXPECT_FALSE(gfxtest::inkBox(*off, GetSysColor(COLOR_3DSHADOW)).IsEmpty());
  EXPECT_FALSE(DrawFrameControl(off->Canvas(), r, 77, 0));
}

TEST(Edges, CheckBoxesShowTheirState) {
  for (bool checked : {false, true}) {
    SCOPED_TRACE(checked);
    auto b = gfxtest::blank(13, 13, RGB(1, 2, 3));
    TRect r(0, 0, 13, 13);
    DrawFrameControl(b->Canvas(), r, DFC_BUTTON, DFCS_BUTTONCHECK | (checked ? DFCS_CHECKED : 0));
    EXPECT_EQ(b->GetPixelColor(0, 0), GetSysColor(COLOR_3DSHADOW));
    // The area leaves out a border of two pixels (13 - 2 = 11), so edge colours cannot count as a
    // mark. Comparing with checked tests both directions: a mark when set, none when clear.
    EXPECT_EQ(gfxtest::countInk(*b, GetSysColor(COLOR_WINDOWTEXT), TRect(2, 2, 11, 11)) > 0, checked);
  }
}

TEST(Edges, SystemCheckBoxBitmapHoldsFourByThreeCells) {
  HBITMAP h = LoadSystemBitmap(OBM_CHECKBOXES);
  TBitmap* b = BitmapOfHandle(h);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->Width() / 4, 13);
  EXPECT_EQ(b->Height() / 3, 13);
  const COLORREF mark = GetSysColor(COLOR_WINDOWTEXT);
  EXPECT_EQ(gfxtest::countInk(*b, mark, Bounds(2, 2, 9, 9)), 0) << "unchecked";
  // Cells are 13 pixels wide, so x = 13 + 2 is the same inner area one cell to the right.
  EXPECT_GT(gfxtest::countInk(*b, mark, Bounds(15, 2, 9, 9)), 0) << "checked";
  // The caller owns the loaded bitmap and has to delete it.
  EXPECT_TRUE(DeleteObject(h));
  EXPECT_EQ(LoadSystemBitmap(1), nullptr);
}

}  // namespace
