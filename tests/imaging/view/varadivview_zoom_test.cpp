// Zoom, scrolling and coordinates: tables, limits, scroll bars and their
// requests, the wheel through the toolkit's input, smooth scrolling and the
// navigator.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/timers.h"
#include "tests/imaging/view/view_fixture.h"

namespace {
using viewtest::ShownView;

// Runs on the fixture's borderless 300 x 300 view. A case gives it a picture, changes zoom, origin
// or input settings, and reads the effect back through the coordinate conversions, the view origin
// or the scroll bars. Cases that depend on an exact display size set their own bounds or switch
// the scroll bars off, since a shown bar takes room from the image.
class Zoom : public ShownView {};

TEST_F(Zoom, TablesTruncateAt400Percent) {
  view->SetBounds(0, 0, 50, 50);
  picture(10, 10);
  view->SetZoom(400);
  EXPECT_EQ(view->ZoomedWidth(), 40);
  // The 40 zoomed columns leave 10 of the 50 free, half of them on each side.
  EXPECT_EQ(view->DisplayOffsetX(), 5);
  // Each image pixel covers four columns: offsets 0 to 3 give pixel 0, and offset 4 is the first
  // to give pixel 1.
  for (int c = 0; c < 12; ++c) EXPECT_EQ(view->XScr2Bmp(view->DisplayOffsetX() + c), c / 4) << c;
  EXPECT_EQ(view->XBmp2Scr(2), view->DisplayOffsetX() + 8);
}

TEST_F(Zoom, TablesHoldEveryColumnPastTheImageEdge) {
  // 100 columns at 400 % in 101: a last, partly shown column makes the tables
  // reach one destination width beyond the zoomed image.
  view->SetScrollBars(ssNone);
  view->SetBounds(0, 0, 101, 101);
  picture(100, 100);
  view->SetZoom(400);
  int mx = 0, my = 0;
  view->GetMaxViewXY(mx, my);
  // Origin 0 starts on a pixel boundary and 3 starts inside a pixel, so column 1 already shows
  // pixel 1. The largest origin brings the right and bottom edges into view.
  for (int origin : {0, 3, mx}) {
    SCOPED_TRACE(origin);
    view->SetViewXY(origin, origin);
    for (int x = 0; x < 101; ++x) {
      const int b = view->XScr2Bmp(x);
      ASSERT_GE(b, 0);
      ASSERT_LE(b, 99);
      // The cap at 99 keeps a column past the zoomed image on the last pixel instead of reading
      // beyond it.
      EXPECT_EQ(b, std::min((origin + x) / 4, 99));
    }
    paint();  // composes through the same tables
  }
}

TEST_F(Zoom, InvalidZoomsChangeNothingButAreAnnounced) {
  picture(50, 50);
  std::vector<std::pair<int, double>> seen;
  view->OnViewChanging = [&](TObject*, int change, double value) { seen.push_back({change, value}); };
  view->SetZoom(0);
  view->SetZoom(-5);
  EXPECT_EQ(view->ZoomX(), 100);
  ASSERT_EQ(seen.size(), 2u);
  // The handler gets the value that was asked for, not the zoom that stays in force.
  EXPECT_EQ(seen[1], std::make_pair(2, -5.0));
}

TEST_F(Zoom, LimitsCentringAndOptimalZoom) {
  view->SetBounds(0, 0, 200, 200);
  picture(100, 100);
  // Starting from -1 proves that the zeros were written by the call.
  int mx = -1, my = -1;
  view->GetMaxViewXY(mx, my);
  EXPECT_EQ(mx, 0);
  EXPECT_EQ(my, 0);
  EXPECT_EQ(view->DisplayOffsetX(), 50);
  EXPECT_EQ(view->DisplayOffsetY(), 50);
  EXPECT_FALSE(view->CanScroll());

  view->SetBorderStyle(bsSingle);  // a 2-pixel edge on each side
  // The edges take 4 pixels each way, leaving 400 x 300. Both 400 / 4000 and 300 / 3000 give 10 %,
  // so neither axis limits the other.
  view->SetBounds(0, 0, 404, 304);
  picture(4000, 3000);
  EXPECT_DOUBLE_EQ(view->GetOptimalZoom(), 10.0);
  view->Fit();
  EXPECT_DOUBLE_EQ(view->ZoomX(), 10.0);
}

TEST_F(Zoom, ApplyZoomKeepsTheCentre) {
  // Without bars the display stays 300 x 300 at both zooms, so 150 remains its centre.
  view->SetScrollBars(ssNone);
  picture(1000, 1000);
  view->SetViewXY(200, 300);
  const int bx = view->XScr2Bmp(150), by = view->YScr2Bmp(150);
  view->SetZoom(200);
  // Column 150 shows pixel 350 at first. At 200 % that pixel starts at 700, so the origin has to
  // move to about 550; one pixel of tolerance covers the rounding.
  EXPECT_NEAR(view->XScr2Bmp(150), bx, 1);
  EXPECT_NEAR(view->YScr2Bmp(150), by, 1);
}

TEST_F(Zoom, ScrollBarsFollowTheLimits) {
  // Only the width exceeds the view, so one bar is expected and the other must stay hidden.
  picture(1000, 100);
  int mx = 0, my = 0;
  view->GetMaxViewXY(mx, my);
  EXPECT_GT(mx, 0);
  EXPECT_EQ(my, 0);
  EXPECT_TRUE(view->HorzBarShown());
  EXPECT_FALSE(view->VertBarShown());
  EXPECT_TRUE(ScrollBarVisible(view, SB_HORZ));
  // The ratio is view pixels per bar unit, with the whole zoomed width spread over 65536 units.
  // For a width of 1000, origin 300 is 19660.8 units, cut to 19660.
  EXPECT_DOUBLE_EQ(view->HScrollRatio(), (view->GetDisplayWidth() + mx) / 65536.0);
  view->SetViewX(300);
  EXPECT_EQ(GetScrollPos(view, SB_HORZ), int(300 / view->HScrollRatio()));
  view->SetScrollBars(ssNone);
  EXPECT_FALSE(ScrollBarVisible(view, SB_HORZ));
}

TEST_F(Zoom, ScrollRequests) {
  picture(2000, 2000);
  // A zoom that is no multiple of 100 shows the truncation: 2 x 3 gives 6, where 2.5 x 3 would
  // give 7.5.
  view->SetZoom(250);
  view->SetViewXY(0, 0);
  // Scroll messages carry the request code in the low word of WPARAM and the thumb position in the
  // high word.
  auto send = [&](UINT msg, WPARAM code, int pos = 0) { view->Perform(msg, WPARAM(MakeLParam(int(code), pos)), 0); };
  view->HScrollBarParams.LineStep = 3;
  send(WM_HSCROLL, SB_LINEDOWN);
  EXPECT_EQ(view->ViewX(), 6) << "trunc(250 / 100) x LineStep";
  send(WM_HSCROLL, SB_LINEUP);
  EXPECT_EQ(view->ViewX(), 0);
  send(WM_VSCROLL, SB_PAGEDOWN);
  EXPECT_EQ(view->ViewY(), view->GetDisplayHeight());
  send(WM_VSCROLL, SB_BOTTOM);
  int mx = 0, my = 0;
  view->GetMaxViewXY(mx, my);
  EXPECT_EQ(view->ViewY(), my);
  send(WM_VSCROLL, SB_TOP);
  EXPECT_EQ(view->ViewY(), 0);

  view->HScrollBarParams.TrackThumb = false;
  // ViewX is back at 0 after the line up, so a move caused by tracking would show. With TrackThumb
  // off, the view waits for the final thumb position.
  send(WM_HSCROLL, SB_THUMBTRACK, 1000);
  EXPECT_EQ(view->ViewX(), 0) << "tracking is ignored";
  send(WM_HSCROLL, SB_THUMBPOSITION, 1000);
  EXPECT_EQ(view->ViewX(), int(std::nearbyint(1000 * view->HScrollRatio())));
  view->HScrollBarParams.TrackThumb = true;
  // 2000 columns at 250 % are 5000, about 0.0763 per bar unit. Position 2000 is then 152.6, which
  // rounds to 153, so truncation would be noticed.
  send(WM_HSCROLL, SB_THUMBTRACK, 2000);
  EXPECT_EQ(view->ViewX(), int(std::nearbyint(2000 * view->HScrollRatio())));
}

TEST_F(Zoom, WheelZoomsAroundTheMouse) {
  picture(400, 400);
  vep::testing::mouseWheel(view, 100, 100, WHEEL_DELTA);
  EXPECT_DOUBLE_EQ(view->ZoomX(), 92) << "away from the user zooms out";
  // Back to 100, because the wheel step is a share of the current zoom and would otherwise be
  // taken from 92.
  view->SetZoom(100);
  vep::testing::mouseWheel(view, 100, 100, -WHEEL_DELTA);
  EXPECT_DOUBLE_EQ(view->ZoomX(), 108);

  double asked = 0;
  // The handler receives the proposed zoom by reference, so what it writes there replaces the
  // proposal.
  view->OnZoomIn = [&](TObject*, double& z) {
    asked = z;
    z = 150;
  };
  view->MouseWheelParams.ZoomAtMouse = true;
  // Read before the wheel turns: these are the image pixels that have to be under the mouse again
  // afterwards.
  const int bx = view->XScr2Bmp(150), by = view->YScr2Bmp(120);
  vep::testing::mouseWheel(view, 150, 120, -WHEEL_DELTA);
  EXPECT_DOUBLE_EQ(asked, 117) << "108 + round(8 x 108 / 100)";
  EXPECT_DOUBLE_EQ(view->ZoomX(), 150) << "the handler's zoom is taken";
  EXPECT_EQ(view->XScr2Bmp(150), bx) << "the point under the mouse stays";
  EXPECT_EQ(view->YScr2Bmp(120), by);

  view->AutoFit = true;
  vep::testing::mouseWheel(view, 150, 120, WHEEL_DELTA);
  EXPECT_DOUBLE_EQ(view->ZoomX(), 150) << "no wheel zoom while fitting";
}

TEST_F(Zoom, WheelScrollsSidewaysWhenOnlyThatWayScrolls) {
  picture(1000, 100);
  view->MouseWheelParams.Action = 1;
  vep::testing::mouseWheel(view, 10, 10, -WHEEL_DELTA);
  EXPECT_EQ(view->ViewX(), 24) << "8 % of 300 per notch";
  vep::testing::mouseWheel(view, 10, 10, -WHEEL_DELTA);
  EXPECT_EQ(view->ViewX(), 48);
  vep::testing::mouseWheel(view, 10, 10, WHEEL_DELTA);
  EXPECT_EQ(view->ViewX(), 24);
  EXPECT_EQ(view->ViewY(), 0);
  // With StepKind 0 the step is a plain pixel count: 24 + 5 = 29, where 5 % of 300 would have
  // added 15. Holding Ctrl still scrolls here.
  view->MouseWheelParams.StepKind = 0;
  view->MouseWheelParams.StepValue = 5;
  vep::testing::mouseWheel(view, 10, 10, -WHEEL_DELTA, TShiftState{ssCtrl});
  EXPECT_EQ(view->ViewX(), 29) << "absolute steps";
}

TEST_F(Zoom, SmoothScrollEasesOntoItsTarget) {
  vep::testing::TestClock clock;
  picture(1000, 100);
  std::vector<int> origins;
  view->OnViewChange = [&](TObject*, int change) {
    if (change == 0) origins.push_back(view->ViewX());
  };
  view->SmoothScrollTo(100, 0);
  EXPECT_EQ(view->ViewX(), 12) << "the first step runs at once";
  for (int i = 0; i < 40; ++i) clock.advance(30);
  const std::vector<int> head(origins.begin(), origins.begin() + 5);
  // Each step is an eighth of the remaining distance, rounded with halves going to the even
  // number: 100 / 8 = 12.5 gives 12, 88 / 8 gives 11, 77 / 8 gives 10. At 96 the remaining 4 / 8 =
  // 0.5 rounds to 0, which ends the scroll after 23 steps.
  EXPECT_EQ(head, (std::vector<int>{12, 23, 33, 41, 48}));
  EXPECT_EQ(origins.size(), 23u);
  EXPECT_EQ(view->ViewX(), 96) << "the remaining 4 pixels round to no step";
  EXPECT_FALSE(view->SmoothScrolling());
}

TEST_F(Zoom, NavigatorFramesTheVisiblePartAndScrollsByItsOwnAxes) {
  picture(400, 600);
  auto* nav = new TVaradIvView(&form);
  nav->SetParent(&form);
  nav->SetBounds(400, 0, 200, 150);
  nav->HandleNeeded();
  // Only the x zoom changes, so the two axes differ and a mix-up between them would be seen.
  view->SetZoomX(200);
  view->SetNavigator(nav, 0);
  EXPECT_TRUE(nav->IsNavigator());
  EXPECT_EQ(nav->GetIEBitmap(), view->GetIEBitmap()) << "the navigator shows the same image";
  EXPECT_EQ(nav->SelectionBase, iesbBitmap);
  ASSERT_TRUE(nav->Selected());
  int x1, y1, x2, y2;
  nav->SelectedRect(x1, y1, x2, y2);
  EXPECT_EQ(x1, view->XScr2Bmp(view->DisplayOffsetX()));
  // The selection's right edge is inclusive, so x2 + 1 is the first pixel past the visible part.
  EXPECT_EQ(x2 + 1, view->XScr2Bmp(view->DisplayOffsetX() + view->ExtentX()));

  nav->Select(30, 40, 80, 90, 0);
  ASSERT_TRUE(nav->OnSelectionChanging);
  // Called by hand to apply the selection: 30 x 2 = 60 across and 40 x 1 = 40 down.
  nav->OnSelectionChanging(nav);
  EXPECT_EQ(view->ViewX(), 60) << "x by ZoomX (200 %)";
  EXPECT_EQ(view->ViewY(), 40) << "y by ZoomY (100 %)";

  // The user drags the frame in the navigator: the view follows.
  EXPECT_EQ(nav->MouseInteract(), ieMouseInteract(miSelect));
  nav->SelectedRect(x1, y1, x2, y2);
  // The middle of the frame is pressed, away from its edges, so that the drag moves the frame as a
  // whole.
  const int fx = nav->XBmp2Scr((x1 + x2) / 2), fy = nav->YBmp2Scr((y1 + y2) / 2);
  vep::testing::mouseDown(nav, mbLeft, fx, fy);
  vep::testing::mouseMove(nav, fx + 20, fy + 20, {ssLeft});
  vep::testing::mouseUp(nav, mbLeft, fx + 20, fy + 20);
  EXPECT_GT(view->ViewX(), 60);
  EXPECT_GT(view->ViewY(), 40);

  // The navigator follows the current layer, so removing the layer it showed is safe.
  view->LayersAdd();
  EXPECT_EQ(nav->GetIEBitmap(), view->GetIEBitmap());
  view->LayersRemove(1);
  EXPECT_EQ(nav->GetIEBitmap(), view->GetLayer(0)->Bitmap);
  // Uses the bitmap after the removal, which would fail if the navigator still pointed to the
  // removed layer's.
  nav->Update();

  delete nav;  // the main view forgets it
  EXPECT_EQ(view->Navigator(), nullptr);
  // Zooming after the delete makes the view run without its navigator; a pointer left behind would
  // be used here.
  view->SetZoom(50);
}

}  // namespace
