// The mouse and the keys over the objects, all through the toolkit's own input
// path on a shown vector view: hit tests, creating by clicks and drags, angles
// and polylines, selecting, moving and resizing by grips, polyline points,
// cursors, and texts and memos typed in place.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tests/imaging/view/ievect/fixture.h"

namespace vecttest {
namespace {
using namespace vep::testing;

// Turns a single mode into a set, so that modes can be joined with | as in miv(mivBox) |
// miv(mivNoClickCreate).
constexpr TIEVectMouseInteract miv(TIEVectMouseInteractItem i) { return ieVectMouseInteract(i); }

// Adds mouse helpers that take bitmap coordinates and convert them to view coordinates at the
// moment of the call, so they stay right after a zoom. Its at() hides the fixture's at(), which
// reads a pixel's colour.
class Interaction : public Vect {
 protected:
  // Bitmap points to view points.
  TPoint at(int x, int y) { return TPoint{view->XBmp2Scr(x), view->YBmp2Scr(y)}; }
  void press(int x, int y, TShiftState shift = {}) { mouseDown(view, mbLeft, at(x, y).X, at(x, y).Y, shift); }
  void release(int x, int y, TShiftState shift = {}) { mouseUp(view, mbLeft, at(x, y).X, at(x, y).Y, shift); }
  void clickAt(int x, int y, TShiftState shift = {}) {
    press(x, y, shift);
    release(x, y, shift);
  }
  // A drag in bitmap points, in Steps moves.
  void dragBmp(TPoint from, TPoint to, TShiftState shift = {}, int steps = 3) {
    press(from.X, from.Y, shift);
    // Integer steps that end exactly on the target: from x = 20 to 70 in three moves the mouse
    // passes 36, 53 and 70.
    for (int i = 1; i <= steps; ++i) {
      const TPoint p = at(from.X + (to.X - from.X) * i / steps, from.Y + (to.Y - from.Y) * i / steps);
      // The moves carry ssLeft because the button is down; without it they would be hovering and
      // not dragging.
      mouseMove(view, p.X, p.Y, shift + TShiftState{ssLeft});
    }
    release(to.X, to.Y, shift);
  }
  void hoverAt(int x, int y, TShiftState shift = {}) { mouseMove(view, at(x, y).X, at(x, y).Y, shift); }
  TRect rectOf(int h) {
    const TIEVectObjectRec* r = view->GetObject(h);
    // A missing object gives a rectangle of -1s, so a comparison fails readably instead of
    // following a null pointer.
    return r ? TRect(r->X1, r->Y1, r->X2, r->Y2) : TRect(-1, -1, -1, -1);
  }
  // Every event the interaction fires, in order.
  std::vector<std::string> events;
  // Call this after the setup, because events fired earlier are not recorded. Handles are written
  // into the entries, so a test checks order and object together.
  void recordEvents() {
    view->OnNewObject = [this](TObject*, int h) { events.push_back("new " + std::to_string(h)); };
    view->OnSelectObject = [this](TObject*) { events.push_back("select"); };
    view->OnUserSelectObject = [this](TObject*, int h) { events.push_back("user select " + std::to_string(h)); };
    view->OnUserDeselectObject = [this](TObject*, int h) { events.push_back("user deselect " + std::to_string(h)); };
    view->OnVectorialChanged = [this](TObject*) { events.push_back("changed"); };
    view->OnObjectClick = [this](TObject*, int h) { events.push_back("click " + std::to_string(h)); };
    view->OnObjectDblClick = [this](TObject*, int h) { events.push_back("double " + std::to_string(h)); };
    view->OnActivateTextEdit = [this](TObject*) { events.push_back("edit on"); };
    view->OnDeactivateTextEdit = [this](TObject*) { events.push_back("edit off"); };
  }
};

TEST_F(Interaction, DistancesByKind) {
  TIEBitmap picture;
  ASSERT_TRUE(picture.Allocate(10, 10, ie24RGB));
  picture.GetAlphaChannel()->Fill(255);
  // One pixel of the picture is made transparent. The object covers 10 to 19, the picture's own
  // size, so view point (12, 12) meets this pixel and (14, 14) an opaque one.
  picture.GetAlphaChannel()->SetPixel8(2, 2, 0);
  const struct {
    const char* name;
    TIEVObjKind kind;
    std::function<void(TIEVectObjectRec&)> setup;
    TPoint point;
    double distance;
  } kRows[] = {
      {"line, on it", okLine, nullptr, {50, 10}, 0},
      {"line, 3 below", okLine, nullptr, {50, 13}, 3},
      {"wide line takes half its width", okLine, [](TIEVectObjectRec& r) { r.PenWidth = 4; }, {50, 13}, 1},
      {"clear box, inside", okBox, nullptr, {50, 30}, 20},
      {"filled box, inside", okBox, [](TIEVectObjectRec& r) { r.BrushStyle = bsSolid; }, {50, 30}, 0},
      {"text, inside", okText, nullptr, {50, 30}, 0},
      {"filled ellipse, centre", okEllipse, [](TIEVectObjectRec& r) { r.BrushStyle = bsSolid; }, {55, 30}, 0},
      {"ruler, beside", okRuler, nullptr, {50, 5}, 5},
      {"bitmap, opaque pixel", okBitmap, nullptr, {14, 14}, 0},
      {"bitmap, transparent pixel", okBitmap, nullptr, {12, 12}, 1000},
      {"none kind", okNone, nullptr, {50, 10}, -1},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    view->RemoveAllObjects();
    int h;
    if (row.kind == okBitmap) {
      h = add(okBitmap, 10, 10, 19, 19);
      view->SetObjBitmap(h, &picture);
    } else if (row.kind == okLine || row.kind == okRuler || row.kind == okNone) {
      // These kinds are laid flat, with both ends at y = 10, so the expected distance is simply
      // the vertical offset.
      h = add(row.kind, 10, 10, 100, 10, row.setup);
    } else {
      h = add(row.kind, 10, 10, 100, 50, row.setup);
    }
    EXPECT_NEAR(view->ObjectDistance(h, row.point.X, row.point.Y), row.distance, 0.01);
  }
}

// An open polyline of one point has no segment: nothing to hit; closed, its
// closing segment is the point.
TEST_F(Interaction, APolylineOfOnePointIsHitOnlyWhenClosed) {
  const int p = add(okPolyline, 0, 0, 0, 0);
  view->AddPolylinePoint(p, 20, 20);
  ASSERT_EQ(view->GetObject(p)->PolyPoints.size(), 1u);
  view->MaxSelectionDistance = 5;
  double d = -1;
  // 1000000 is the answer when there is no segment to measure, far beyond the limit set above, so
  // the search returns -3 for no object.
  EXPECT_EQ(view->ObjectDistance(p, 20, 20), 1000000);
  EXPECT_EQ(view->FindObjectAt(20, 20, true, d), -3);
  view->GetObject(p)->PolyClosed = true;
  // Closed, the path runs from the single point back to itself, and the distance is that to the
  // point: 23 - 20 = 3.
  EXPECT_EQ(view->ObjectDistance(p, 20, 23), 3);
  view->GetObject(p)->PolyClosed = false;
  view->AddPolylinePoint(p, 60, 20);
  EXPECT_EQ(view->FindObjectAt(20, 20, true, d), p);
}

TEST_F(Interaction, TheTopOfEquallyNearObjectsWinsAndTheHitDistanceScalesWithZoom) {
  add(okBox, 10, 10, 60, 60);
  const int top = add(okBox, 10, 10, 60, 60);
  double d = -1;
  // (10, 30) lies on the left side of both boxes, so the distances tie at 0 and the object added
  // later must win.
  EXPECT_EQ(view->FindObjectAt(10, 30, true, d), top);
  EXPECT_EQ(d, 0);

  view->RemoveAllObjects();
  const int line = add(okLine, 10, 10, 100, 10);
  view->MaxSelectionDistance = 5;
  const struct {
    double zoom;
    int found;
  } kZooms[] = {{100, line}, {200, -3}};  // 3 bitmap pixels: within 5 view pixels at 100 %, not at 200 %
  for (const auto& z : kZooms) {
    SCOPED_TRACE(z.zoom);
    view->SetZoom(z.zoom);
    EXPECT_EQ(view->FindObjectAt(50, 13, true, d), z.found);
  }
}

TEST_F(Interaction, ClicksAndDragsCreateObjects) {
  const struct {
    const char* name;
    TIEVectMouseInteract modes;
    TPoint from, to;
    TShiftState shift;
    TIEVObjKind kind;
    TRect rect;  // X1, Y1, X2, Y2
  } kRows[] = {
      {"box click: the template's size at the click", miv(mivBox), {20, 30}, {20, 30}, {}, okBox, {20, 30, 83, 93}},
      {"box drag", miv(mivBox), {20, 30}, {70, 40}, {}, okBox, {20, 30, 70, 40}},
      {"Ctrl makes a square on the larger offset", miv(mivBox), {50, 50}, {80, 40}, {ssCtrl}, okBox, {50, 50, 80, 80}},
      {"Ctrl square takes the sign", miv(mivEllipse), {50, 50}, {40, 70}, {ssCtrl}, okEllipse, {50, 50, 70, 70}},
      {"Ctrl snaps a line", miv(mivLine), {50, 50}, {90, 52}, {ssCtrl}, okLine, {50, 50, 90, 50}},
      {"line wins over box", miv(mivLine) | miv(mivBox), {5, 5}, {25, 15}, {}, okLine, {5, 5, 25, 15}},
      {"a drag is clamped into the image", miv(mivBox), {250, 150}, {400, 260}, {}, okBox, {250, 150, 299, 199}},
      {"Alt keeps the template picture's ratio", miv(mivBitmap), {10, 10}, {50, 20}, {ssAlt}, okBitmap,
       {10, 10, 50, 50}},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    view->RemoveAllObjects();
    // The template is set afresh for each row, so that the click size and the ratio for Alt stay
    // 63 by 63 whatever the row before did.
    view->Template().X1 = view->Template().Y1 = 0;
    view->Template().X2 = view->Template().Y2 = 63;
    view->VectMouseInteract = row.modes;
    // The key goes down before the press and comes up after the release, so that Alt is held
    // throughout the drag.
    if (row.shift.Contains(ssAlt)) keyDown(VK_MENU, {ssAlt}, view);
    // Equal points are sent as a true click, a press and a release with no moves between them.
    if (row.from == row.to)
      clickAt(row.from.X, row.from.Y, row.shift);
    else
      dragBmp(row.from, row.to, row.shift);
    if (row.shift.Contains(ssAlt)) keyUp(VK_MENU, {}, view);
    ASSERT_EQ(view->ObjectCount(), 1);
    EXPECT_EQ(view->GetObject(0)->Kind, row.kind);
    EXPECT_EQ(rectOf(0), row.rect);
    EXPECT_TRUE(view->IsSelObject(0));
  }
}

TEST_F(Interaction, NoClickCreateAndDragLengthAddNothing) {
  view->VectMouseInteract = miv(mivBox) | miv(mivNoClickCreate);
  clickAt(20, 30);
  // With mivNoClickCreate a click adds nothing, while the drag that follows in the same mode still
  // creates a box.
  EXPECT_EQ(view->ObjectCount(), 0);
  dragBmp({20, 30}, {40, 50});
  EXPECT_EQ(view->ObjectCount(), 1);

  view->RemoveAllObjects();
  view->VectMouseInteract = miv(mivDragLen);
  std::vector<double> ends;
  view->OnDragLenEnd = [&](TObject*, double v) { ends.push_back(v); };
  dragBmp({10, 10}, {40, 50});
  EXPECT_EQ(view->ObjectCount(), 0);
  ASSERT_EQ(ends.size(), 1u);
  // Both end pixels count: from 10 to 40 is 31 across and from 10 to 50 is 41 down, about 51.4 in
  // all.
  EXPECT_NEAR(ends[0], std::hypot(31, 41), 1e-9);
  EXPECT_FALSE(view->DragLenInProgress);
}

TEST_F(Interaction, CreatingFiresItsEventsInOrder) {
  const int old = add(okLine, 0, 0, 5, 5);
  // Selected silently and before recording starts, so the list below holds only what creating a
  // new object causes while another one is selected.
  view->AddSelObjectNoEvent(old);
  recordEvents();
  view->VectMouseInteract = miv(mivBox);
  dragBmp({20, 30}, {70, 40});
  // The whole list is compared, so an extra, missing or swapped event fails. The new object is
  // number 1 because the old line holds 0.
  EXPECT_EQ(events, (std::vector<std::string>{"changed", "select", "new 1", "select", "changed"}));
}

TEST_F(Interaction, ThreeClicksMakeAnAngleWhoseRectangleHoldsBothArms) {
  view->VectMouseInteract = miv(mivAngle);
  recordEvents();
  clickAt(150, 80);
  hoverAt(120, 90);  // the angle so far follows the mouse
  clickAt(100, 100);
  hoverAt(60, 120, {ssCtrl});
  // While the angle is being built, this field holds its handle, here 0. The third click ends it
  // and puts the field back to -1.
  EXPECT_EQ(view->NewAngleObject, 0);
  clickAt(40, 130);
  EXPECT_EQ(view->NewAngleObject, -1);
  const TIEVectObjectRec* r = view->GetObject(0);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Kind, okAngle);
  EXPECT_EQ(r->AnglePoints[0], (TPoint{150, 80}));
  EXPECT_EQ(r->AnglePoints[2], (TPoint{40, 130}));
  // Half-extents from the farther arm end on each axis: 60 across, 30 down.
  EXPECT_EQ(rectOf(0), TRect(40, 70, 160, 130));
  for (const TPoint& p : r->AnglePoints) {
    EXPECT_TRUE(p.X >= r->X1 && p.X <= r->X2 && p.Y >= r->Y1 && p.Y <= r->Y2);
  }
  EXPECT_TRUE(view->IsSelObject(0));
  EXPECT_EQ(events, (std::vector<std::string>{"select", "changed", "new 0"}));

  // Selected, it moves only from near its arms.
  view->VectMouseInteract = miv(mivEdit);
  // This point is inside the angle's rectangle but away from both arms, so the drag must not move
  // the vertex.
  dragBmp({140, 120}, {150, 125});
  EXPECT_EQ(view->GetObject(0)->AnglePoints[1], (TPoint{100, 100}));
  // Selects the angle again, so the second drag does not depend on what the first one did to the
  // selection.
  view->AddSelObject(0);
  // (125, 90) is the middle of the arm from (150, 80) to (100, 100). The drag moves the vertex and
  // the rectangle by the same (10, 5).
  dragBmp({125, 90}, {135, 95});
  EXPECT_EQ(view->GetObject(0)->AnglePoints[1], (TPoint{110, 105}));
  EXPECT_EQ(rectOf(0), TRect(50, 75, 170, 135));
}

TEST_F(Interaction, PolylinesTakeAPointPerClickAndPointsDeleteDownToTwo) {
  view->VectMouseInteract = miv(mivPolyline);
  clickAt(10, 10);
  clickAt(60, 10);
  clickAt(60, 60);
  hoverAt(30, 50);  // the segment to the mouse follows it
  EXPECT_EQ(view->PolylineBeingBuilt(), 0);
  // The double click both adds the fourth point and ends the polyline, so four points are expected
  // and none is doubled.
  doubleClick(view, at(10, 60).X, at(10, 60).Y);
  EXPECT_EQ(view->PolylineBeingBuilt(), -1);
  const TIEVectObjectRec* r = view->GetObject(0);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->PolyPoints, (std::vector<TPoint>{{10, 10}, {60, 10}, {60, 60}, {10, 60}}));
  EXPECT_EQ(rectOf(0), TRect(10, 10, 60, 60));
  EXPECT_TRUE(view->IsSelObject(0));

  view->VectMouseInteract = miv(mivEditPolylinePoints);
  // A Ctrl click on a point deletes it. All four points are clicked, but deleting stops at two,
  // the fewest that still make a segment.
  for (TPoint p : {TPoint{10, 10}, TPoint{60, 10}, TPoint{60, 60}, TPoint{10, 60}}) clickAt(p.X, p.Y, {ssCtrl});
  EXPECT_EQ(view->GetObject(0)->PolyPoints.size(), 2u);

  // A press on a segment inserts a point there; a point dragged moves.
  view->GetObject(0)->PolyPoints = {{10, 10}, {60, 10}};
  // The points were assigned directly, which bypasses the view, so the bounds have to be
  // recomputed before the mouse is used on them.
  view->UpdatePolylineBounds(0);
  clickAt(30, 10);
  // The new point goes between the two ends of the segment that was pressed, so the order along
  // the line is kept.
  EXPECT_EQ(view->GetObject(0)->PolyPoints, (std::vector<TPoint>{{10, 10}, {30, 10}, {60, 10}}));
  dragBmp({30, 10}, {30, 40});
  EXPECT_EQ(view->GetObject(0)->PolyPoints[1], (TPoint{30, 40}));
  EXPECT_EQ(rectOf(0), TRect(10, 10, 60, 40));
}

TEST_F(Interaction, GripsResizeAndMove) {
  const struct {
    const char* name;
    TIEVObjStyle style;
    TPoint from, to;
    TShiftState shift;
    TRect rect;
  } kRows[] = {
      {"corner (X2,Y2)", 15, {100, 100}, {110, 120}, {}, {50, 50, 110, 120}},
      {"corner keeps the ratio with Alt", 15, {100, 100}, {120, 100}, {ssAlt}, {50, 50, 120, 120}},
      {"right edge", 15, {100, 75}, {110, 90}, {}, {50, 50, 110, 100}},
      {"top edge", 15, {75, 50}, {80, 40}, {}, {50, 40, 100, 100}},
      {"outline moves", 15, {60, 50}, {70, 55}, {}, {60, 55, 110, 105}},
      {"a resize past the other side is normalised", 15, {50, 75}, {120, 75}, {}, {100, 50, 120, 100}},
      {"not sizeable: a corner moves", ievsSelectable | ievsMoveable | ievsVisible, {100, 100}, {110, 110}, {},
       {60, 60, 110, 110}},
      {"not sizeable: an edge moves", ievsSelectable | ievsMoveable | ievsVisible, {75, 50}, {70, 45}, {},
       {45, 45, 95, 95}},
  };
  view->VectMouseInteract = miv(mivEdit);
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    view->RemoveAllObjects();
    const int h = add(okBox, 50, 50, 100, 100, [&](TIEVectObjectRec& r) { r.Style = row.style; });
    // The box is selected first, since the grips belong to selected objects.
    view->AddSelObject(h);
    // Alt reaches mouse messages as a held key, as on the real keyboard.
    if (row.shift.Contains(ssAlt)) keyDown(VK_MENU, {ssAlt}, view);
    dragBmp(row.from, row.to, row.shift);
    if (row.shift.Contains(ssAlt)) keyUp(VK_MENU, {}, view);
    EXPECT_EQ(rectOf(h), row.rect);
  }
}

TEST_F(Interaction, ObjectsStayInTheImageUnlessAllowedOut) {
  view->VectMouseInteract = miv(mivEdit);
  const int h = add(okBox, 250, 150, 290, 190);
  view->AddSelObject(h);
  view->AllowOutOfBitmapMoving = false;
  // Made in a single move on purpose. Moving by 20 would take the right side to 310, outside the
  // 300-pixel image, and is refused. In three moves the first would be only 6 and would still fit,
  // so the box would shift.
  dragBmp({260, 150}, {280, 150}, {}, 1);
  EXPECT_EQ(rectOf(h), TRect(250, 150, 290, 190));
  view->AllowOutOfBitmapMoving = true;
  dragBmp({260, 150}, {280, 150}, {}, 1);
  EXPECT_EQ(rectOf(h), TRect(270, 150, 310, 190));
}

TEST_F(Interaction, ClicksAndBoxesSelect) {
  view->VectMouseInteract = miv(mivEdit);
  // Without a limit every click hits the nearest object, however far.
  view->MaxSelectionDistance = 10;
  // Filled, so that a click in the middle of the box is a direct hit and not a near miss of its
  // outline.
  const int a = add(okBox, 10, 10, 40, 40, [](TIEVectObjectRec& r) { r.BrushStyle = bsSolid; });
  const int b = add(okBox, 100, 10, 140, 40, [](TIEVectObjectRec& r) { r.BrushStyle = bsSolid; });
  recordEvents();
  clickAt(20, 20);
  EXPECT_EQ(events, (std::vector<std::string>{"select", "user select 0", "click 0"}));
  // Shift adds to the selection, so the first box stays selected next to the second.
  clickAt(120, 20, {ssShift});
  EXPECT_TRUE(view->IsSelObject(a) && view->IsSelObject(b));
  // A click on one of several selected ones is decided at the release: it alone stays.
  events.clear();
  clickAt(120, 20);
  EXPECT_EQ(view->SelObjectCount(), 1);
  EXPECT_TRUE(view->IsSelObject(b));
  EXPECT_EQ(events, (std::vector<std::string>{"user deselect 0", "select", "click 1"}));
  // More than 10 pixels from both boxes, so the click hits nothing and clears the selection.
  clickAt(200, 150);
  EXPECT_EQ(view->SelObjectCount(), 0);
  // The start is about 11.3 pixels from the first box's corner, just past the limit, so the drag
  // opens a selection box instead of moving that object. It reaches (60, 60) and encloses only the
  // first box.
  dragBmp({2, 2}, {60, 60});
  EXPECT_EQ(view->SelObjectCount(), 1);
  EXPECT_TRUE(view->IsSelObject(a));
}

TEST_F(Interaction, TheCursorFollowsTheGripUnderTheMouse) {
  view->VectMouseInteract = miv(mivEdit);
  const int h = add(okBox, 50, 50, 100, 100);
  view->AddSelObject(h);
  const struct {
    TPoint point;
    TCursor cursor;
  } kRows[] = {
      {{100, 100}, 1786}, {{100, 75}, 1789}, {{75, 50}, 1787}, {{100, 50}, 1788}, {{62, 50}, 1790}, {{75, 75}, 1785},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.cursor);
    hoverAt(row.point.X, row.point.Y);
    EXPECT_EQ(view->Cursor(), row.cursor);
  }

  // Over the points and segments of a selected polyline.
  view->RemoveAllObjects();
  const int p = add(okPolyline, 0, 0, 0, 0);
  for (TPoint q : {TPoint{20, 20}, TPoint{80, 20}}) view->AddPolylinePoint(p, q.X, q.Y);
  view->AddSelObject(p);
  view->VectMouseInteract = miv(mivEditPolylinePoints);
  const struct {
    TPoint point;
    TShiftState shift;
    TCursor cursor;
  } kPolyRows[] = {
      {{20, 20}, {}, 1790}, {{80, 21}, {ssCtrl}, 1792}, {{50, 20}, {}, 1791}, {{50, 40}, {}, 1785},
  };
  for (const auto& row : kPolyRows) {
    SCOPED_TRACE(row.cursor);
    hoverAt(row.point.X, row.point.Y, row.shift);
    EXPECT_EQ(view->Cursor(), row.cursor);
  }
}

// An extended object that notes what reaches it.
class Probe : public TIEVExtendedObject {
 public:
  explicit Probe(std::vector<std::string>& calls) : calls_(calls) {}
  void MouseDown(TMouseButton, TShiftState, int x, int y) override { note("down", x, y); }
  void MouseUp(TMouseButton, TShiftState, int x, int y) override { note("up", x, y); }
  void MouseMove(TShiftState, int x, int y) override { note("move", x, y); }
  void MouseEnter() override { calls_.push_back("enter"); }
  void MouseLeave() override { calls_.push_back("leave"); }
  void KeyDown(Word key, TShiftState) override { calls_.push_back("key " + std::to_string(key)); }

 private:
  // Writes the coordinates into the note, so the test can check them together with the order of
  // calls.
  void note(const char* what, int x, int y) {
    calls_.push_back(std::string(what) + " " + std::to_string(x) + "," + std::to_string(y));
  }
  // Held by reference, so the notes land in the test's own vector, which must still exist when
  // input reaches the probe.
  std::vector<std::string>& calls_;
};

TEST_F(Interaction, ExtendedObjectsGetTheMouseAndTheKeys) {
  std::vector<std::string> calls;
  const int h = add(okExtended, 50, 50, 100, 100);
  view->GetObject(h)->Extended = new Probe(calls);  // the view frees it
  hoverAt(60, 70);
  press(61, 70);
  release(62, 71);
  hoverAt(200, 150);
  view->AddSelObject(h);
  keyDown(VK_F5, {}, view);
  // Entering is reported before the first move, and the coordinates are the bitmap points given to
  // the helpers. Moving outside gives only a leave, without a move. The key arrives once the
  // object is selected.
  EXPECT_EQ(calls, (std::vector<std::string>{"enter", "move 60,70", "down 61,70", "up 62,71", "leave",
                                             "key " + std::to_string(VK_F5)}));
}

// 129 is DLGC_WANTCHARS (128) plus DLGC_WANTARROWS (1); without them a dialog would keep these
// keys for its own navigation.
TEST_F(Interaction, TheViewWantsArrowsAndCharacters) { EXPECT_EQ(view->Perform(WM_GETDLGCODE, 0, 0), 129); }

TEST_F(Interaction, AutoSizedTextsTakeTheWidthOfWhatWasTyped) {
  int right[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    // Starts one pixel wide, so the final width can come only from the typed text. The second
    // round types more and wider letters and must end further right.
    const int h = add(okText, 20, 20, 21, 40, [](TIEVectObjectRec& r) { r.TextAutoSize = true; });
    view->StartTextEditing(h);
    typeKeys(i == 0 ? "ii" : "WWWWWW", view->TextEditor());
    keyPress(VK_RETURN, '\r', {}, view->TextEditor());
    right[i] = view->GetObject(h)->X2;
  }
  EXPECT_GT(right[0], 21);
  EXPECT_GT(right[1], right[0]);
}

TEST_F(Interaction, AViewModeLeavesOnlyTheMeasuringModes) {
  view->VectMouseInteract = miv(mivBox) | miv(mivMeasureLength) | miv(mivNoClickCreate);
  view->SetMouseInteract(ieMouseInteract(miSelect));
  // The box mode is dropped. mivNoClickCreate survives next to the measuring mode, so it must not
  // be cleared along with the creating modes.
  EXPECT_EQ(view->VectMouseInteract, miv(mivMeasureLength) | miv(mivNoClickCreate));
}

// ---------------------------------------------------------------------------
// Typing in place

TEST_F(Interaction, ANewTextIsTypedInPlace) {
  view->VectMouseInteract = miv(mivText);
  recordEvents();
  clickAt(20, 30);
  ASSERT_TRUE(view->IsEditingText());
  EXPECT_TRUE(view->TextEditor()->Visible());
  EXPECT_EQ(view->TextEditor()->Parent(), view);
  EXPECT_EQ(view->TextEditor()->BorderStyle(), bsNone);
  typeKeys("Grüße", view->TextEditor());
  // Forgets what creating the text and opening the editor fired, so only the events of closing it
  // are compared.
  events.clear();
  keyPress(VK_RETURN, '\r', {}, view->TextEditor());
  EXPECT_FALSE(view->IsEditingText());
  EXPECT_FALSE(view->TextEditor()->Visible());
  const TIEVectObjectRec* r = view->GetObject(0);
  ASSERT_TRUE(r && r->Text);
  // The text is stored with one byte per character: ü as FC and ß as DF, five bytes in all.
  EXPECT_EQ(*r->Text, std::string("\x47\x72\xFC\xDF\x65"));
  EXPECT_EQ(events, (std::vector<std::string>{"edit off", "changed"}));
}

TEST_F(Interaction, EscGivesTheOldTextBackAndF2AndDoubleClicksStartEditing) {
  const int h = add(okText, 50, 50, 150, 80, [](TIEVectObjectRec& r) { r.Text = std::string("abc"); });
  view->AddSelObject(h);
  keyDown(VK_F2, {}, view);
  ASSERT_TRUE(view->IsEditingText());
  typeKeys("xyz", view->TextEditor());
  keyDown(VK_ESCAPE, {}, view->TextEditor());
  EXPECT_FALSE(view->IsEditingText());
  // Escape discards the typed letters and leaves the stored text as it was, in contrast to the
  // press elsewhere further down.
  EXPECT_EQ(*view->GetObject(h)->Text, "abc");

  // Cleared so that the double click begins on an unselected object and its first press has to
  // select it.
  view->UnSelAllObjects();
  view->VectMouseInteract = miv(mivEdit);
  recordEvents();
  doubleClick(view, at(100, 65).X, at(100, 65).Y);
  EXPECT_TRUE(view->IsEditingText());
  EXPECT_EQ(view->EditingObject, h);
  // The first click selects and reports itself as usual. Then the second press gives the double
  // click and opens the editor, and its release still reports another click.
  EXPECT_EQ(events, (std::vector<std::string>{"select", "user select 0", "click 0", "double 0", "select", "edit on",
                                              "click 0"}));
  // A press elsewhere ends the editing and keeps what was typed.
  typeKeys("d", view->TextEditor());
  clickAt(250, 150);
  EXPECT_FALSE(view->IsEditingText());
  // The caret starts behind the existing text, so the typed letter is appended and does not
  // replace it.
  EXPECT_EQ(*view->GetObject(h)->Text, "abcd");
}

TEST_F(Interaction, TextsThatAreNotEditableStayClosed) {
  const int h = add(okText, 50, 50, 150, 80, [](TIEVectObjectRec& r) { r.TextEditable = false; });
  view->StartTextEditing(h);
  EXPECT_FALSE(view->IsEditingText());
  // A box is not a text kind, so the request must be ignored without an editor opening.
  const int box = add(okBox, 0, 0, 10, 10);
  view->StartTextEditing(box);
  EXPECT_FALSE(view->IsEditingText());
}

TEST_F(Interaction, MemosAreTypedInPlaceAndGetTheirBuffersBack) {
  view->VectMouseInteract = miv(mivMemo);
  clickAt(20, 30);
  ASSERT_TRUE(view->IsEditingText());
  TIETextControl* memo = view->MemoEditor();
  EXPECT_TRUE(memo->Visible());
  typeText("aé", memo);
  // For a memo Escape ends the editing and keeps the text, unlike the plain text editor, where it
  // restores the old one.
  keyDown(VK_ESCAPE, {}, memo);
  EXPECT_FALSE(view->IsEditingText());
  EXPECT_FALSE(memo->Visible());
  const TIEVectObjectRec* r = view->GetObject(0);
  ASSERT_TRUE(r && r->Text && r->MemoCharFormats);
  EXPECT_EQ(*r->Text, "a\xE9");
  // There is one format index per character, so two letters give two entries, both served by the
  // single shared format checked next.
  EXPECT_EQ(r->MemoCharFormats->size(), 2u);
  EXPECT_EQ(r->MemoFormats.size(), 1u);
  // The editor must be empty after the hand-over, or the next memo would open with this one's
  // characters.
  EXPECT_TRUE(memo->Chars.empty());
}

TEST_F(Interaction, MemoCaretMovesReachTheCursorMovedEvent) {
  std::vector<TObject*> senders;
  view->SetOnTextEditCursorMoved([&](TObject* Sender) { senders.push_back(Sender); });
  EXPECT_TRUE(view->GetOnTextEditCursorMoved());
  const int h = add(okMemo, 10, 10, 100, 60);
  view->StartTextEditing(h);
  TIETextControl* memo = view->MemoEditor();
  typeText("abc", memo);
  EXPECT_TRUE(senders.empty()) << "typing is not a selection change";
  mouseDown(memo, mbLeft, 2, 2);
  mouseMove(memo, 20, 4, TShiftState{ssLeft});
  mouseUp(memo, mbLeft, 20, 4);
  // The press places the caret and the drag extends the selection, one event each; the release
  // adds none.
  ASSERT_EQ(senders.size(), 2u) << "the press and the drag";
  EXPECT_EQ(senders[0], memo);
  // Removing the handler must be possible at any time: the clicks below leave the count at 2.
  view->SetOnTextEditCursorMoved(nullptr);
  mouseDown(memo, mbLeft, 2, 2);
  mouseUp(memo, mbLeft, 2, 2);
  EXPECT_EQ(senders.size(), 2u);
}

TEST_F(Interaction, EditingAnotherObjectGivesTheFirstItsText) {
  const int a = add(okMemo, 10, 10, 100, 60);
  const int b = add(okText, 10, 100, 100, 130);
  view->StartTextEditing(a);
  typeText("memo", view->MemoEditor());
  // There is one editing session at a time, so starting the second must first store the memo's
  // text in its object and hide the memo editor.
  view->StartTextEditing(b);
  EXPECT_EQ(view->EditingObject, b);
  ASSERT_TRUE(view->GetObject(a)->Text);
  EXPECT_EQ(*view->GetObject(a)->Text, "memo");
  EXPECT_FALSE(view->MemoEditor()->Visible());
}

// Emptying the objects while a memo is typed closes the editor first: the
// typed text reaches the undo snapshot and no editor is left over a gone object.
TEST_F(Interaction, EmptyingTheObjectsEndsEditingFirst) {
  const int h = add(okMemo, 10, 10, 100, 60);
  view->ObjAutoUndo = true;
  view->ObjUndoMode = ieumSeparated;
  view->StartTextEditing(h);
  typeText("memo", view->MemoEditor());
  view->RemoveAllObjects();
  EXPECT_FALSE(view->IsEditingText());
  EXPECT_FALSE(view->MemoEditor()->Visible());
  EXPECT_TRUE(view->MemoEditor()->Chars.empty());
  // Exactly one snapshot is expected: closing the editor must not add a second undo step to that
  // of the removal.
  ASSERT_EQ(view->ObjUndoCount(), 1);
  TMemoryStream* snapshot = view->ObjUndoStream(0);
  // The snapshot is loaded back, because only its contents show that the typed text was stored
  // before the snapshot was taken.
  ASSERT_TRUE(view->LoadObjectsFromStream(*snapshot));
  ASSERT_TRUE(view->GetObject(0) && view->GetObject(0)->Text);
  EXPECT_EQ(*view->GetObject(0)->Text, "memo");
}

TEST_F(Interaction, ResizingTheViewEndsEditing) {
  const int h = add(okText, 50, 50, 150, 80);
  view->StartTextEditing(h);
  ASSERT_TRUE(view->IsEditingText());
  // A change of size alone has to close the editor, with no click or key involved.
  view->SetBounds(0, 0, 350, 250);
  EXPECT_FALSE(view->IsEditingText());
}

}  // namespace
}  // namespace vecttest
