#include <gtest/gtest.h>

#include <string>

#include "controls/rztabs/internal.h"
#include "tests/controls/rztabs/tab_fixture.h"

namespace {

using rztest::TabControlTest;

std::string str(const TRect& r) {
  return "(" + std::to_string(r.Left) + "," + std::to_string(r.Top) + "," + std::to_string(r.Right) + "," +
         std::to_string(r.Bottom) + ")";
}

using TabLayout = TabControlTest;

// Three tabs of 60 x 20 on a 300 x 300 control, nothing selected. Consecutive tabs overlap by
// Slant(20) - 1 pixels: 9 for the single and back slants, 19 for the double slant; the corner
// styles leave a pixel between them (square: none) and stand 3 pixels off the outer edge, 2 in
// from the row's start.
TEST_F(TabLayout, TabRectanglesAndDisplayAreaForEveryStyleAndOrientation) {
  const struct {
    TRzTabStyle style;
    TRzTabOrientation orientation;
    TRzTabSequence sequence;
    TRect tab1, display;
  } kCases[] = {
      {tsSingleSlant, toTop, tsStandard, {51, 0, 111, 20}, {1, 21, 297, 297}},
      {tsDoubleSlant, toTop, tsStandard, {41, 0, 101, 20}, {1, 21, 297, 297}},
      {tsCutCorner, toTop, tsStandard, {62, 0, 122, 20}, {1, 21, 297, 297}},
      {tsRoundCorners, toTop, tsStandard, {64, 3, 124, 23}, {1, 24, 297, 297}},
      {tsBackSlant, toTop, tsStandard, {51, 0, 111, 20}, {1, 21, 297, 297}},
      {tsSquareCorners, toTop, tsStandard, {63, 3, 123, 23}, {1, 24, 297, 297}},
      {tsSingleSlant, toBottom, tsStandard, {51, 279, 111, 299}, {1, 1, 299, 279}},
      {tsSingleSlant, toLeft, tsStandard, {0, 188, 20, 248}, {21, 1, 299, 299}},
      {tsSingleSlant, toRight, tsStandard, {279, 51, 299, 111}, {1, 1, 279, 299}},
      {tsRoundCorners, toLeft, tsStandard, {3, 175, 23, 235}, {24, 1, 299, 299}},
      {tsSingleSlant, toTop, tsReverse, {188, 0, 248, 20}, {1, 21, 299, 299}},
      {tsDoubleSlant, toRight, tsReverse, {279, 198, 299, 258}, {1, 1, 279, 299}},
      {tsCutCorner, toBottom, tsReverse, {177, 279, 237, 299}, {1, 1, 299, 279}},
      {tsSquareCorners, toLeft, tsReverse, {3, 63, 23, 123}, {24, 1, 299, 299}},
  };
  fixedTabs(3);
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << "style " << c.style << " orientation " << c.orientation << " sequence "
                                      << c.sequence);
    const bool side = c.orientation == toLeft || c.orientation == toRight;
    tabs->SetTabOrientation(c.orientation);
    tabs->SetTabWidth(side ? 20 : 60);
    tabs->SetTabHeight(side ? 60 : 20);
    tabs->SetTabStyle(c.style);
    tabs->SetTabSequence(c.sequence);
    paint();
    EXPECT_EQ(tabs->FixedDimension(), 20);
    EXPECT_FALSE(tabs->RowScrolls());
    EXPECT_EQ(str(tabs->TabRect(1)), str(c.tab1));
    EXPECT_EQ(str(tabs->DisplayRect()), str(c.display));
  }
}

TEST_F(TabLayout, SelectedCornerTabGrowsAtItsEndsAndOuterSide) {
  fixedTabs(3);
  tabs->SetTabStyle(tsRoundCorners);
  tabs->SetTabIndex(1);
  paint();
  EXPECT_EQ(str(tabs->TabRect(1)), str(TRect(62, 1, 126, 23)));
  EXPECT_EQ(str(tabs->TabRect(0)), str(TRect(2, 3, 62, 23)));
}

TEST_F(TabLayout, RowsOfSeveralRotateTheSelectedRowToTheFront) {
  // 3 tabs fit in a row of 200 pixels; rows overlap by RowOverlap and back rows are indented.
  tabs->SetWidth(200);
  tabs->SetMultiLine(true);
  fixedTabs(5);
  paint();
  EXPECT_EQ(tabs->RowCount(), 2);
  EXPECT_EQ(str(tabs->TabRect(0)), str(TRect(0, 15, 60, 35)));
  EXPECT_EQ(str(tabs->TabRect(4)), str(TRect(56, 0, 116, 20)));

  tabs->SetTabIndex(4);
  EXPECT_EQ(tabs->Tabs()->Items(4)->Row, 0);
  EXPECT_EQ(str(tabs->TabRect(4)), str(TRect(51, 15, 111, 35)));
  EXPECT_EQ(str(tabs->TabRect(0)), str(TRect(5, 0, 65, 20)));

  // A new layout keeps the selected row in front, next to the card.
  tabs->RequestLayout();
  paint();
  EXPECT_EQ(tabs->Tabs()->Items(4)->Row, 0);
  EXPECT_EQ(tabs->Tabs()->Items(0)->Row, 1);
}

TEST_F(TabLayout, RowRotationCountsOnlyTheRowsOfVisibleTabs) {
  tabs->SetWidth(200);
  tabs->SetMultiLine(true);
  fixedTabs(7);
  paint();
  ASSERT_EQ(tabs->RowCount(), 3);
  ASSERT_EQ(tabs->Tabs()->Items(6)->Row, 2);
  // Hidden before the next layout: it still holds row 2, which no visible tab has.
  tabs->Tabs()->Items(6)->Visible = false;
  tabs->SetTabIndex(3);
  EXPECT_EQ(tabs->Tabs()->Items(3)->Row, 0);
  EXPECT_EQ(tabs->Tabs()->Items(0)->Row, 1);
  // Each tab takes the y range of the row it now carries: row 0 at 30, row 1 at 15.
  EXPECT_EQ(tabs->TabRect(3).Top, 30);
  EXPECT_EQ(tabs->TabRect(0).Top, 15);
}

TEST_F(TabLayout, AlignedTabsShareTheSlackOfTheirRow) {
  // Tabs sized by a 40 x 16 image: 2 + 40 wide content, 80 pixels outside with a 20-pixel row.
  TImageList images(nullptr);
  images.SetSize(40, 16);
  tabs->SetImages(&images);
  tabs->SetTabHeight(20);
  tabs->SetWidth(237);  // the first row of 3 tabs (222 pixels) leaves 7 of 229
  tabs->SetMultiLine(true);
  tabs->SetAlignTabs(true);
  for (int i = 0; i < 4; ++i) addTab("")->ImageIndex = 0;
  paint();
  ASSERT_EQ(tabs->RowCount(), 2);
  EXPECT_EQ(str(tabs->TabRect(0)), str(TRect(0, 15, 83, 35)));
  EXPECT_EQ(str(tabs->TabRect(1)), str(TRect(74, 15, 156, 35)));
  EXPECT_EQ(str(tabs->TabRect(2)), str(TRect(147, 15, 229, 35)));
  EXPECT_EQ(tabs->TabRect(3).Width(), 229);  // alone in its row, it takes it all
  tabs->SetImages(nullptr);
}

TEST_F(TabLayout, ALongTabIsCutToTheRowAndSitsAloneInIt) {
  tabs->SetMultiLine(true);
  tabs->SetTabHeight(20);
  addTab(std::string(200, 'W'));
  addTab("A");
  paint();
  EXPECT_EQ(tabs->RowCount(), 2);
  EXPECT_EQ(tabs->TabRect(0).Width(), 292);  // 297 - one row indent
  EXPECT_EQ(tabs->Tabs()->Items(1)->Row, 1);
}

TEST_F(TabLayout, HiddenCardLeavesNoDisplayArea) {
  fixedTabs(2);
  tabs->SetShowCard(false);
  paint();
  EXPECT_EQ(str(tabs->DisplayRect()), str(TRect(-2, -2, -1, -1)));
}

TEST_F(TabLayout, LeftTabsAreAsWideAsTheWidestCaptionAndRunUpwards) {
  form.HandleNeeded();
  tabs->SetTabOrientation(toLeft);
  addTab("A");
  addTab("A much longer caption");
  paint();
  const TRect a = tabs->TabRect(0), b = tabs->TabRect(1);
  EXPECT_EQ(a.Width(), b.Width());
  EXPECT_EQ(a.Width(), tabs->FixedDimension());
  EXPECT_EQ(a.Bottom, 299);
  EXPECT_LT(b.Bottom, a.Bottom);
}

TEST_F(TabLayout, AcceleratorMarkersAreNotMeasured) {
  const struct {
    const char* line;
    const char* measured;
  } kCases[] = {
      {"&File", "File"}, {"A&&B", "A&B"}, {"Save &", "Save &"}, {"&a&b", "a&b"}, {"plain", "plain"}, {"", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(rz::tabs::detail::withoutAccelerator(c.line), c.measured);
  }
  EXPECT_EQ(rz::tabs::detail::splitCaptionLines("one\r\ntwo\nthree").size(), 2u);
}

TEST_F(TabLayout, ASingleRowThatDoesNotFitScrollsTabByTab) {
  fixedTabs(10);
  paint();
  ASSERT_TRUE(tabs->RowScrolls());
  EXPECT_EQ(tabs->FirstVisibleTab(), 0);
  EXPECT_TRUE(tabs->TabCompletelyVisible(0));
  EXPECT_FALSE(tabs->TabCompletelyVisible(9));
  ASSERT_NE(tabs->Scroller(), nullptr);
  EXPECT_TRUE(tabs->Scroller()->Visible());

  int scrolled = 0;
  tabs->OnScrolledTabs = [&](TObject*) { ++scrolled; };
  tabs->ScrollTabs(true);
  EXPECT_EQ(tabs->FirstVisibleTab(), 1);
  EXPECT_EQ(tabs->TabRect(1).Left, 0);  // the first tab shown starts the row
  EXPECT_FALSE(tabs->TabCompletelyVisible(0));
  for (int i = 0; i < 20; ++i) tabs->ScrollTabs(true);
  EXPECT_TRUE(tabs->TabCompletelyVisible(9));
  const int last = tabs->FirstVisibleTab();
  tabs->ScrollTabs(true);  // nothing left to scroll in
  EXPECT_EQ(tabs->FirstVisibleTab(), last);
  tabs->ScrollTabs(false);
  EXPECT_EQ(tabs->FirstVisibleTab(), last - 1);
  EXPECT_EQ(scrolled, 23);

  // Selecting a tab out of view scrolls it in.
  tabs->SetTabIndex(0);
  EXPECT_EQ(tabs->FirstVisibleTab(), 0);
}

}  // namespace
