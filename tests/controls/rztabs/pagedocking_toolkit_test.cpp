// A form dragged onto the page control through the toolkit's own mouse delivery, on the offscreen
// platform: the toolkit finds the widgets, and the docked form is painted on its new page in
// the host's window as the toolkit shows it.
#include <gtest/gtest.h>

#include <string>

#include "controls/RzTabs.h"
#include "platform/forms.h"
#include "platform/toolkitinput.h"
#include "tests/controls/canvas_fixture.h"

namespace {

using rztest::pixelsOf;

TEST(PageDockingThroughToolkit, AFormDraggedOntoThePageControlBecomesItsShownPage) {
  TForm host(nullptr);
  host.SetBounds(0, 0, 400, 300);
  auto* pages = new TRzPageControl(&host);
  pages->SetParent(&host);
  pages->SetBounds(10, 10, 300, 200);
  pages->DockSite = true;
  for (const char* caption : {"First", "Second"}) {
    auto* page = new TRzTabSheet(&host);
    page->SetPageControl(pages);
    page->SetCaption(caption);
  }
  pages->SetActivePageIndex(0);
  auto* tool = new TForm(nullptr);
  tool->SetCaption("Tools");
  tool->SetBounds(450, 20, 150, 100);
  tool->SetColor(clAqua);
  tool->DragKind = dkDock;
  tool->DragMode = dmAutomatic;
  std::string events;
  tool->OnStartDock = [&](TObject*, TDragDockObject*) { events += "start;"; };
  tool->OnEndDock = [&](TObject*, TObject* target, int, int) { events += target == pages ? "end;" : "end elsewhere;"; };
  host.Show();
  tool->Show();
  Application->ProcessMessages();

  vep::testing::dragThroughToolkit(tool, 20, 20, pages, 150, 120);
  Application->ProcessMessages();

  EXPECT_EQ(events, "start;end;");
  ASSERT_EQ(pages->PageCount(), 3);
  TRzTabSheet* docked = pages->Pages(2);
  EXPECT_EQ(tool->Parent(), docked);
  EXPECT_EQ(docked->GetText(), "Tools");
  EXPECT_EQ(pages->ActivePage(), docked);
  EXPECT_EQ(pages->TabIndex(), 2);

  // The host's window shows the form over the page's area.
  TBitmap shot;
  vep::testing::grabWindow(&host, shot);
  const TPoint o = docked->ClientToScreen({0, 0});
  const TRect area{o.X - host.Left(), o.Y - host.Top(), o.X - host.Left() + docked->Width(),
                   o.Y - host.Top() + docked->Height()};
  EXPECT_GT(pixelsOf(shot, area, ColorToRGB(clAqua)), area.Width() * area.Height() * 9 / 10);
}

}  // namespace
