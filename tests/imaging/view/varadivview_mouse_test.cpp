// Mouse and keys on a shown view, all through the toolkit's own input path:
// the mode rules, click zoom, drag scrolling, selecting by dragging and by
// polygon, grips that turn over and scroll, moving, resizing and turning
// layers, the cursors and the special keys.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "imaging/proc/varadivproc.h"
#include "platform/timers.h"
#include "tests/imaging/view/view_fixture.h"

namespace {
using namespace vep::testing;
using viewtest::fillDistinct;
using viewtest::ShownView;

// Short form for the table rows: turns one mode into its bit, so that modes can be joined with |.
constexpr TIEMouseInteract mi(TIEMouseInteractItem a) { return ieMouseInteract(a); }

// Fixture for the input tests. Without scroll bars, and at the zoom the tests start with, mouse
// coordinates are also image coordinates until the view scrolls, and the expected numbers rely on
// that.
class Mouse : public ShownView {
 protected:
  void SetUp() override {
    // The base has to run first: view is used on the next line.
    ShownView::SetUp();
    view->SetScrollBars(ssNone);
  }
  // A picture, drawn once, as the user sees it before touching it.
  void shown(int w, int h) {
    picture(w, h);
    paint();
  }
  // Presses, moves in equal steps and lets go. Press and release carry just the modifiers, while
  // the moves also carry the button, as a real drag does. A button other than the left counts as
  // the right one.
  void drag(TMouseButton b, TPoint from, TPoint to, TShiftState shift = {}, int steps = 1) {
    mouseDown(view, b, from.X, from.Y, shift);
    const TShiftState held = shift + TShiftState{b == mbLeft ? ssLeft : ssRight};
    for (int i = 1; i <= steps; ++i)
      mouseMove(view, from.X + (to.X - from.X) * i / steps, from.Y + (to.Y - from.Y) * i / steps, held);
    mouseUp(view, b, to.X, to.Y, shift);
  }
  // A second layer of w x h at (x, y), current, drawn once so that its screen place is known.
  TIELayer* layer(int w, int h, int x, int y) {
    view->LayersAdd();
    // The new layer is already current, so GetIEBitmap() gives its bitmap and not that of layer 0.
    fillDistinct(*view->GetIEBitmap(), w, h);
    TIELayer* l = view->CurrentLayer();
    l->OffsetX = x;
    l->OffsetY = y;
    view->Update();
    paint();
    return l;
  }
};

// Modes that cannot work together are thinned out when they are set. Each row gives the modes
// already on, those asked for and those that remain: rotating pushes out resizing, for instance,
// while moving and resizing may stay together.
TEST(MouseModes, RulesKeepTheModesConsistent) {
  const struct {
    TIEMouseInteract from, set, kept;
  } kRows[] = {
      {0, mi(miSelect) | mi(miMoveLayers), mi(miSelect)},
      {mi(miSelect), mi(miSelect) | mi(miZoom), mi(miSelect) | mi(miZoom)},
      {0, mi(miZoom) | mi(miSelectPolygon), mi(miSelectPolygon)},
      {0, mi(miZoom) | mi(miScroll) | mi(miSelect), mi(miZoom) | mi(miScroll)},
      {0, mi(miRotateLayers) | mi(miMoveLayers) | mi(miResizeLayers), mi(miRotateLayers) | mi(miMoveLayers)},
      {0, mi(miMoveLayers) | mi(miResizeLayers), mi(miMoveLayers) | mi(miResizeLayers)},
      {0, mi(miSelectMagicWand) | mi(miZoom) | mi(miMovingScroll) | 0x8000, mi(miZoom) | mi(miMovingScroll) | 0x8000},
      {mi(miZoom), mi(miSelectMagicWand) | mi(miZoom), mi(miSelectMagicWand)},
      {0, mi(miMovingScroll), mi(miMovingScroll)},
  };
  for (const auto& r : kRows) {
    SCOPED_TRACE(testing::Message() << std::hex << r.from << " + " << r.set);
    TVaradIvView view(nullptr);
    // The first call matters because the result depends on what was on before. The wand added to a
    // view that already zooms replaces the zoom, but when both are new, in the row with moving
    // scroll, the wand is the one dropped.
    view.SetMouseInteract(r.from);
    view.SetMouseInteract(r.set);
    EXPECT_EQ(view.MouseInteract(), r.kept);
  }
}

// The turn stays a mere angle while the rotation mode is on, and is worked into the pixels when
// the mode is left: the 10 x 4 layer turned by 90 degrees becomes 4 wide.
TEST(MouseModes, LeavingRotationBakesTheTurns) {
  TVaradIvView view(nullptr);
  fillDistinct(*view.GetIEBitmap(), 50, 50);
  view.Update();
  view.LayersAdd();
  fillDistinct(*view.GetIEBitmap(), 10, 4);
  view.CurrentLayer()->SetRotate(90);
  view.SetMouseInteract(mi(miRotateLayers));
  EXPECT_EQ(view.CurrentLayer()->Rotate, 90);
  view.SetMouseInteract(mi(miSelect));
  EXPECT_EQ(view.CurrentLayer()->Rotate, 0);
  EXPECT_EQ(view.CurrentLayer()->Bitmap->GetWidth(), 4);
}

// A left click goes up one zoom step and a right click down one, with steps that depend on the
// zoom at the click. At 2 the right click has nowhere to go: the zoom event is still raised, but
// no view change follows.
TEST_F(Mouse, ClicksZoomInAndOut) {
  shown(300, 300);
  view->SetMouseInteract(mi(miZoom));
  const struct {
    TMouseButton button;
    double from, to;
  } kRows[] = {{mbLeft, 30, 33}, {mbLeft, 100, 200}, {mbLeft, 150, 250}, {mbLeft, 1, 2},
               {mbRight, 150, 100}, {mbRight, 300, 200}, {mbRight, 33, 25}, {mbRight, 2, 2}};
  for (const auto& r : kRows) {
    SCOPED_TRACE(testing::Message() << r.from << (r.button == mbLeft ? " in" : " out"));
    view->SetZoom(r.from);
    int zoomEvents = 0, changes = 0;
    view->OnZoomIn = view->OnZoomOut = [&](TObject*, double&) { ++zoomEvents; };
    // Set after SetZoom, so the change to the starting zoom is not counted.
    view->OnViewChange = [&](TObject*, int) { ++changes; };
    mouseDown(view, r.button, 150, 150);
    mouseUp(view, r.button, 150, 150);
    EXPECT_DOUBLE_EQ(view->ZoomX(), r.to);
    EXPECT_EQ(zoomEvents, 1);
    if (r.from == r.to) {
      EXPECT_EQ(changes, 0) << "no zoom when nothing changes";
    }
    // The handler refers to a counter of this round; left in place, the next SetZoom could call it
    // after the counter is gone.
    view->OnViewChange = nullptr;
  }
  // A zoom event may change the zoom it is told about.
  view->SetZoom(100);
  // The zoom comes by reference, and what the handler leaves there is used: the click from 100
  // would have gone to 200.
  view->OnZoomIn = [](TObject*, double& z) { z = 150; };
  click(view, 150, 150);
  EXPECT_DOUBLE_EQ(view->ZoomX(), 150);
}

// The scroll position is worked out from the point of the press, not added up from move to move:
// 100 - 80 = 20, then 100 - (-500) = 600, and back to 100 - 70 = 30.
TEST_F(Mouse, DragScrollsWithTheHand) {
  shown(1000, 1000);
  view->SetMouseInteract(mi(miScroll));
  EXPECT_EQ(view->MouseInteract(), mi(miScroll));
  mouseDown(view, mbLeft, 100, 100);
  EXPECT_EQ(view->Cursor(), 1782);
  EXPECT_TRUE(view->MouseCapture());
  mouseMove(view, 80, 90, {ssLeft});
  EXPECT_EQ(view->ViewX(), 20);
  EXPECT_EQ(view->ViewY(), 10);
  mouseMove(view, -500, 90, {ssLeft});  // outside: the capture still gets it
  EXPECT_EQ(view->ViewX(), 600);
  mouseUp(view, mbLeft, 70, 70);
  // The release carries a new place, and that place counts too, without a move before it.
  EXPECT_EQ(view->ViewX(), 30);
  EXPECT_EQ(view->ViewY(), 30);
  EXPECT_EQ(view->Cursor(), 1785);
  EXPECT_FALSE(view->MouseCapture());
}

// A drag raises the changing event as it goes and the change event once, at the release. The
// outline runs clockwise from the top-left corner.
TEST_F(Mouse, DragSelectsAndAClickRemovesIt) {
  shown(300, 300);
  view->SetMouseInteract(mi(miSelect));
  int changing = 0, changed = 0;
  view->OnSelectionChanging = [&](TObject*) { ++changing; };
  view->OnSelectionChange = [&](TObject*) { ++changed; };
  drag(mbLeft, {40, 50}, {120, 90}, {}, 3);
  ASSERT_TRUE(view->Selected());
  EXPECT_EQ(view->SelectionPolygon().Points,
            (std::vector<TPoint>{TPoint(40, 50), TPoint(120, 50), TPoint(120, 90), TPoint(40, 90)}));
  // The outline reaches 120, but the mask's last selected column is 119: the right edge is not
  // part of the selection.
  EXPECT_EQ(view->SelectionMask()->X2, 119);
  EXPECT_GE(changing, 3);
  EXPECT_EQ(changed, 1);
  // The ants run along the outline in the grab: four pixels of each colour.
  paint();
  int dark = 0, light = 0;
  // Forty pixels hold five full runs of four dark and four light, so about 20 of each wherever the
  // pattern happens to start. The sum of 40 shows that no picture pixel comes through.
  for (int x = 60; x < 100; ++x) {
    const TIERGB c = shotAt(x, 50);
    dark += c == IEMakeRGB(0, 0, 0);
    light += c == IEMakeRGB(255, 255, 255);
  }
  EXPECT_EQ(dark + light, 40);
  EXPECT_GE(dark, 16);
  EXPECT_GE(light, 16);
  // A press and release without movement, away from the selection, removes it.
  click(view, 200, 200);
  EXPECT_FALSE(view->Selected());
}

// The corner opposite the grip, (50, 50), stays fixed. Dragging the top-left grip past it to x =
// 70 swaps left and right, so from then on the drag has to work as the top-right grip; the second
// move to (80, 30) shows that it does.
TEST_F(Mouse, GripDraggedAcrossGoesOnMirrored) {
  shown(300, 300);
  view->SetMouseInteract(mi(miSelect));
  drag(mbLeft, {10, 10}, {50, 50});
  paint();
  mouseDown(view, mbLeft, 10, 10);  // the top-left grip
  mouseMove(view, 70, 20, {ssLeft});
  mouseMove(view, 80, 30, {ssLeft});
  mouseUp(view, mbLeft, 80, 30);
  EXPECT_EQ(view->SelectionPolygon().Points,
            (std::vector<TPoint>{TPoint(50, 30), TPoint(80, 30), TPoint(80, 50), TPoint(50, 50)}));
  // Over a grip the cursor shows it; removing the selection brings the user's back.
  paint();
  mouseMove(view, 80, 50);
  EXPECT_EQ(view->Cursor(), 1786);
  // No mouse move follows, so removing the selection has to reset the cursor by itself.
  view->Deselect();
  EXPECT_EQ(view->Cursor(), 1785);
}

// A grip pulled past the right edge scrolls the view along that axis alone, as y stays inside. The
// selection is kept in image coordinates: the left side remains at 100, while the right one ends
// at the mouse's 320 plus the distance scrolled.
TEST_F(Mouse, GripDraggedOutScrolls) {
  shown(1000, 1000);
  view->SetMouseInteract(mi(miSelect));
  drag(mbLeft, {100, 100}, {200, 200});
  paint();
  mouseDown(view, mbLeft, 200, 200);  // bottom-right
  mouseMove(view, 320, 200, {ssLeft});
  EXPECT_GT(view->ViewX(), 0) << "the view followed the mouse out";
  EXPECT_EQ(view->ViewY(), 0);
  mouseUp(view, mbLeft, 320, 200);
  int x1, y1, x2, y2;
  view->SelectedRect(x1, y1, x2, y2);
  EXPECT_EQ(x1, 100);
  EXPECT_GT(x2, 320) << "the grip went with the scroll";
}

// A double click both places the closing corner and ends the polygon. Its place must appear once
// in the outline, although the button goes down there twice.
TEST_F(Mouse, DoubleClickEndsThePolygonWithoutItsLastPoint) {
  shown(300, 300);
  view->SetMouseInteract(mi(miSelectPolygon));
  int ended = 0;
  view->OnSelectionChange = [&](TObject*) { ++ended; };
  click(view, 20, 20);
  // A move between clicks, with no button held, must not leave a corner: (60, 25) is not among the
  // points.
  mouseMove(view, 60, 25);
  click(view, 100, 20);
  click(view, 100, 80);
  doubleClick(view, 20, 80);
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(view->SelectionPolygon().Points,
            (std::vector<TPoint>{TPoint(20, 20), TPoint(100, 20), TPoint(100, 80), TPoint(20, 80)}));
  EXPECT_TRUE(view->Selected());
  // The outline was never clicked shut; ending it joins the last corner to the first, which puts
  // (50, 50) inside.
  EXPECT_TRUE(view->SelectionMask()->IsPointInside(50, 50));
  click(view, 150, 150);
  EXPECT_EQ(view->SelectionPolygon().Count(), 1) << "a new polygon starts";
}

// With the option set, a right click ends the polygon as it stands, so three clicks give three
// corners. The second half checks that the same button does not cut short a left-button drag.
TEST_F(Mouse, RightButtonEndsAPolygonAndLeavesADragAlone) {
  shown(300, 300);
  view->SetMouseInteract(mi(miSelectPolygon));
  view->SetSelectionOptions(view->SelectionOptions() | ieSelectionOption(iesoRightButtonTerminatePolySelect));
  int ended = 0;
  view->OnSelectionChange = [&](TObject*) { ++ended; };
  click(view, 20, 20);
  click(view, 100, 20);
  click(view, 100, 80);
  mouseDown(view, mbRight, 60, 90);
  mouseUp(view, mbRight, 60, 90);
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(view->SelectionPolygon().Points, (std::vector<TPoint>{TPoint(20, 20), TPoint(100, 20), TPoint(100, 80)}))
      << "the right click places no point and keeps the last one";
  // The open side runs from (100, 80) back to (20, 20) and passes x = 90 at y = 72.5, so a point
  // at y = 30 lies inside the triangle.
  EXPECT_TRUE(view->SelectionMask()->IsPointInside(90, 30));

  // The right button pressed and let go in the middle of a drag leaves the drag going.
  view->SetMouseInteract(mi(miSelect));
  mouseDown(view, mbLeft, 40, 50);
  mouseMove(view, 80, 70, {ssLeft});
  // The left button is still held, so its state goes along with the right button's press and
  // release.
  mouseDown(view, mbRight, 80, 70, {ssLeft});
  mouseUp(view, mbRight, 80, 70, {ssLeft});
  mouseMove(view, 120, 90, {ssLeft});
  mouseUp(view, mbLeft, 120, 90);
  ASSERT_TRUE(view->Selected());
  EXPECT_EQ(view->SelectionPolygon().Points,
            (std::vector<TPoint>{TPoint(40, 50), TPoint(120, 50), TPoint(120, 90), TPoint(40, 90)}));
  // One more than before: the right button's release in mid-drag raised no change event of its
  // own.
  EXPECT_EQ(ended, 2);
}

// Follows one drag through everything it touches: the cursor, the current layer, the events, the
// hint and the undo list. The mouse goes from (30, 40) by (3, 2) and then by (7, 5) in all, so a
// layer at (20, 30) passes (23, 32) and ends at (27, 35).
TEST_F(Mouse, MovingALayer) {
  shown(300, 300);
  TIELayer* l = layer(40, 30, 20, 30);
  // Adding the layer made it current; going back to layer 0 lets the press show that it selects.
  view->SetLayersCurrent(0);
  view->SetMouseInteract(mi(miMoveLayers));
  view->LayersAutoUndo = true;
  view->GetProc()->SetUndoLimit(10);
  std::vector<TIELayerEvent> events;
  std::vector<std::string> hints;
  // Set after the layers are prepared, so the list holds just what the drag raises. The hint is
  // read inside the event because it is emptied at the release.
  view->OnLayerNotify = [&](TObject*, int index, TIELayerEvent e) {
    EXPECT_EQ(index, 1);
    events.push_back(e);
    if (e == ielMoving) hints.push_back(view->HintText);
  };
  mouseMove(view, 30, 40);
  EXPECT_EQ(view->Cursor(), 1790) << "over a movable layer";
  mouseDown(view, mbLeft, 30, 40);
  EXPECT_EQ(view->LayersCurrent(), 1) << "the layer under the mouse becomes current";
  mouseMove(view, 33, 42, {ssLeft});
  mouseMove(view, 37, 45, {ssLeft});
  mouseUp(view, mbLeft, 37, 45);
  EXPECT_EQ(l->OffsetX, 27);
  EXPECT_EQ(l->OffsetY, 35);
  // The release at the place of the last move adds no further moving event, just the final one.
  EXPECT_EQ(events, (std::vector<TIELayerEvent>{ielSelected, ielMoving, ielMoving, ielMoved}));
  EXPECT_EQ(hints, (std::vector<std::string>{"X=23 Y=32", "X=27 Y=35"}));
  EXPECT_TRUE(view->HintText.empty()) << "the hint goes at mouse-up";
  // Two moves, one entry: the state is saved once for the whole drag.
  ASSERT_EQ(view->GetProc()->UndoCount(), 1);
  EXPECT_EQ(view->GetProc()->GetUndoSource(0), ieuLayer);
  view->GetProc()->Undo(false);
  // The pointer taken before the drag is read again here, so the undo has to write into the same
  // layer object.
  EXPECT_EQ(l->OffsetX, 20) << "the undo holds the place before the move";
}

// A grip moves its own sides and leaves the opposite ones in place. For the top-left grip moved by
// (10, 5), the corner (60, 60) stays, so the offset becomes (30, 35) and the size 30 x 25. Side
// grips change one axis.
TEST_F(Mouse, GripsResizeALayer) {
  shown(300, 300);
  // Layer at (20, 30), 40 x 30: corners (20, 30) and (60, 60).
  const struct {
    const char* name;
    TPoint from, by;
    int x, y, w, h;
  } kRows[] = {
      {"bottom-right", {60, 60}, {10, 5}, 20, 30, 50, 35},   {"top-left", {20, 30}, {10, 5}, 30, 35, 30, 25},
      {"top-right", {60, 30}, {4, -2}, 20, 28, 44, 32},      {"bottom-left", {20, 60}, {-3, 2}, 17, 30, 43, 32},
      {"left side", {20, 45}, {-5, 0}, 15, 30, 45, 30},      {"right side", {60, 45}, {3, 0}, 20, 30, 43, 30},
      {"top side", {40, 30}, {0, -4}, 20, 26, 40, 34},       {"bottom side", {40, 60}, {0, 6}, 20, 30, 40, 36},
      {"never below 1", {60, 60}, {-100, -100}, 20, 30, 1, 1}, {"offset stays at 1", {20, 30}, {100, 100}, 20, 30, 1, 1},
  };
  view->SetMouseInteract(mi(miResizeLayers));
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.name);
    // A fresh layer for each row, removed at the end of it, so that no row starts from the size
    // left by the one before.
    TIELayer* l = layer(40, 30, 20, 30);
    int resized = 0;
    view->OnLayerNotify = [&](TObject*, int, TIELayerEvent e) { resized += e == ielResized; };
    drag(mbLeft, r.from, {r.from.X + r.by.X, r.from.Y + r.by.Y}, {}, 2);
    EXPECT_EQ(l->OffsetX, r.x);
    EXPECT_EQ(l->OffsetY, r.y);
    EXPECT_EQ(l->GetWidth(), r.w);
    EXPECT_EQ(l->GetHeight(), r.h);
    EXPECT_EQ(resized, 1);
    // Cleared before the layer is removed and before the counter it refers to goes out of scope.
    view->OnLayerNotify = nullptr;
    view->LayersRemove(1);
  }
}

// When several layer modes are on, the place of the mouse decides which one acts, and the cursor
// tells the user beforehand. Each check therefore moves without a button and reads the cursor.
TEST_F(Mouse, LayerModesTogether) {
  shown(300, 300);
  TIELayer* l = layer(40, 40, 100, 100);  // on screen (100, 100) to (140, 140)
  // Moving and resizing: the middle of the layer moves it (the rotation
  // centre is no grip where it is not drawn).
  view->SetMouseInteract(mi(miMoveLayers) | mi(miResizeLayers));
  mouseMove(view, 120, 120);
  EXPECT_EQ(view->Cursor(), 1790);
  mouseMove(view, 140, 120);
  EXPECT_EQ(view->Cursor(), 1789) << "the right side's grip";
  drag(mbLeft, {120, 120}, {130, 125}, {}, 2);
  EXPECT_EQ(l->OffsetX, 110);
  EXPECT_EQ(l->OffsetY, 105);
  // The size is unchanged, so the drag from the middle moved the layer and did not resize it.
  EXPECT_EQ(l->GetWidth(), 40);
  paint();
  // Turning and moving: inside the layer it moves, outside it turns, its
  // centre has the grip's cursor.
  view->SetMouseInteract(mi(miRotateLayers) | mi(miMoveLayers));
  // Drawn again after the change of mode, since the rotation centre counts as a grip where it is
  // drawn.
  paint();
  mouseMove(view, 115, 112);
  EXPECT_EQ(view->Cursor(), 1790);
  // Outside the layer there are two turning cursors: up and left of it one, down and right of it
  // the other.
  mouseMove(view, 60, 60);
  EXPECT_EQ(view->Cursor(), 1814);
  mouseMove(view, 200, 200);
  EXPECT_EQ(view->Cursor(), 1813);
  // The layer now covers (110, 105) to (150, 145), which puts its centre at (130, 125).
  mouseMove(view, 130, 125);
  EXPECT_EQ(view->Cursor(), 1786) << "the rotation centre";
}

// With Shift held, each angle along the way has to be a multiple of 45, not just the final one.
// Seen from the layer's centre at (120, 120), the mouse swings from 45 to about 74 degrees, enough
// for a turn to appear.
TEST_F(Mouse, ShiftTurnsInStepsOf45) {
  shown(300, 300);
  TIELayer* l = layer(40, 40, 100, 100);
  view->SetMouseInteract(mi(miRotateLayers));
  paint();
  // Right of the layer and below its centre: moving down turns it.
  mouseMove(view, 200, 200);
  EXPECT_EQ(view->Cursor(), 1813);
  mouseDown(view, mbLeft, 200, 200, {ssShift});
  std::vector<double> seen;
  for (int y = 204; y <= 400; y += 4) {
    mouseMove(view, 200, y, {ssShift, ssLeft});
    seen.push_back(l->Rotate);
  }
  mouseUp(view, mbLeft, 200, 400, {ssShift});
  // fmod keeps the sign of its argument and minus zero equals zero, so turns in either direction
  // pass.
  for (double a : seen) EXPECT_EQ(std::fmod(a, 45.0), 0.0) << a;
  EXPECT_NE(l->Rotate, 0);
  EXPECT_EQ(view->MouseInteract(), mi(miRotateLayers));
}

// Two flat areas meet between columns 149 and 150. A click in the red one must select it up to its
// far corner (149, 299) and nothing of the blue, with the same result in all three modes.
TEST_F(Mouse, MagicWandSelectsByColour) {
  shown(300, 300);
  TIEBitmap* b = view->GetIEBitmap();
  b->Fill(double(uint32_t(clRed)));
  b->FillRect(150, 0, 299, 299, double(uint32_t(clBlue)));
  view->Update();
  paint();
  view->SetMouseInteract(mi(miSelectMagicWand));
  EXPECT_EQ(view->MouseInteract(), mi(miSelectMagicWand));
  for (uint8_t mode : {0, 1, 2}) {
    SCOPED_TRACE(int(mode));
    view->MagicWandMode = mode;
    int changed = 0;
    view->OnSelectionChange = [&](TObject*) { ++changed; };
    click(view, 50, 60);
    EXPECT_EQ(changed, 1);
    ASSERT_TRUE(view->Selected());
    EXPECT_TRUE(view->SelectionMask()->IsPointInside(10, 10));
    EXPECT_TRUE(view->SelectionMask()->IsPointInside(149, 299));
    EXPECT_FALSE(view->SelectionMask()->IsPointInside(150, 10));
    // With Shift the blue area joins the selection: a point of each area is checked, since
    // replacing the first would also select the second.
    mouseDown(view, mbLeft, 250, 60, {ssShift});
    mouseUp(view, mbLeft, 250, 60, {ssShift});
    EXPECT_TRUE(view->SelectionMask()->IsPointInside(10, 10)) << "Shift adds";
    EXPECT_TRUE(view->SelectionMask()->IsPointInside(200, 200));
    // Each mode starts without a selection, so nothing from the round before can satisfy its
    // checks.
    view->Deselect();
    view->OnSelectionChange = nullptr;
  }
  EXPECT_EQ(view->Cursor(), 1785) << "the hourglass goes with the wand";
}

// The cursor follows Shift by two paths: the key events while the mouse rests, and the shift state
// that comes with a move.
TEST_F(Mouse, ShiftMarksAddingToTheSelection) {
  shown(300, 300);
  view->SetMouseInteract(mi(miSelect));
  view->SetFocus();
  mouseMove(view, 150, 150);
  EXPECT_EQ(view->Cursor(), 1785);
  keyDown(VK_SHIFT, {ssShift}, view);
  EXPECT_EQ(view->Cursor(), 1791);
  keyUp(VK_SHIFT, {}, view);
  EXPECT_EQ(view->Cursor(), 1785);
  // No key press came before this move, so the cursor has to follow the state in the event, and go
  // back with the next move that lacks it.
  mouseMove(view, 151, 150, {ssShift});
  EXPECT_EQ(view->Cursor(), 1791);
  mouseMove(view, 152, 150);
  EXPECT_EQ(view->Cursor(), 1785);
}

// A view created without an owner does not touch its cursor, where the same gestures change it in
// the other tests: dragging, changing the mode and pressing Shift all leave it alone.
TEST_F(Mouse, AViewWithoutOwnerKeepsTheCursor) {
  auto* free = new TVaradIvView(nullptr);  // the form frees it with its other children
  free->SetParent(&form);
  free->SetBorderStyle(bsNone);
  free->SetBounds(400, 0, 200, 200);
  fillDistinct(*free->GetIEBitmap(), 100, 100);
  free->Update();
  free->SetMouseInteract(mi(miScroll) | mi(miZoom));
  vep::testing::paintTo(free, shot);
  const TCursor before = free->Cursor();
  mouseDown(free, mbLeft, 50, 50);
  mouseMove(free, 60, 60, {ssLeft});
  mouseUp(free, mbLeft, 60, 60);
  free->SetMouseInteract(mi(miSelect));
  keyDown(VK_SHIFT, {ssShift}, free);
  keyUp(VK_SHIFT, {}, free);
  EXPECT_EQ(free->Cursor(), before);
  // The first reading was taken after the mode was set, so this shows that setting the mode had
  // not changed the cursor either.
  EXPECT_EQ(before, crDefault);
}

// In this mode the view scrolls with no button held, to a place that matches the mouse's: the
// right edge leads to the end of the picture, the top edge to row 0.
TEST_F(Mouse, MovingScrollFollowsTheMouse) {
  shown(1000, 1000);
  TestClock clock;
  view->SetMouseInteract(mi(miMovingScroll));
  mouseMove(view, 150, 150);
  mouseMove(view, 299, 0);
  // The scroll runs over time, driven by the test's clock in steps of 30 ms. The limit of 200
  // steps, six seconds of that clock, keeps a scroll that does not settle from hanging the test.
  for (int i = 0; i < 200 && view->SmoothScrolling(); ++i) clock.advance(30);
  int mx = 0, my = 0;
  view->GetMaxViewXY(mx, my);
  EXPECT_GE(view->ViewX(), mx - 8) << "about 103 % of the limit, held at the limit";
  EXPECT_EQ(view->ViewY(), 0);
}

// Tab normally serves the form. The view is offered it first, and the handler's answer decides:
// refused, it does not reach OnKeyDown; taken, it does. A plain letter goes straight to OnKeyDown
// without being offered.
TEST_F(Mouse, SpecialKeysCanBeTakenFromTheForm) {
  shown(100, 100);
  view->SetTabStop(true);
  view->SetFocus();
  std::vector<Word> special, down;
  bool take = false;
  view->OnSpecialKey = [&](TObject*, Word key, TShiftState, bool& handled) {
    special.push_back(key);
    // Reads the flag at each call, so the test can switch from refusing to taking with the same
    // handler.
    handled = take;
  };
  view->OnKeyDown = [&](TObject*, Word& key, TShiftState) { down.push_back(key); };
  keyDown(VK_TAB, {}, view);
  keyUp(VK_TAB, {}, view);
  take = true;
  keyDown(VK_TAB, {}, view);
  keyUp(VK_TAB, {}, view);
  keyDown('A', {}, view);
  EXPECT_EQ(special, (std::vector<Word>{VK_TAB, VK_TAB})) << "only special keys are offered";
  EXPECT_EQ(down, (std::vector<Word>{VK_TAB, 'A'})) << "a taken Tab reaches the view once";
}

}  // namespace
