#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/timers.h"
#include "tests/controls/rztabs/tab_fixture.h"

namespace {

using rztest::TabControlTest;

// Tabs 60 x 20 along the top (tab k starts at x = 51k); every selection event is logged.
class TabInput : public TabControlTest {
 protected:
  void SetUp() override {
    TabControlTest::SetUp();
    tabs->OnChanging = [this](TObject*, int index, bool& allow) {
      log += "changing " + std::to_string(index) + ";";
      allow = allowChange;
    };
    tabs->OnChange = [this](TObject*) { log += "change;"; };
    tabs->OnPageChange = [this](TObject*) { log += "page;"; };
    tabs->OnTabClick = [this](TObject*) { log += "click;"; };
  }
  std::string log;
  bool allowChange = true;
};

TEST_F(TabInput, HitTestingTriesTheSelectedTabFirst) {
  fixedTabs(3);
  paint();
  const struct {
    int selected, x, y, hit;
  } kCases[] = {
      {-1, 55, 18, 0},  // where tabs 0 and 1 overlap, the walk from the first tab finds 0
      {1, 55, 18, 1},   // the selected tab lies on top
      {0, 55, 18, 0},
      {-1, 57, 5, 1},   // cut off tab 0 by its slanted end
      {-1, 200, 5, -1}, // beside the tabs
      {-1, 150, 100, -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << "selected " << c.selected << " at " << c.x << "," << c.y);
    tabs->SetTabIndex(c.selected);
    EXPECT_EQ(tabs->TabAt(c.x, c.y), c.hit);
  }
}

TEST_F(TabInput, ClicksSelectWithTheirEventsInOrderAndAVetoStopsThem) {
  fixedTabs(3);
  tabs->Tabs()->Items(0)->Enabled = false;
  paint();
  vep::testing::click(tabs, 130, 10);
  EXPECT_EQ(log, "changing 2;change;page;click;");
  EXPECT_EQ(tabs->TabIndex(), 2);

  log.clear();
  allowChange = false;
  vep::testing::click(tabs, 70, 10);
  EXPECT_EQ(log, "changing 1;");
  EXPECT_EQ(tabs->TabIndex(), 2);

  log.clear();
  vep::testing::click(tabs, 20, 10);  // disabled
  EXPECT_EQ(log, "");
  EXPECT_EQ(tabs->DownTab(), 0);

  // A second click on the selected tab takes the focus and clicks again.
  EXPECT_FALSE(tabs->Focused());
  vep::testing::click(tabs, 130, 10);
  EXPECT_TRUE(tabs->Focused());
  EXPECT_EQ(log, "click;");
}

TEST_F(TabInput, SelectionOutOfRangeClearsItQuietly) {
  fixedTabs(3);
  tabs->SetTabIndex(1);
  log.clear();
  tabs->SetTabIndex(5);
  EXPECT_EQ(tabs->TabIndex(), -1);
  tabs->SetTabIndex(1);
  log.clear();
  tabs->SetTabIndex(1);  // unchanged
  EXPECT_EQ(log, "");
}

TEST_F(TabInput, ArrowKeysFollowTheRowAndHomeAndEndItsEnds) {
  fixedTabs(4);
  tabs->SetFocus();
  const struct {
    TRzTabOrientation orientation;
    TRzTabSequence sequence;
    Word key;
    int expected;  // from tab 1 of tabs 0..3
  } kCases[] = {
      {toTop, tsStandard, VK_RIGHT, 2},  {toTop, tsStandard, VK_DOWN, 2},   {toTop, tsStandard, VK_LEFT, 0},
      {toTop, tsStandard, VK_UP, 0},     {toBottom, tsStandard, VK_RIGHT, 2}, {toRight, tsStandard, VK_DOWN, 2},
      {toLeft, tsStandard, VK_UP, 2},    {toLeft, tsStandard, VK_LEFT, 2},  {toLeft, tsStandard, VK_DOWN, 0},
      {toTop, tsReverse, VK_LEFT, 2},    {toTop, tsReverse, VK_RIGHT, 0},   {toLeft, tsReverse, VK_DOWN, 2},
      {toLeft, tsReverse, VK_UP, 0},     {toTop, tsStandard, VK_HOME, 0},   {toTop, tsStandard, VK_END, 3},
      {toLeft, tsStandard, VK_HOME, 3},  {toLeft, tsStandard, VK_END, 0},   {toTop, tsReverse, VK_HOME, 3},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << "orientation " << c.orientation << " sequence " << c.sequence << " key "
                                      << c.key);
    tabs->SetTabOrientation(c.orientation);
    tabs->SetTabSequence(c.sequence);
    tabs->SetTabIndex(1);
    log.clear();
    vep::testing::keyPress(c.key);
    EXPECT_EQ(tabs->TabIndex(), c.expected);
    EXPECT_EQ(log, "changing " + std::to_string(c.expected) + ";change;page;click;");
  }
}

TEST_F(TabInput, ArrowKeysWrapAndSkipTabsThatCannotBeSelected) {
  fixedTabs(4);
  tabs->Tabs()->Items(0)->Enabled = false;
  tabs->SetFocus();
  tabs->SetTabIndex(3);
  vep::testing::keyPress(VK_RIGHT);
  EXPECT_EQ(tabs->TabIndex(), 1);  // past the end, past the disabled tab 0

  tabs->Tabs()->Items(2)->Enabled = false;
  tabs->Tabs()->Items(3)->Enabled = false;
  log.clear();
  vep::testing::keyPress(VK_RIGHT);
  EXPECT_EQ(tabs->TabIndex(), 1);
  EXPECT_EQ(log, "");

  // OnChanging hears every candidate tried.
  tabs->Tabs()->Items(2)->Enabled = true;
  tabs->Tabs()->Items(3)->Enabled = true;
  allowChange = false;
  vep::testing::keyPress(VK_RIGHT);
  EXPECT_EQ(log, "changing 2;changing 3;");
  EXPECT_EQ(tabs->TabIndex(), 1);
}

TEST_F(TabInput, AcceleratorsSelectEnabledTabs) {
  form.HandleNeeded();
  addTab("&Alpha");
  addTab("&Beta");
  addTab("&Gamma")->Enabled = false;
  TEdit edit(&form);
  edit.SetParent(&form);
  edit.SetBounds(320, 10, 60, 20);
  paint();
  tabs->SetFocus();
  vep::testing::keyPress('B', 'b');
  EXPECT_EQ(tabs->TabIndex(), 1);
  EXPECT_EQ(log, "changing 1;change;page;click;");
  log.clear();
  vep::testing::keyPress('G', 'g');
  EXPECT_EQ(tabs->TabIndex(), 1);
  EXPECT_EQ(log, "");
}

TEST_F(TabInput, HotTrackingEndsOnTheCardAndWhenTheMouseLeavesSideways) {
  vep::testing::TestClock clock;
  fixedTabs(3);
  paint();
  vep::testing::mouseMove(tabs, 20, 10);
  EXPECT_EQ(tabs->HotTab(), 0);
  vep::testing::mouseMove(tabs, 130, 10);
  EXPECT_EQ(tabs->HotTab(), 2);
  vep::testing::mouseMove(tabs, 150, 150);
  EXPECT_EQ(tabs->HotTab(), -1);

  vep::testing::mouseMove(tabs, 130, 10);
  vep::testing::mouseMove(&form, 350, 15);  // off the control: it hears no move
  EXPECT_EQ(tabs->HotTab(), 2);
  clock.advance(60);
  EXPECT_EQ(tabs->HotTab(), -1);
}

// The poll asks where the pointer is, not where the last message was: a pointer that left the tab
// with no message (onto a standard control, out of the window) or lies under a window raised over
// the tab ends hot tracking, and the poll stops with it.
TEST_F(TabInput, HotTrackingEndsWhereverThePointerGoesWithoutAMessage) {
  vep::testing::TestClock clock;
  form.Show();
  fixedTabs(3);
  paint();
  int polls = 0;
  tabs->WindowProc = [&](TMessage& m) {
    if (m.Msg == WM_TIMER) ++polls;
    tabs->WndProc(m);
  };
  const TPoint onTab = tabs->ClientToScreen({130, 10});
  TForm above{nullptr};
  above.SetBounds(onTab.X - 20, onTab.Y - 5, 100, 100);
  const struct {
    const char* route;
    std::function<void()> leave;
  } kRoutes[] = {
      {"out of the window", [&] { vep::testing::movePointer({onTab.X + 1000, onTab.Y}); }},
      {"onto a control that sends nothing", [&] { vep::testing::movePointer(tabs->ClientToScreen({150, 150})); }},
      {"under a window raised over the tab", [&] { above.Show(); }},
  };
  for (const auto& r : kRoutes) {
    SCOPED_TRACE(r.route);
    vep::testing::mouseMove(tabs, 130, 10);
    clock.advance(600);
    EXPECT_EQ(tabs->HotTab(), 2) << "the pointer rests on the tab";
    EXPECT_GT(polls, 0);
    r.leave();
    clock.advance(60);
    EXPECT_EQ(tabs->HotTab(), -1);
    polls = 0;
    clock.advance(600);
    EXPECT_EQ(polls, 0) << "the poll goes on";
  }
  tabs->WindowProc = nullptr;
  above.Hide();
  form.Hide();
}

TEST_F(TabInput, TabHintsShowTheTabsHintAndTheControlsOwnOverTheCard) {
  fixedTabs(3);
  tabs->Tabs()->Items(0)->Hint = "first";
  tabs->Tabs()->Items(1)->Hint = "second";
  tabs->SetHint("own");
  tabs->SetTabHints(true);
  paint();
  vep::testing::mouseMove(tabs, 20, 10);
  EXPECT_EQ(tabs->Hint(), "first");
  vep::testing::mouseMove(tabs, 70, 10);
  EXPECT_EQ(tabs->Hint(), "second");
  vep::testing::mouseMove(tabs, 200, 5);  // the empty part of the strip
  EXPECT_EQ(tabs->Hint(), "");
  vep::testing::mouseMove(tabs, 150, 150);
  EXPECT_EQ(tabs->Hint(), "own");

  // A hint the program gives later, with tab hints off, outlasts hot tracking.
  tabs->SetTabHints(false);
  tabs->SetHint("later");
  vep::testing::mouseMove(tabs, 20, 10);
  vep::testing::mouseMove(tabs, 150, 150);
  EXPECT_EQ(tabs->Hint(), "later");
}

TEST_F(TabInput, DraggingATabShowsTheInsertionMarkerAndRefusesTheSelectedTab) {
  form.Show();
  fixedTabs(3);
  tabs->SetAllowTabDragging(true);
  tabs->SetTabIndex(1);
  paint();
  TBitmap screen{1, 1};
  // The form's pixel at a point of the control, as the screen shows it.
  auto shown = [&](int x, int y) {
    vep::testing::grabWindow(&form, screen);
    return screen.GetPixelColor(tabs->Left() + x, tabs->Top() + y) & 0xFFFFFF;
  };
  ASSERT_EQ(shown(152, 1), ColorToRGB(clRed));
  ASSERT_EQ(shown(152, -1), ColorToRGB(clRed));
  const TColorRef tab0 = shown(0, 1);  // tab 0's corner
  bool accept = false;
  tabs->DragOver(tabs, 130, 10, dsDragMove, accept);
  EXPECT_TRUE(accept);
  // After the selected tab: at tab 2's end, moved back by half a slanted tab.
  EXPECT_EQ(tabs->ShownDragIndicator(), TRect(145, -2, 160, 6));
  // The arrowhead shows at once, without a paint, over the control and over the parent
  // above it; its black part leaves the picture as it was.
  EXPECT_EQ(shown(152, 1), ColorToRGB(tabs->DragIndicatorColor()));
  EXPECT_EQ(shown(152, -1), ColorToRGB(tabs->DragIndicatorColor()));
  EXPECT_EQ(shown(159, 3), ColorToRGB(clRed));

  tabs->DragOver(tabs, 70, 10, dsDragMove, accept);
  EXPECT_FALSE(accept);
  EXPECT_TRUE(tabs->ShownDragIndicator().IsEmpty());
  EXPECT_EQ(shown(152, 1), ColorToRGB(clRed)) << "the second exclusive-or restores the screen";
  EXPECT_EQ(shown(152, -1), ColorToRGB(clRed));
  tabs->DragOver(tabs, 20, 10, dsDragMove, accept);
  EXPECT_TRUE(accept);
  EXPECT_EQ(tabs->ShownDragIndicator(), TRect(-8, -2, 7, 6));  // before the selected tab: at tab 0's start
  EXPECT_NE(shown(0, 1), tab0);
  EXPECT_EQ(shown(-1, 1), ColorToRGB(tabs->DragIndicatorColor())) << "left of the control";

  tabs->DragDrop(tabs, 20, 10);
  EXPECT_TRUE(tabs->ShownDragIndicator().IsEmpty());
  EXPECT_EQ(shown(0, 1), tab0);
  EXPECT_EQ(shown(-1, 1), ColorToRGB(clRed));
  form.Hide();
}

TEST_F(TabInput, HoldingADraggedTabBeyondTheRowScrollsIt) {
  vep::testing::TestClock clock;
  form.Show();
  fixedTabs(10);
  tabs->SetAllowTabDragging(true);
  paint();
  ASSERT_TRUE(tabs->RowScrolls());
  for (int i = 0; i < 3; ++i) tabs->ScrollTabs(true);
  ASSERT_EQ(tabs->FirstVisibleTab(), 3);
  tabs->SetTabIndex(4);
  paint();
  const TRect tab = tabs->TabRect(4);
  vep::testing::mouseDown(tabs, mbLeft, tab.Left + 20, 10);
  vep::testing::mouseMove(tabs, tab.Left + 22, 10);
  vep::testing::mouseMove(tabs, tab.Left + 40, 10);
  ASSERT_TRUE(tabs->Dragging());
  vep::testing::mouseMove(tabs, -5, 10);  // left of the control
  clock.advance(399);
  EXPECT_EQ(tabs->FirstVisibleTab(), 3);
  clock.advance(1);
  EXPECT_EQ(tabs->FirstVisibleTab(), 2);
  clock.advance(300);
  EXPECT_EQ(tabs->FirstVisibleTab(), 1);
  vep::testing::mouseUp(tabs, mbLeft, -5, 10);
  EXPECT_FALSE(tabs->Dragging());
  clock.advance(1000);
  EXPECT_EQ(tabs->FirstVisibleTab(), 1);  // the drag is over
  form.Hide();
}

}  // namespace
