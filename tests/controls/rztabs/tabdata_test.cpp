/*
 * Tests the tab control's data classes directly, without a form or any painting. The region cache
 * tests store ten-pixel squares and compare the number of live GDI objects with a count taken
 * beforehand, so a leaked or doubly kept region shows up as a wrong difference. The remaining
 * tests check that tab records and colours are copied by value, and that a control keeps usable
 * settings when it is offered invalid ones.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/RzTabs.h"

namespace {

// The caller owns the new region until it passes it to Store; from then on the cache frees it.
HRGN square(int left) { return CreateRectRgn(left, 0, left + 10, 10); }

// Left edges of the cached rectangles, most recent first.
std::vector<int> order(const TRzTabRegionCache& cache, const std::vector<int>& lefts) {
  // The result follows the order of lefts, so it tells which rectangles are still cached, not how
  // recently each was used.
  std::vector<int> found;
  for (int left : lefts)
    if (cache.Lookup(TRect(left, 0, left + 10, 10))) found.push_back(left);
  return found;
}

TEST(TabRegionCache, CapacityRules) {
  TRzTabRegionCache cache;
  EXPECT_EQ(cache.Capacity(), 1);
  for (int bad : {0, -2, -100}) {
    SCOPED_TRACE(bad);
    // Caught by hand because the message is checked too; ADD_FAILURE is reached only if nothing
    // was thrown.
    try {
      cache.SetCapacity(bad);
      ADD_FAILURE() << "accepted";
    } catch (const ERzTabControlError& e) {
      EXPECT_EQ(e.Message, "Capacity must be -1 (to cache all regions) or > 0");
    }
    // A refused value leaves the earlier capacity in force.
    EXPECT_EQ(cache.Capacity(), 1);
  }

  const int live = LiveGdiObjectCount();
  cache.SetCapacity(2);
  for (int left : {0, 20, 40}) cache.Store(TRect(left, 0, left + 10, 10), square(left));
  EXPECT_EQ(cache.Count(), 2);
  EXPECT_EQ(cache.Lookup(TRect(0, 0, 10, 10)), nullptr);  // A went, and its region with it
  EXPECT_EQ(LiveGdiObjectCount(), live + 2);

  cache.SetCapacity(-1);
  // With no limit nothing is pushed out: 20 and 40 are still held, and three more make 5.
  for (int left : {60, 80, 100}) cache.Store(TRect(left, 0, left + 10, 10), square(left));
  EXPECT_EQ(cache.Count(), 5);
  cache.SetCapacity(2);  // the three oldest go at once
  EXPECT_EQ(cache.Count(), 2);
  EXPECT_NE(cache.Lookup(TRect(100, 0, 110, 10)), nullptr);
  EXPECT_NE(cache.Lookup(TRect(80, 0, 90, 10)), nullptr);
  EXPECT_EQ(LiveGdiObjectCount(), live + 2);

  cache.Clear();
  EXPECT_EQ(LiveGdiObjectCount(), live);
}

TEST(TabRegionCache, StoringACachedRectangleKeepsItsRegionMovesItFirstAndFreesTheOffer) {
  const int live = LiveGdiObjectCount();
  {
    TRzTabRegionCache cache;
    cache.SetCapacity(3);
    HRGN a = square(0);
    cache.Store(TRect(0, 0, 10, 10), a);
    cache.Store(TRect(20, 0, 30, 10), square(20));
    cache.Store(TRect(0, 0, 10, 10), square(0));  // offered again: the cache keeps a
    EXPECT_EQ(cache.Lookup(TRect(0, 0, 10, 10)), a);
    // Three regions were created but two are alive, so the second square(0) was freed on being
    // offered.
    EXPECT_EQ(LiveGdiObjectCount(), live + 2);
    // a is now the most recent: a third and fourth rectangle push out the other one.
    cache.SetCapacity(2);
    cache.Store(TRect(40, 0, 50, 10), square(40));
    EXPECT_EQ(order(cache, {0, 20, 40}), (std::vector<int>{0, 40}));
  }
  EXPECT_EQ(LiveGdiObjectCount(), live);  // the cache frees what it holds
}

TEST(TabData, DefaultsAndCopies) {
  TRzTabData tab;
  EXPECT_EQ(tab.Color, clBtnFace);
  EXPECT_TRUE(tab.Enabled);
  EXPECT_TRUE(tab.Visible);
  EXPECT_EQ(tab.ImageIndex, -1);
  EXPECT_EQ(tab.DisabledIndex, -1);

  TRzTabDataList list;
  for (const char* caption : {"one", "two"}) {
    auto* t = new TRzTabData;
    t->Caption = caption;
    t->Hint = std::string(caption) + " hint";
    t->ImageIndex = 4;
    // Row and RowRect get values other than their defaults so that the copy can show they were not
    // carried over.
    t->Row = 3;
    t->RowRect = TRect(1, 2, 3, 4);
    list.Add(t);
  }
  TRzTabDataList copy;
  // This record must be replaced by Assign, not added to: the count afterwards is 2, not 3.
  copy.Add(new TRzTabData);
  copy.Assign(&list);
  ASSERT_EQ(copy.Count(), 2);
  EXPECT_NE(copy.Items(0), list.Items(0));  // records are copied, never shared
  EXPECT_EQ(copy.Items(1)->Caption, "two");
  EXPECT_EQ(copy.Items(1)->Hint, "two hint");
  EXPECT_EQ(copy.Items(1)->ImageIndex, 4);
  EXPECT_EQ(copy.Items(1)->Row, 0);  // placement is the layout's
  EXPECT_EQ(copy.Items(1)->RowRect, TRect());
  EXPECT_THROW(copy.Items(2), EListError);
  copy.Assign(&copy);  // a list assigned to itself loses nothing
  ASSERT_EQ(copy.Count(), 2);
  EXPECT_EQ(copy.Items(0)->Caption, "one");

  TRzTabColors colors(nullptr);
  EXPECT_THROW(tab.Assign(&colors), EConvertError);
}

TEST(TabColors, AssigningToTheControlCopiesTheColours) {
  TRzCustomTabControl tabs(nullptr);
  TRzTabColors colors(nullptr);
  colors.SetHighlightBar(clRed);
  colors.SetShadow(clGreen);
  colors.SetUnselected(clBlue);
  tabs.SetTabColors(&colors);
  EXPECT_EQ(tabs.TabColors()->HighlightBar(), clRed);
  EXPECT_EQ(tabs.TabColors()->Shadow(), clGreen);
  EXPECT_EQ(tabs.TabColors()->Unselected(), clBlue);
  EXPECT_NE(tabs.TabColors(), &colors);
  EXPECT_EQ(tabs.TextColors()->Disabled(), clGrayText);
}

TEST(TabControlProperties, InvalidValuesAreIgnored) {
  TRzCustomTabControl tabs(nullptr);
  // The control swallows the 0 that the cache itself answers with an exception.
  tabs.SetRegionCacheCapacity(0);
  EXPECT_EQ(tabs.RegionCacheCapacity(), 1);
  tabs.SetRegionCacheCapacity(-1);
  EXPECT_EQ(tabs.RegionCache()->Capacity(), -1);
  tabs.SetMargin(-3);
  tabs.SetTabWidth(-1);
  tabs.SetRowIndent(-5);
  EXPECT_EQ(tabs.Margin(), 0);
  EXPECT_EQ(tabs.TabWidth(), 0);
  EXPECT_EQ(tabs.RowIndent(), 5);
  EXPECT_EQ(tabs.Width(), 300);
  EXPECT_EQ(tabs.Height(), 100);

  // Without an OnClose handler nothing ever closes.
  bool asked = false;
  tabs.Tabs()->Add(new TRzTabData);
  tabs.SetTabIndex(0);
  // With no handler assigned, the request must simply return.
  tabs.CloseRequest();
  tabs.OnClose = [&](TObject*, bool& allow) {
    asked = true;
    // The answer starts as false, so a handler that leaves it alone does not agree to the close.
    EXPECT_FALSE(allow);
  };
  tabs.CloseRequest();
  EXPECT_TRUE(asked);
}

}  // namespace
