// A form dragged into a docking panel through the toolkit's own mouse delivery, on the offscreen
// platform: the host's window shows the form under its caption bar, and a click on the bar's
// close box through the toolkit closes it.
#include <gtest/gtest.h>


#include "controls/RzPanel.h"
#include "platform/forms.h"
#include "platform/toolkitinput.h"
#include "tests/controls/canvas_fixture.h"

namespace {

using rztest::pixelsOf;

TEST(PanelDockingThroughToolkit, AFormDraggedIntoThePanelShowsUnderItsCaptionBar) {
  TForm host(nullptr);
  host.SetBounds(0, 0, 400, 300);
  auto* panel = new TRzPanel(&host);
  panel->SetParent(&host);
  panel->SetBounds(10, 10, 300, 200);
  panel->DockSite = true;
  panel->UseDockManager = true;
  auto* tool = new TForm(nullptr);
  tool->SetCaption("Tools");
  tool->SetBounds(450, 20, 150, 100);
  tool->SetColor(clAqua);
  tool->DragKind = dkDock;
  tool->DragMode = dmAutomatic;
  host.Show();
  tool->Show();
  Application->ProcessMessages();

  vep::testing::dragThroughToolkit(tool, 20, 20, panel, 150, 120);
  Application->ProcessMessages();
  ASSERT_EQ(tool->HostDockSite(), panel);
  EXPECT_EQ(tool->BoundsRect(), TRect(2, 16, 298, 198));

  TBitmap shot;
  vep::testing::grabWindow(&host, shot);
  const TPoint o = panel->ClientToScreen({0, 0});
  const int dx = o.X - host.ClientOrigin().X, dy = o.Y - host.ClientOrigin().Y;
  const TRect bar{dx + 2, dy + 2, dx + 298, dy + 16};
  const TRect client{dx + 2, dy + 16, dx + 298, dy + 198};
  EXPECT_GT(pixelsOf(shot, bar, ColorToRGB(clInactiveCaption)), bar.Width() * bar.Height() / 2);
  EXPECT_GT(pixelsOf(shot, client, ColorToRGB(clAqua)), client.Width() * client.Height() * 9 / 10);

  // The close box, clicked as a mouse would: the form closes and the panel shows its own face.
  vep::testing::clickThroughToolkit(panel, 298 - 9, 2 + 6);
  Application->ProcessMessages();
  EXPECT_FALSE(tool->Visible());
  vep::testing::grabWindow(&host, shot);
  EXPECT_EQ(pixelsOf(shot, bar, ColorToRGB(clInactiveCaption)), 0);
  EXPECT_EQ(pixelsOf(shot, client, ColorToRGB(clAqua)), 0);
}

}  // namespace
