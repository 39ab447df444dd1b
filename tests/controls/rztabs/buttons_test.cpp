/*
 * Exercises the small buttons a tab control places in its row: the scroller, the close button, the
 * tab menu button and the close button on the selected tab. Tests set the tabs and options, paint,
 * and only then fetch the buttons and check their places or click them. Time is driven by a test
 * clock where repeats matter, and a popup hook receives the menu and its screen position for
 * inspection. Expected positions are worked out along the row, so they turn with the tab
 * orientation and sequence.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/menus.h"
#include "platform/timers.h"
#include "tests/controls/rztabs/tab_fixture.h"

namespace {

using rztest::TabControlTest;

class TabButtons : public TabControlTest {
 protected:
  void TearDown() override {
    // The hook lives outside the fixture and holds lambdas that refer to a test's locals, so it
    // must be cleared before another test can open a menu.
    vep::testing::PopupHook = nullptr;
    TabControlTest::TearDown();
  }
  // Presses the middle of one half of the scroller (0 left, 1 right).
  void press(int half) {
    TRzTabScroller* s = tabs->Scroller();
    vep::testing::mouseDown(s, mbLeft, half ? s->Width() - 3 : 2, s->Height() / 2);
  }
  // The half is given again rather than remembered, so a test can release over a different half
  // from the one it pressed.
  void release(int half) {
    TRzTabScroller* s = tabs->Scroller();
    vep::testing::mouseUp(s, mbLeft, half ? s->Width() - 3 : 2, s->Height() / 2);
  }
};

// The press itself scrolls nothing. The first step comes at 400 ms, the second at 500 and the
// third with the release, so the first visible tab goes 0, 1, 2, 3.
TEST_F(TabButtons, HoldingTheScrollerRepeatsAfter400ThenEvery100Milliseconds) {
  vep::testing::TestClock clock;
  fixedTabs(10);
  paint();
  ASSERT_NE(tabs->Scroller(), nullptr);
  EXPECT_FALSE(tabs->Scroller()->HalfEnabled(0));  // nothing before the first tab
  EXPECT_TRUE(tabs->Scroller()->HalfEnabled(1));

  press(1);
  clock.advance(399);
  EXPECT_EQ(tabs->FirstVisibleTab(), 0);
  clock.advance(1);
  EXPECT_EQ(tabs->FirstVisibleTab(), 1);
  clock.advance(100);
  EXPECT_EQ(tabs->FirstVisibleTab(), 2);
  release(1);  // and once more on release
  EXPECT_EQ(tabs->FirstVisibleTab(), 3);
  clock.advance(1000);
  EXPECT_EQ(tabs->FirstVisibleTab(), 3);
  EXPECT_TRUE(tabs->Scroller()->HalfEnabled(0));

  press(0);  // a short click: one step back, on release
  EXPECT_EQ(tabs->FirstVisibleTab(), 3);
  release(0);
  EXPECT_EQ(tabs->FirstVisibleTab(), 2);

  // Moved off the pressed half, the release scrolls nothing.
  press(1);
  // The press was on the right half and x = 2 is on the left one. Neither half may scroll then,
  // although the left one is enabled.
  vep::testing::mouseMove(tabs->Scroller(), 2, tabs->Scroller()->Height() / 2);
  EXPECT_FALSE(tabs->Scroller()->PressedInside());
  release(0);
  EXPECT_EQ(tabs->FirstVisibleTab(), 2);
}

TEST_F(TabButtons, ButtonsSitAtTheEndOfTheRowFromTheCloseButtonInwards) {
  fixedTabs(10);
  tabs->SetShowCloseButton(true);
  tabs->SetShowMenuButton(true);
  paint();
  TRzTabControlCloseButton* close = tabs->CloseButton();
  TRzTabMenuButton* menu = tabs->MenuButton();
  TRzTabScroller* scroller = tabs->Scroller();
  ASSERT_TRUE(close && menu && scroller);
  // Each button takes its own size plus a gap of 2. With s = 14, the right edges would be 296 for
  // the close button, 280 for the menu button and 264 for the scroller, which would be 27 wide.
  const int s = close->Width();
  EXPECT_EQ(close->Left() + close->Width(), 296);  // the tab area ends at 297 with the shadow
  EXPECT_EQ(close->Top() + close->Height(), 18);
  EXPECT_EQ(menu->Left() + menu->Width(), 296 - (s + 2));
  EXPECT_EQ(scroller->Left() + scroller->Width(), 296 - 2 * (s + 2));
  EXPECT_EQ(scroller->Width(), 2 * s - 1);
  EXPECT_EQ(close->FrameColor(), AdjustColor(tabs->FlatColor(), tabs->FlatColorAdjustment()));
  // The new colour has to reach the button's frame without another paint.
  tabs->SetFlatColor(clNavy);
  EXPECT_EQ(menu->FrameColor(), AdjustColor(clNavy, 0));
}

TEST_F(TabButtons, TheTabMenuListsVisibleTabsByCaptionAndSelectsLikeAClick) {
  addTab("Delta");
  addTab("alpha")->Enabled = false;
  addTab("Hidden")->Visible = false;
  addTab("Charlie");
  tabs->SetTabIndex(3);
  tabs->SetShowMenuButton(true);
  paint();
  std::vector<std::string> captions;
  std::vector<bool> enabled, checked;
  TPopupMenu* shown = nullptr;
  // The hook copies what the menu shows and keeps its pointer, which is used after the click has
  // returned, so the menu must outlive the popup call.
  vep::testing::PopupHook = [&](TPopupMenu* m, TPoint) {
    shown = m;
    for (int i = 0; i < m->Items()->Count(); ++i) {
      captions.push_back(m->Items()->Items(i)->Caption());
      enabled.push_back(m->Items()->Items(i)->Enabled);
      checked.push_back(m->Items()->Items(i)->Checked);
    }
  };
  TRzTabMenuButton* button = tabs->MenuButton();
  vep::testing::click(button, 3, 3);
  ASSERT_NE(shown, nullptr);
  // Sorting ignores case: by character code "alpha" would come last. The hidden tab is left out,
  // while the disabled one is listed but cannot be chosen.
  EXPECT_EQ(captions, (std::vector<std::string>{"alpha", "Charlie", "Delta"}));
  EXPECT_EQ(enabled, (std::vector<bool>{false, true, true}));
  EXPECT_EQ(checked, (std::vector<bool>{false, true, false}));

  std::string log;
  tabs->OnChanging = [&](TObject*, int i, bool&) { log += "changing " + std::to_string(i) + ";"; };
  tabs->OnChange = [&](TObject*) { log += "change;"; };
  tabs->OnPageChange = [&](TObject*) { log += "page;"; };
  // Item 2 is "Delta", which is tab 0, so an item has to carry its tab's index rather than rely on
  // its place in the sorted menu.
  shown->Items()->Items(2)->Click();
  EXPECT_EQ(tabs->TabIndex(), 0);
  EXPECT_EQ(log, "changing 0;change;page;");

  captions.clear();
  // Without sorting, the entries follow tab order, still without the hidden tab.
  tabs->SetSortTabMenu(false);
  button->ShowTabMenu();
  EXPECT_EQ(captions, (std::vector<std::string>{"Delta", "alpha", "Charlie"}));
}

TEST_F(TabButtons, TheTabMenuOpensBesideTheButtonAwayFromTheRowsEnd) {
  fixedTabs(3);
  tabs->SetShowMenuButton(true);
  TPoint shownAt;
  TPopupAlignment shownAlignment = paCenter;
  vep::testing::PopupHook = [&](TPopupMenu* m, TPoint at) {
    shownAt = at;
    shownAlignment = m->Alignment;
  };
  // These values index the corners array in the loop, so both must keep the same order.
  enum Corner { kBottomLeft, kBottomRightInside, kTopLeft, kTopRight };
  const struct {
    TRzTabOrientation orientation;
    TRzTabSequence sequence;
    Corner corner;
    TPopupAlignment alignment;
  } kCases[] = {
      {toTop, tsStandard, kBottomRightInside, paRight}, {toTop, tsReverse, kBottomLeft, paLeft},
      {toLeft, tsStandard, kTopRight, paLeft},          {toLeft, tsReverse, kTopRight, paLeft},
      {toBottom, tsStandard, kTopRight, paRight},       {toBottom, tsReverse, kTopLeft, paLeft},
      {toRight, tsStandard, kTopLeft, paRight},         {toRight, tsReverse, kTopLeft, paRight},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "orientation " << int(c.orientation) << ", sequence " << int(c.sequence));
    tabs->SetTabOrientation(c.orientation);
    tabs->SetTabSequence(c.sequence);
    paint();
    TRzTabMenuButton* button = tabs->MenuButton();
    ASSERT_NE(button, nullptr);
    const int w = button->Width(), h = button->Height();
    const TPoint corners[] = {{0, h}, {w - 1, h}, {0, 0}, {w, 0}};
    // No case expects paCenter, so resetting it makes a round fail if the hook did not run,
    // instead of passing on the previous round's value.
    shownAlignment = paCenter;
    button->ShowTabMenu();
    EXPECT_EQ(shownAt, button->ClientToScreen(corners[c.corner]));
    EXPECT_EQ(shownAlignment, c.alignment);
  }
}

// Tab 1 of three 60 x 20 single-slant tabs is selected; the button takes the far end of the
// tab's content along the row, large when the content is more than 12 (top and bottom) or 14
// (left and right) pixels thick, and sits on the tab only when the text runs along the row.
TEST_F(TabButtons, TheCloseButtonOnTheSelectedTabSitsAtTheFarEndOfItsContent) {
  const struct {
    TRzTabOrientation orientation;
    TRzTabSequence sequence;
    TOrientation text;
    TRect button;
  } kCases[] = {
      {toTop, tsStandard, orHorizontal, {75, 5, 90, 18}},      // content (56, 4, 90, 18): 15 x 13
      {toTop, tsReverse, orHorizontal, {193, 5, 208, 18}},     // content (193, 4, 227, 18)
      {toLeft, tsStandard, orVertical, {6, 211, 16, 220}},     // content (4, 211, 18, 245): 10 x 9
      {toRight, tsStandard, orVertical, {284, 81, 294, 90}},   // content (282, 56, 296, 90)
      {toLeft, tsStandard, orHorizontal, {0, 0, 0, 0}},        // the text runs across the row
  };
  fixedTabs(3);
  tabs->SetShowCloseButtonOnActiveTab(true);
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << "orientation " << c.orientation << " sequence " << c.sequence);
    const bool side = c.orientation == toLeft || c.orientation == toRight;
    tabs->SetTabOrientation(c.orientation);
    tabs->SetTabSequence(c.sequence);
    tabs->SetTextOrientation(c.text);
    // Width and height are swapped for side tabs, which keeps the tab 60 long along the row and 20
    // across it in each case.
    tabs->SetTabWidth(side ? 20 : 60);
    tabs->SetTabHeight(side ? 60 : 20);
    tabs->SetTabIndex(1);
    paint();
    EXPECT_EQ(tabs->ActiveTabCloseButton()->BoundsRect(), c.button);
  }
}

TEST_F(TabButtons, CloseButtonsAskBeforeClosing) {
  TRzPageControl pages(&form);
  pages.SetParent(&form);
  pages.SetBounds(10, 10, 300, 200);
  pages.SetShowCloseButton(true);
  pages.SetShowCloseButtonOnActiveTab(true);
  for (const char* caption : {"One", "Two"}) {
    auto* page = new TRzTabSheet(&form);
    page->SetPageControl(&pages);
    page->SetText(caption);
  }
  pages.SetActivePageIndex(1);
  TBitmap shot(1, 1);
  vep::testing::paintTo(&pages, shot);

  TRzActiveTabCloseButton* onTab = pages.ActiveTabCloseButton();
  ASSERT_NE(onTab, nullptr);
  EXPECT_TRUE(onTab->Visible());
  TRect inside;
  EXPECT_TRUE(IntersectRect(inside, onTab->BoundsRect(), pages.TabRect(1)));
  // The intersection equals the button's own bounds only if the whole button lies within the tab;
  // a mere overlap would give a smaller rectangle.
  EXPECT_EQ(inside, onTab->BoundsRect());  // it sits on the selected tab

  int asked = 0;
  pages.OnClose = [&](TObject*, bool& allow) {
    ++asked;
    // The first request is refused and the second allowed. The row's button therefore leaves both
    // pages, and the button on the tab then removes "Two", the active page, so "One" becomes
    // active. Both buttons go through the same event.
    allow = asked > 1;
  };
  vep::testing::click(pages.CloseButton(), 3, 3);
  EXPECT_EQ(pages.PageCount(), 2);
  vep::testing::click(onTab, 3, 3);
  EXPECT_EQ(asked, 2);
  ASSERT_EQ(pages.PageCount(), 1);
  EXPECT_EQ(pages.ActivePage()->GetText(), "One");
}

}  // namespace
