// Dock sites and dock clients through the layer: docking by hand and by dragging, floating
// again, the events in their order; and the show-control request passing up the parents.
#include <gtest/gtest.h>

#include <string>

#include "platform/forms.h"
#include "platform/stdctrls.h"

namespace {

// A host window with a panel that is a dock site, and a form floating beside it that docks.
class Docking : public ::testing::Test {
 protected:
  void SetUp() override {
    host.SetBounds(0, 0, 400, 300);
    site = new TPanel(&host);
    site->SetName("site");
    site->SetParent(&host);
    site->SetBounds(100, 50, 200, 150);
    site->DockSite = true;
    tool = new TForm(nullptr);
    tool->SetName("tool");
    tool->SetBounds(500, 40, 120, 80);
    tool->DragKind = dkDock;
    tool->DragMode = dmAutomatic;
    // Every docking event, in the order it fires.
    site->OnGetSiteInfo = [this](TObject*, TControl* client, TRect&, TPoint, bool&) {
      log += "siteinfo " + client->Name() + ";";
    };
    site->OnDockOver = [this](TObject*, TDragDockObject*, int, int, TDragState state, bool& accept) {
      static const char* const kStates[] = {"enter", "leave", "move"};
      log += std::string("over ") + kStates[state] + ";";
      accept = acceptDock;
    };
    site->OnDockDrop = [this](TObject*, TDragDockObject* source, int, int) {
      log += "drop " + source->Control()->Name() + ";";
    };
    site->OnUnDock = [this](TObject*, TControl* client, TWinControl* target, bool& allow) {
      log += "undock " + client->Name() + " to " + (target ? target->Name() : "none") + ";";
      allow = allowUndock;
    };
    tool->OnStartDock = [this](TObject*, TDragDockObject*) { log += "start;"; };
    tool->OnEndDock = [this](TObject*, TObject* target, int, int) {
      log += std::string("end ") + (target ? static_cast<TComponent*>(target)->Name() : "none") + ";";
    };
    host.Show();
    tool->Show();
  }
  void TearDown() override {
    vep::testing::mouseLeaveAll();
    if (!tool->Parent()) delete tool;  // docked, it goes with the host
  }
  // Drags the tool by its client point (10, 10) to a screen point, in steps.
  void dragToolTo(TPoint screen) {
    vep::testing::mouseDown(tool, mbLeft, 10, 10);
    const TPoint from = tool->ClientToScreen({10, 10});
    for (int step = 1; step <= 4; ++step) {
      const TPoint p{from.X + (screen.X - from.X) * step / 4, from.Y + (screen.Y - from.Y) * step / 4};
      const TPoint q = tool->ScreenToClient(p);
      vep::testing::mouseMove(tool, q.X, q.Y, {ssLeft});
    }
    const TPoint q = tool->ScreenToClient(screen);
    vep::testing::mouseUp(tool, mbLeft, q.X, q.Y);
  }

  TForm host{nullptr};
  TPanel* site = nullptr;
  TForm* tool = nullptr;
  std::string log;
  bool acceptDock = true;
  bool allowUndock = true;
};

TEST_F(Docking, ManualDockPutsTheFormIntoTheSiteAndFloatingBringsItBackAtItsSize) {
  ASSERT_TRUE(tool->ManualDock(site));
  EXPECT_EQ(log, "drop tool;");
  EXPECT_EQ(tool->Parent(), site);
  EXPECT_EQ(tool->HostDockSite(), site);
  ASSERT_EQ(site->DockClientCount(), 1);
  EXPECT_EQ(site->DockClients(0), tool);
  EXPECT_TRUE(tool->Showing());  // part of the host's window now
  EXPECT_EQ(tool->ClientOrigin(), site->ClientToScreen({tool->Left(), tool->Top()}));

  tool->SetBounds(0, 0, 200, 150);  // as a site lays its client out
  log.clear();
  allowUndock = false;
  EXPECT_FALSE(tool->ManualDock(nullptr));
  EXPECT_EQ(tool->Parent(), site);

  log.clear();
  allowUndock = true;
  const TPoint at = site->ClientToScreen({0, 0});
  ASSERT_TRUE(tool->ManualDock(nullptr));
  EXPECT_EQ(log, "undock tool to none;");
  EXPECT_EQ(tool->Parent(), nullptr);
  EXPECT_EQ(tool->HostDockSite(), nullptr);
  EXPECT_EQ(site->DockClientCount(), 0);
  EXPECT_EQ(tool->BoundsRect(), TRect(at.X, at.Y, at.X + 120, at.Y + 80));  // its size from before
  EXPECT_TRUE(tool->Showing());
  EXPECT_TRUE(tool->HandleAllocated());  // a window of its own again
}

TEST_F(Docking, OnlyFormsFloat) {
  TPanel inner(nullptr);
  inner.SetParent(site);
  inner.DragKind = dkDock;
  ASSERT_TRUE(inner.ManualDock(site));
  EXPECT_FALSE(inner.ManualDock(nullptr));
  EXPECT_EQ(inner.Parent(), site);
  EXPECT_EQ(inner.HostDockSite(), site);
  inner.SetParent(nullptr);
}

TEST_F(Docking, DraggingTheFormOntoTheSiteDocksItWithTheEventsInOrder) {
  const struct {
    const char* name;
    bool accept;
    TPoint to;  // screen point where the mouse is let go (the path crosses the site only there)
    const char* events;
    bool docks;
  } kDrags[] = {
      {"onto the site", true, {200, 100}, "start;siteinfo tool;over enter;siteinfo tool;over move;", true},
      {"refused by the site", false, {200, 100}, "start;siteinfo tool;over enter;siteinfo tool;over move;", false},
      {"beside the site", true, {350, 250}, "start;", false},
  };
  for (const auto& c : kDrags) {
    SCOPED_TRACE(c.name);
    log.clear();
    acceptDock = c.accept;
    tool->SetBounds(500, 40, 120, 80);
    dragToolTo(c.to);
    if (c.docks) {
      EXPECT_EQ(log, std::string(c.events) + "drop tool;end site;");
      EXPECT_EQ(tool->Parent(), site);
      EXPECT_EQ(tool->BoundsRect(), TRect(0, 0, 200, 150));  // the site's rectangle
      ASSERT_TRUE(tool->ManualDock(nullptr));
    } else {
      EXPECT_EQ(log, std::string(c.events) + "end none;");
      EXPECT_EQ(tool->Parent(), nullptr);
      // A form let go outside a site floats where it was dropped.
      EXPECT_EQ(tool->ClientToScreen({10, 10}), c.to);
    }
  }
}

TEST_F(Docking, EscapeCancelsADockDragWhereItIs) {
  vep::testing::mouseDown(tool, mbLeft, 10, 10);
  const TPoint q = tool->ScreenToClient({200, 100});
  vep::testing::mouseMove(tool, q.X, q.Y, {ssLeft});
  vep::testing::keyPress(VK_ESCAPE);
  vep::testing::mouseUp(tool, mbLeft, q.X, q.Y);
  EXPECT_EQ(log, "start;siteinfo tool;over enter;end none;");
  EXPECT_EQ(tool->Parent(), nullptr);
  EXPECT_EQ(tool->Left(), 500);
}

TEST_F(Docking, AFormCannotDockIntoItselfAndTheFailedDockChangesNothing) {
  // Docking the host into a site inside it would make it its own parent.
  EXPECT_THROW(host.ManualDock(site), EInvalidOperation);
  EXPECT_EQ(host.Parent(), nullptr);
  EXPECT_EQ(host.HostDockSite(), nullptr);
  EXPECT_EQ(site->DockClientCount(), 0);
  EXPECT_TRUE(host.HandleAllocated());  // its window stays
  EXPECT_EQ(log, "");
}

// Records the show-control requests that reach it.
struct ShowProbe : TPanel {
  using TPanel::TPanel;
  void ShowControl(TControl* AControl) override {
    requests += AControl->Name() + ";";
    TPanel::ShowControl(AControl);
  }
  std::string requests;
};

TEST(ShowControlRequest, ShowingOrFocusingAControlInAHiddenContainerAsksThroughEveryParent) {
  TForm form(nullptr);
  auto* outer = new ShowProbe(&form);
  outer->SetName("outer");
  outer->SetParent(&form);
  auto* middle = new ShowProbe(&form);
  middle->SetName("middle");
  middle->SetParent(outer);
  auto* edit = new TEdit(&form);
  edit->SetName("edit");
  edit->SetParent(middle);

  edit->Show();  // shown already: the request still goes out, as a container may hide it
  EXPECT_EQ(middle->requests, "edit;");
  EXPECT_EQ(outer->requests, "middle;");

  middle->requests.clear();
  outer->requests.clear();
  edit->SetFocus();  // nothing hides it: no request
  EXPECT_EQ(middle->requests, "");

  middle->Hide();
  edit->SetFocus();
  EXPECT_EQ(middle->requests, "edit;");
  EXPECT_EQ(outer->requests, "middle;");
}

}  // namespace
