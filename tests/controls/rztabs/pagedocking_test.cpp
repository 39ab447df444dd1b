// The page control's forms docked as pages, its pages in form streams, and the page shown for a
// control on it that is asked to show or take the focus.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/formstreams.h"
#include "platform/stdctrls.h"
#include "tests/controls/rztabs/page_fixture.h"

namespace {

using rztest::PageControl;

std::string pageNames(TRzPageControl* pages) {
  std::string s;
  for (int i = 0; i < pages->PageCount(); ++i) s += pages->Pages(i)->Name();
  return s;
}

TEST_F(PageControl, ThePagesClassIsRegisteredForFormStreams) {
  TComponent* made = FindClass("TRzTabSheet")(&form);
  EXPECT_NE(dynamic_cast<TRzTabSheet*>(made), nullptr);
  EXPECT_EQ(RegisteredClassName(*a), "TRzTabSheet");
  delete made;
}

TEST_F(PageControl, PagesAreWrittenInPageOrderAndReadBackInIt) {
  a->SetName("A");
  b->SetName("B");
  c->SetName("C");
  auto* edit = new TEdit(&form);
  edit->SetName("OnA");
  edit->SetParent(a);
  c->SetPageIndex(0);
  pages->SetActivePage(c);  // brings C to the front: the z-order (B A C) is not the page order
  std::string written;
  pages->GetChildren([&](TComponent* child) { written += child->Name(); }, &form);
  EXPECT_EQ(written, "CAB");

  RegisterClass<TForm>("TForm");
  RegisterClass<TRzPageControl>("TRzPageControl");
  RegisterClass<TEdit>("TEdit");
  TMemoryStream stream;
  TWriter(stream).WriteRootComponent(&form);
  TForm copy(nullptr);
  stream.SetPosition(0);
  TReader(stream).ReadRootComponent(&copy);
  for (const char* name : {"TForm", "TRzPageControl", "TEdit"}) UnRegisterClass(name);

  ASSERT_EQ(copy.ControlCount(), 1);
  auto* pagesCopy = dynamic_cast<TRzPageControl*>(copy.Controls(0));
  ASSERT_NE(pagesCopy, nullptr);
  EXPECT_EQ(pageNames(pagesCopy), "CAB");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(pagesCopy->Pages(i)->PageControl(), pagesCopy);
  EXPECT_EQ(pagesCopy->Tabs()->Count(), 3);
  auto* aCopy = dynamic_cast<TRzTabSheet*>(copy.FindComponent("A"));
  ASSERT_NE(aCopy, nullptr);
  ASSERT_EQ(aCopy->ControlCount(), 1);
  EXPECT_EQ(aCopy->Controls(0)->Name(), "OnA");

  // A stream's child position moves the page.
  pagesCopy->SetChildOrder(copy.FindComponent("B"), 0);
  EXPECT_EQ(pageNames(pagesCopy), "BCA");
}

// A page control on a form that is a dock site, and a form that docks into it.
class PageDocking : public PageControl {
 protected:
  void SetUp() override {
    PageControl::SetUp();
    a->SetName("A");
    b->SetName("B");
    c->SetName("C");
    pages->DockSite = true;
    tool = new TForm(nullptr);
    tool->SetName("tool");
    tool->SetCaption("Tools");
    tool->SetBounds(500, 40, 120, 80);
    tool->DragKind = dkDock;
    pages->OnDockDrop = [this](TObject*, TDragDockObject* source, int, int) {
      docks += "drop " + source->Control()->Name() + ";";
    };
    pages->OnUnDock = [this](TObject*, TControl* client, TWinControl*, bool&) {
      docks += "undock " + client->Name() + ";";
    };
    form.Show();
    tool->Show();
  }
  void TearDown() override {
    if (!tool->Parent()) delete tool;  // docked, it goes with its page
    PageControl::TearDown();
  }
  TRzTabSheet* toolPage() const { return dynamic_cast<TRzTabSheet*>(tool->Parent()); }

  TForm* tool = nullptr;
  std::string docks;
};

TEST_F(PageDocking, ADockedFormBecomesAPageWithItsCaptionAndUndockingRemovesIt) {
  ASSERT_TRUE(tool->ManualDock(pages));
  EXPECT_EQ(docks, "drop tool;");
  ASSERT_EQ(pages->PageCount(), 4);
  TRzTabSheet* page = toolPage();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(pages->Pages(3), page);
  EXPECT_EQ(page->Owner(), pages);
  EXPECT_EQ(page->GetText(), "Tools");
  EXPECT_EQ(pages->ActivePage(), page);
  EXPECT_EQ(showing(), "Tools");
  EXPECT_EQ(tool->HostDockSite(), pages);
  EXPECT_EQ(tool->Align(), alClient);
  EXPECT_EQ(tool->BoundsRect(), page->ClientRect());
  EXPECT_TRUE(tool->Showing());

  // The tab follows the form's caption (its first line) and visibility.
  tool->SetCaption("Colours\r\nand brushes");
  EXPECT_EQ(page->GetText(), "Colours");
  EXPECT_EQ(pages->Tabs()->Items(3)->Caption, "Colours");
  tool->Hide();
  EXPECT_FALSE(page->TabVisible());
  EXPECT_EQ(pages->Tabs()->Count(), 3);
  tool->Show();
  EXPECT_TRUE(page->TabVisible());

  docks.clear();
  ASSERT_TRUE(tool->ManualDock(nullptr));
  EXPECT_EQ(docks, "undock tool;");
  EXPECT_EQ(pageNames(pages), "ABC");  // the page went with the form
  EXPECT_EQ(pages->ActivePage(), a);  // the next page, wrapping around
  EXPECT_EQ(tool->Parent(), nullptr);
  EXPECT_EQ(tool->HostDockSite(), nullptr);
  EXPECT_EQ(tool->Align(), alNone);
  EXPECT_EQ(tool->Width(), 120);
  EXPECT_EQ(tool->Height(), 80);
}

TEST_F(PageDocking, AHiddenFormDocksOnAPageWithoutATab) {
  tool->Hide();
  ASSERT_TRUE(tool->ManualDock(pages));
  TRzTabSheet* page = toolPage();
  ASSERT_NE(page, nullptr);
  EXPECT_FALSE(page->TabVisible());
  EXPECT_EQ(pages->ActivePage(), a);
  EXPECT_EQ(pages->Tabs()->Count(), 3);
}

TEST_F(PageDocking, AFormDockedHereCannotDockAgainAndAFailedDockLeavesNoPage) {
  ASSERT_TRUE(tool->ManualDock(pages));
  TRect influence;
  bool canDock = true;
  pages->GetSiteInfo(tool, influence, {0, 0}, canDock);
  EXPECT_FALSE(canDock);
  TForm other(nullptr);
  canDock = true;
  pages->GetSiteInfo(&other, influence, {0, 0}, canDock);
  EXPECT_TRUE(canDock);

  // The page control's own form cannot become one of its pages.
  EXPECT_THROW(form.ManualDock(pages), EInvalidOperation);
  EXPECT_EQ(pages->PageCount(), 4);
  EXPECT_EQ(form.Parent(), nullptr);
}

TEST_F(PageDocking, ADoubleClickOnTheTabOfADockedFormUndocksItWhenAllowed) {
  ASSERT_TRUE(tool->ManualDock(pages));
  layOut();
  const TPoint p = centreOf(3);
  pages->SetDblClickUndocks(false);
  vep::testing::doubleClick(pages, p.X, p.Y);
  EXPECT_EQ(pages->PageCount(), 4);

  pages->SetDblClickUndocks(true);
  const TPoint onA = centreOf(0);
  vep::testing::doubleClick(pages, onA.X, onA.Y);  // no form docked there
  EXPECT_EQ(pages->PageCount(), 4);
  pages->SetActivePageIndex(3);
  vep::testing::doubleClick(pages, p.X, p.Y);
  EXPECT_EQ(pages->PageCount(), 3);
  EXPECT_EQ(tool->Parent(), nullptr);
}

TEST_F(PageDocking, ADockedFormIsDraggedOffByItsTab) {
  ASSERT_TRUE(tool->ManualDock(pages));
  layOut();
  const TPoint p = centreOf(3);
  vep::testing::mouseDown(pages, mbLeft, p.X, p.Y);
  vep::testing::mouseMove(pages, p.X + 2, p.Y, {ssLeft});  // within the threshold: still a click
  EXPECT_EQ(tool->Parent(), toolPage());
  // Let go outside every window: the form floats there with its old size.
  const TPoint away = pages->ScreenToClient({700, 400});
  vep::testing::mouseMove(pages, away.X, away.Y, {ssLeft});
  vep::testing::mouseUp(pages, mbLeft, away.X, away.Y);
  EXPECT_EQ(tool->Parent(), nullptr);
  EXPECT_EQ(pages->PageCount(), 3);
  EXPECT_EQ(tool->Width(), 120);
  EXPECT_EQ(docks, "drop tool;undock tool;");
}

TEST_F(PageControl, AControlOnAHiddenPageAskedToShowOrTakeTheFocusShowsItsPage) {
  // An edit on the second page, and one inside a panel on the third.
  auto* onB = new TEdit(&form);
  onB->SetParent(b);
  auto* panel = new TPanel(&form);
  panel->SetParent(c);
  auto* onC = new TEdit(&form);
  onC->SetParent(panel);
  form.Show();
  const struct {
    const char* name;
    TEdit* edit;
    bool focus;  // SetFocus, else Show
    bool allow;  // what OnChanging answers
    TRzTabSheet* page;
    const char* events;
  } kCases[] = {
      {"focus on the second page", onB, true, true, b, "changing 1;change;page;"},
      {"show on the second page", onB, false, true, b, "changing 1;change;page;"},
      {"focus inside a panel on the third page", onC, true, true, c, "changing 2;change;page;"},
      {"focus refused by OnChanging", onB, true, false, a, "changing 1;"},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.name);
    pages->SetActivePage(a);
    log.clear();
    allowChange = k.allow;
    if (k.focus)
      k.edit->SetFocus();
    else
      k.edit->Show();
    EXPECT_EQ(pages->ActivePage(), k.page);
    EXPECT_EQ(showing(), k.page->GetText());
    EXPECT_EQ(log, k.events);
    if (k.focus) {
      EXPECT_EQ(k.edit->Focused(), k.allow);
    }
  }
}

}  // namespace
