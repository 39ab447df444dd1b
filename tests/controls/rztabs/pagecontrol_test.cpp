/*
 * Drives a page control through setters, clicks, keys and drags, then checks that the active page,
 * the selected tab and the pages showing fit together. Page numbers and tab numbers are separate:
 * a page with a hidden tab has no entry in Tabs(), which moves the later tabs down by one. Event
 * order is read from the fixture's log or from strings local to a test. Clicks and drops take
 * their points from tab rectangles, so those tests lay the control out first.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/controls/rztabs/page_fixture.h"

namespace {

using rztest::PageControl;

TEST_F(PageControl, SwitchingPagesFiresItsEventsInOrderAndShowsOnlyTheNewPage) {
  EXPECT_EQ(pages->ActivePage(), a);
  EXPECT_EQ(showing(), "A");
  pages->SetActivePageIndex(1);
  EXPECT_EQ(log, "changing 1;change;page;");
  EXPECT_EQ(pages->ActivePage(), b);
  EXPECT_EQ(pages->TabIndex(), 1);
  EXPECT_EQ(showing(), "B");

  log.clear();
  pages->SetActivePageIndex(1);  // already there
  EXPECT_EQ(log, "");

  layOut();
  const TPoint p = centreOf(2);
  vep::testing::click(pages, p.X, p.Y);
  // There is no "click;" at the end because the fixture attaches no OnTabClick handler.
  EXPECT_EQ(log, "changing 2;change;page;");
  EXPECT_EQ(showing(), "C");
  // B is hidden again by now, but it keeps the bounds it was given.
  EXPECT_EQ(b->BoundsRect(), pages->DisplayRect());  // pages fill the display area
}

TEST_F(PageControl, AVetoedSwitchLeavesTheActivePageTheOnlyOneShowing) {
  allowChange = false;
  pages->SetActivePage(c);
  // The veto comes before anything has changed, so neither OnChange nor OnPageChange follows.
  EXPECT_EQ(log, "changing 2;");
  EXPECT_EQ(pages->ActivePage(), a);
  EXPECT_EQ(pages->TabIndex(), 0);
  EXPECT_EQ(showing(), "A");

  layOut();
  const TPoint p = centreOf(1);
  vep::testing::click(pages, p.X, p.Y);
  EXPECT_EQ(showing(), "A");
}

TEST_F(PageControl, AnIndexOutsideThePagesClearsTheSelectionAndKeepsThePage) {
  // PageCount() is 3, one past the last index. The selection is cleared without asking OnChanging,
  // while page A stays active, so TabIndex() and ActivePage() may disagree.
  pages->SetActivePageIndex(pages->PageCount());
  EXPECT_EQ(pages->TabIndex(), -1);
  EXPECT_EQ(pages->ActivePage(), a);
  EXPECT_EQ(showing(), "A");
  EXPECT_EQ(log, "");
  EXPECT_THROW(pages->Pages(3), EListError);
}

TEST_F(PageControl, APageWithAHiddenTabStaysShownWithoutASelection) {
  pages->SetActivePage(b);
  // Tabs now holds only A and C. C is still page 2 but has become tab 1, and PageOfTab(1) has to
  // lead back to it.
  b->SetTabVisible(false);
  EXPECT_EQ(pages->ActivePage(), b);
  EXPECT_EQ(showing(), "B");
  EXPECT_EQ(pages->TabIndex(), -1);
  EXPECT_EQ(pages->Tabs()->Count(), 2);
  EXPECT_EQ(b->VisibleTabIndex(), -1);
  EXPECT_EQ(c->VisibleTabIndex(), 1);
  EXPECT_EQ(pages->PageOfTab(1), c);
}

TEST_F(PageControl, ATabShowsWhatItsPageSaysAndFollowsItsChanges) {
  b->SetTabEnabled(false);
  b->SetImageIndex(2);
  b->SetDisabledIndex(3);
  b->SetHint("tip");
  b->SetText("Bee");
  // Read with no layout or paint after the setters: the tab data must already be up to date.
  const TRzTabData* tab = pages->Tabs()->Items(1);
  EXPECT_EQ(tab->Caption, "Bee");
  EXPECT_FALSE(tab->Enabled);
  EXPECT_TRUE(tab->Visible);
  EXPECT_EQ(tab->ImageIndex, 2);
  EXPECT_EQ(tab->DisabledIndex, 3);
  EXPECT_EQ(tab->Hint, "tip");
  EXPECT_EQ(tab->Color, b->Color());
  EXPECT_FALSE(pages->CanSelectTab(1));  // a disabled tab cannot be chosen
}

TEST_F(PageControl, PagesHearThemselvesShownAndHiddenAndAFailingHandlerStopsNoSwitch) {
  form.Show();
  std::string heard;
  a->OnHide = [&](TObject*) { heard += "hide A;"; };
  b->OnShow = [&](TObject*) {
    heard += "show B;";
    // The exception must go to Application->OnException and not out of SetActivePage, or A would
    // never be hidden and two pages would show.
    throw Exception("boom");
  };
  Application->OnException = [&](TObject*, const std::exception& e) {
    heard += std::string("failed ") + e.what() + ";";
  };
  pages->SetActivePage(b);
  // The handler captures the local string by reference, so it is removed before the test ends.
  Application->OnException = nullptr;
  EXPECT_EQ(heard, "show B;failed boom;hide A;");  // the new page shows before the old one hides
  EXPECT_EQ(pages->ActivePage(), b);
  EXPECT_EQ(showing(), "B");
  form.Hide();
}

TEST_F(PageControl, APageIsFilledWithItsColourUnlessItsBackgroundHandlerPaintsIt) {
  b->SetColor(clAqua);
  bool handled = false;
  b->OnPaintBackground = [&](TObject*, TCanvas* canvas, const TRect& r, bool& h) {
    canvas->Brush()->SetColor(clBlue);
    canvas->FillRect(r);
    // The handler paints blue both times. With h false the page's own fill still covers it with
    // aqua; with h true that fill is left out and the blue remains.
    h = handled;
  };
  TBitmap shot(1, 1);
  vep::testing::paintTo(b, shot);
  EXPECT_EQ(shot.GetPixelColor(5, 5) & 0xFFFFFF, ColorToRGB(clAqua));
  handled = true;
  vep::testing::paintTo(b, shot);
  EXPECT_EQ(shot.GetPixelColor(5, 5) & 0xFFFFFF, ColorToRGB(clBlue));
}

TEST_F(PageControl, CtrlTabCyclesThePagesWithVisibleTabsBothWays) {
  TEdit edit(&form);
  edit.SetParent(b);
  pages->SetActivePage(b);
  // With the focus in a control on the page, the key still has to reach the page control.
  edit.SetFocus();
  // The active page loses its tab, so the next step must start from its page position, 1, and not
  // from TabIndex(), which is -1.
  b->SetTabVisible(false);
  vep::testing::keyPress(VK_TAB, 0, {ssCtrl});
  EXPECT_EQ(pages->ActivePage(), c);
  pages->SetFocus();
  vep::testing::keyPress(VK_TAB, 0, {ssCtrl});
  EXPECT_EQ(pages->ActivePage(), a);  // wrapped, past B
  // Backwards from A (page 0) wraps to C (page 2); the next step passes B, which has no tab, and
  // ends on A.
  vep::testing::keyPress(VK_TAB, 0, {ssCtrl, ssShift});
  EXPECT_EQ(pages->ActivePage(), c);
  vep::testing::keyPress(VK_TAB, 0, {ssCtrl, ssShift});
  EXPECT_EQ(pages->ActivePage(), a);
}

TEST_F(PageControl, SwitchingHandsTheFocusToTheNewPagesFirstControl) {
  TEdit first(&form), second(&form);
  first.SetParent(a);
  second.SetParent(b);
  first.SetFocus();
  // The focused control is on the page about to be hidden, so the focus has to move along with the
  // switch.
  pages->SetActivePage(b);
  EXPECT_TRUE(second.Focused());
}

TEST_F(PageControl, PageIndexMovesAPageAndReportsTheMove) {
  std::string moves;
  pages->OnTabOrderChange = [&](TObject*, int from, int to) {
    moves += std::to_string(from) + ">" + std::to_string(to) + ";";
  };
  // The order A, B, C becomes C, A, B, so A is now page 1 and B page 2.
  c->SetPageIndex(0);
  EXPECT_EQ(pages->Pages(0), c);
  EXPECT_EQ(pages->Pages(2), b);
  EXPECT_EQ(pages->Tabs()->Items(0)->Caption, "C");
  b->SetPageIndex(2);  // unchanged, still reported
  EXPECT_EQ(moves, "2>0;2>2;");

  try {
    a->SetPageIndex(3);
    ADD_FAILURE() << "accepted";
  } catch (const ERzTabControlError& e) {
    EXPECT_EQ(e.Message, "3 is an invalid PageIndex value. PageIndex must be between 0 and 2");
  }
  EXPECT_THROW(a->SetPageIndex(-1), ERzTabControlError);
  // Both refused moves left the order as it was.
  EXPECT_EQ(pages->Pages(1), a);

  TRzTabSheet loose(nullptr);
  EXPECT_EQ(loose.PageIndex(), -1);
  // Without a page control there is no range to check: the call does nothing and does not throw.
  loose.SetPageIndex(5);
  EXPECT_EQ(loose.PageIndex(), -1);
  pages->SetActivePage(b);
  pages->SetActivePage(&loose);  // not one of this control's pages
  EXPECT_EQ(pages->ActivePage(), b);
  EXPECT_EQ(pages->TabIndex(), 2);
}

TEST_F(PageControl, PagesCannotBeShownOrHiddenDirectly) {
  try {
    b->SetVisible(true);
    ADD_FAILURE() << "accepted";
  } catch (const ERzTabControlError& e) {
    // Visibility follows the active page, so setting it from outside raises an error and leaves A
    // showing.
    EXPECT_EQ(e.Message, "You cannot change the Visible property of a page");
  }
  EXPECT_EQ(showing(), "A");
}

TEST_F(PageControl, APageColouredApartTurnsColouredTabsOnAndTurningThemOffResetsThePages) {
  pages->SetColor(clBtnFace);
  // Both colours start out equal, so that the difference made below is what turns the option on.
  b->SetColor(clBtnFace);
  EXPECT_FALSE(pages->UseColoredTabs());
  b->SetColor(clAqua);
  EXPECT_TRUE(pages->UseColoredTabs());
  EXPECT_EQ(pages->Tabs()->Items(1)->Color, clAqua);
  pages->SetUseColoredTabs(false);
  EXPECT_EQ(b->Color(), clBtnFace);
}

TEST_F(PageControl, ClosingFreesTheActivePageOnlyWhenAllowed) {
  pages->SetActivePage(c);
  // With no OnClose handler the answer stays "no" and the page is kept.
  pages->CloseRequest();  // nobody allows it
  EXPECT_EQ(pages->PageCount(), 3);

  pages->OnClose = [](TObject*, bool& allow) { allow = true; };
  pages->CloseRequest();
  ASSERT_EQ(pages->PageCount(), 2);
  EXPECT_EQ(pages->ActivePage(), b);  // the tab to its left
  pages->SetActivePage(a);
  // A is page 0 with nothing to its left, so the selection goes to B, which is first once A is
  // gone.
  pages->CloseRequest();
  EXPECT_EQ(pages->ActivePage(), b);  // or the first
  EXPECT_EQ(showing(), "B");
}

TEST_F(PageControl, ADroppedTabMovesTheActivePageToThePlaceOfTheDropTabsPage) {
  a->SetTabVisible(false);  // the first page has no tab: tab and page numbers differ
  pages->SetActivePage(b);
  pages->SetAllowTabDragging(true);
  layOut();
  ASSERT_EQ(pages->TabIndex(), 0);
  // Tab 1 is page 2 here, as B has tab 0 and C tab 1. Taking the tab number for a page number
  // would move B to page 1, where it already is.
  const TPoint p = centreOf(1);  // C's tab
  bool accept = false;
  pages->DragOver(pages, p.X, p.Y, dsDragMove, accept);
  ASSERT_TRUE(accept);
  pages->DragDrop(pages, p.X, p.Y);
  EXPECT_EQ(pages->Pages(2), b);
  EXPECT_EQ(pages->Pages(1), c);
  EXPECT_EQ(pages->ActivePage(), b);
}

TEST_F(PageControl, LoadingShowsTheStoredOrDefaultPageWithoutEvents) {
  TForm other(nullptr);
  auto* loading = new TRzPageControl(&other);
  // Set before the pages are added and the selection is stored, so that these steps count as
  // loading.
  loading->ComponentState.Include(csLoading);
  loading->SetParent(&other);
  TRzTabSheet* pageA = new TRzTabSheet(&other);
  TRzTabSheet* pageB = new TRzTabSheet(&other);
  for (TRzTabSheet* p : {pageA, pageB}) p->SetPageControl(loading);
  loading->SetActivePage(pageA);
  loading->SetTabIndex(0);
  std::string events;
  loading->OnChanging = [&](TObject*, int, bool&) { events += "changing;"; };
  loading->OnChange = [&](TObject*) { events += "change;"; };
  loading->OnPageChange = [&](TObject*) { events += "page;"; };
  // The handlers were attached after the setters, so the string holds only what Loaded() itself
  // would fire.
  loading->Loaded();
  EXPECT_EQ(loading->ActivePage(), pageA);
  EXPECT_EQ(loading->TabIndex(), 0);
  EXPECT_TRUE(pageA->Visible());
  EXPECT_FALSE(pageB->Visible());
  EXPECT_EQ(events, "");

  // A default page wins over the stored one.
  auto* second = new TRzPageControl(&other);
  second->ComponentState.Include(csLoading);
  second->SetParent(&other);
  TRzTabSheet* pageC = new TRzTabSheet(&other);
  TRzTabSheet* pageD = new TRzTabSheet(&other);
  for (TRzTabSheet* p : {pageC, pageD}) p->SetPageControl(second);
  second->SetActivePage(pageC);
  second->SetActivePageDefault(pageD);
  second->Loaded();
  EXPECT_EQ(second->ActivePage(), pageD);
  // The tab selection must follow the default page too: D is the second page, hence 1.
  EXPECT_EQ(second->TabIndex(), 1);
  EXPECT_FALSE(pageC->Visible());
  EXPECT_TRUE(pageD->Visible());
}

TEST_F(PageControl, SavingResourcesGivesUpTheHiddenPagesWindows) {
  TEdit edit(&form);
  edit.SetParent(b);
  pages->HandleNeeded();
  ASSERT_TRUE(b->HandleAllocated());
  // Takes effect at once on hidden pages, without waiting for the next switch.
  pages->SetSaveResources(true);
  EXPECT_FALSE(b->HandleAllocated());
  EXPECT_TRUE(a->HandleAllocated());
  pages->SetActivePage(b);
  EXPECT_TRUE(b->HandleAllocated());
  // Only the window was given up; the edit is still a child of B.
  EXPECT_EQ(b->ControlCount(), 1);
  EXPECT_FALSE(a->HandleAllocated());
}

TEST_F(PageControl, TheRenamerWindowsTabRowFitsInOneRow) {
  // As the main window has it: three captions with 16 x 16 images along an 839-pixel row.
  form.HandleNeeded();
  TImageList images(&form);
  images.SetSize(16, 16);
  pages->SetImages(&images);
  pages->SetWidth(839);
  a->SetText("Parameters");
  b->SetText("Debug : EXIF/IPTC Reader");
  c->SetText("About");
  for (int i = 0; i < 3; ++i) pages->Pages(i)->SetImageIndex(i);
  layOut();
  EXPECT_EQ(pages->FixedDimension(), 22);
  EXPECT_FALSE(pages->RowScrolls());
  EXPECT_EQ(pages->TabRect(0).Left, pages->Margin());
  // Neighbouring tabs overlap by 22 / 2 - 1 = 10 pixels: a tab that ends at 100 is followed by one
  // starting at 90.
  for (int i = 1; i < 3; ++i) EXPECT_EQ(pages->TabRect(i).Left, pages->TabRect(i - 1).Right - (22 / 2 - 1)) << i;
  // The image list is local and is destroyed before the fixture's form, so the control must let go
  // of it first.
  pages->SetImages(nullptr);
}

}  // namespace
