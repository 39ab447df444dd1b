// The mouse and the keys over the objects: creating objects of each kind by
// dragging or clicking, angles by three clicks and polylines point by point,
// selecting, moving and resizing by grips, editing polyline points, hovering
// (cursors, extended objects) and the keys that start and end in-place
// editing. The view's own gestures run first in every handler.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "imaging/view/ievect.h"
#include "imaging/view/ievect/internal.h"

using namespace ie::vect;

namespace {
// The two ends of these kinds have a meaning of their own and are not corners of a rectangle. They
// can be snapped to a direction in gripDrag, and editRelease must not swap their coordinates.
bool lineKind(TIEVObjKind k) { return k == okLine || k == okRuler || k == okLineLabel; }
bool textKind(TIEVObjKind k) { return k == okText || k == okMemo; }

constexpr TIEVectMouseInteract bit(TIEVectMouseInteractItem i) { return ieVectMouseInteract(i); }
// What a view mode leaves of the object modes: measuring goes on over a selection.
constexpr TIEVectMouseInteract kBesideViewModes = bit(mivMeasureArea) | bit(mivMeasureLength) | bit(mivNoClickCreate);
// The modes that create an object by a drag, in the order they are chosen.
struct CreateMode {
  TIEVectMouseInteractItem mode;
  TIEVObjKind kind;
};
// When several modes are set, the first entry wins. createDown also depends on the order: it stops
// at mivDragLen and takes each mode listed before it as stronger.
constexpr CreateMode kCreateModes[] = {
    {mivLine, okLine},   {mivLineLabel, okLineLabel}, {mivRuler, okRuler}, {mivBox, okBox},
    {mivEllipse, okEllipse}, {mivBitmap, okBitmap},   {mivText, okText},   {mivMemo, okMemo},
    {mivDragLen, okLine}, {mivExtended, okExtended},
};

TCursor objectGripCursor(int grip) {
  switch (grip) {
    case 1:
    case 2: return 1786;
    case 3: return 1790;
    case 6:
    case 7: return 1789;
    case 8:
    case 9: return 1787;
    case 0: return 0;
    default: return 1788;
  }
}

// Zero counts as positive, so a bitmap dragged exactly sideways still gets a height, downwards.
int sign(int v) { return v < 0 ? -1 : 1; }
}  // namespace

// ---------------------------------------------------------------------------
// Modes and view changes

void TVaradIvVect::SetMouseInteract(TIEMouseInteract Value) {
  TVaradIvView::SetMouseInteract(Value);
  // A view gesture and an object mode would both claim the same drag, so choosing a view mode
  // strips the object modes except measuring and the no-click flag.
  if (MouseInteract() != 0) VectMouseInteract &= kBesideViewModes;
  CancelInteraction();
}

void TVaradIvVect::ShiftMousePoints(int DX, int DY) {
  TVaradIvView::ShiftMousePoints(DX, DY);
  // The press point is kept in view pixels as well: it follows the scroll so
  // that it keeps addressing the same bitmap point.
  for (TPoint* p : {&DragPoint, &MouseDownPoint}) {
    p->X += DX;
    p->Y += DY;
  }
}

void TVaradIvVect::DoViewChange(int Change) {
  TVaradIvView::DoViewChange(Change);
  // The in-place editor has to follow its object when the view scrolls or zooms; Update does the
  // same after a repaint.
  if (EditingObject >= 0) UpdateTextEditor();
}

void TVaradIvVect::Update() {
  TVaradIvView::Update();
  if (EditingObject >= 0) UpdateTextEditor();
}

// Ends text editing and forgets the current creation kind, grip and hovered object. A polyline or
// angle being built is kept, since newPolyline_ and NewAngleObject are not touched.
void TVaradIvVect::CancelInteraction() {
  hoveredExtended_ = -1;
  createKind_ = okNone;
  grip_ = 0;
  if (EditingObject >= 0) {
    EndTextEditing();
    Update();
  }
}

void TVaradIvVect::WMSize(TMessage& Message) {
  TVaradIvView::WMSize(Message);
  CancelInteraction();
}

// Without this answer a dialog would take the arrow keys to move the focus between its controls.
void TVaradIvVect::WMGetDlgCode(TMessage& Message) { Message.Result = DLGC_WANTARROWS | DLGC_WANTCHARS; }

TIEVObjKind TVaradIvVect::chosenKind() const {
  for (const CreateMode& m : kCreateModes)
    if (vmode(m.mode)) return m.kind;
  return okNone;
}

// Gives the extended object under the mouse, or -1. It must be the object FindObjectAt picks and
// be hit at distance 0, so another object on top shields it from mouse events.
int TVaradIvVect::extendedAt(int X, int Y) {
  const TPoint b = toBmp(TPoint{X, Y});
  double d = 0;
  const int h = FindObjectAt(b.X, b.Y, false, d);
  const TIEVectObjectRec* r = h >= 0 ? GetObject(h) : nullptr;
  return r && r->Kind == okExtended && r->Extended && d == 0 ? h : -1;
}

bool TVaradIvVect::onePolylineSelected() const {
  return selected_.size() == 1 && selected_[0] < int(records_.size()) &&
         records_[size_t(selected_[0])].Kind == okPolyline;
}

// ---------------------------------------------------------------------------
// Mouse-down

void TVaradIvVect::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TVaradIvView::MouseDown(Button, Shift, X, Y);
  vectMouse_ = TPoint{X, Y};
  // The press is remembered for each button, because MouseUp sends the release to this object even
  // when the mouse has left it.
  pressedExtended_ = extendedAt(X, Y);
  if (pressedExtended_ >= 0) {
    const TPoint b = toBmp(vectMouse_);
    GetObject(pressedExtended_)->Extended->MouseDown(Button, Shift, b.X, b.Y);
  }
  if (Button != mbLeft || IsEmpty()) return;
  // A press beside the editor closes it before the undo action below is opened, so the end of the
  // editing stays outside that action.
  if (EditingObject >= 0) {
    EndTextEditing();
    Update();
  }
  polyPoint_ = polySegment_ = -1;
  // Opens the undo action that MouseUp closes, so that the changes of one press, drag and release
  // belong together. pressed_ must be set with it: MouseUp returns early without it and would
  // leave the action open.
  ObjUndoActionStart();
  pressed_ = true;
  lastDouble_ = Shift.Contains(ssDouble);
  deferredSelect_ = rangeSelecting_ = gripMoved_ = bandShown_ = false;
  grip_ = 0;
  dragOffset_ = TPoint{0, 0};
  MouseDownPoint = DragPoint = TPoint{X, Y};

  // The modes are tried in a fixed order: creating by a drag, angles, polylines, polyline points
  // and last plain editing. At most one of them takes the press.
  createKind_ = chosenKind();
  if (createKind_ != okNone) {
    createDown(Shift, X, Y);
  } else if (vmode(mivAngle)) {
    // The second press of a double click is ignored, as it would set two points of the angle at
    // the same place.
    if (!lastDouble_) angleClick(Shift, X, Y);
  } else if (vmode(mivPolyline)) {
    polylinePress(Shift, X, Y);
  } else {
    if (vmode(mivEditPolylinePoints) && onePolylineSelected()) {
      // A point is preferred to the segments that meet in it. If either is hit, selecting is
      // skipped; a miss falls through to normal editing, so another object can be chosen.
      polyPoint_ = PolylinePointAt(selected_[0], X, Y);
      if (polyPoint_ < 0) polySegment_ = PolylineSegmentAt(selected_[0], X, Y);
      if (polyPoint_ >= 0 || polySegment_ >= 0) return;
    }
    if (vmode(mivEdit)) {
      if (lastDouble_)
        editDoubleClick(X, Y);
      else
        editPress(Shift, X, Y);
    }
  }
}

// ---------------------------------------------------------------------------
// Creating by a drag or a click

void TVaradIvVect::createDown(TShiftState, int X, int Y) {
  // The press is held to the displayed image as every later point of the drag
  // is, so that the rubber band and the object start where the image does.
  MouseDownPoint = DragPoint = clampToImage(X, Y);
  // Measuring by a drag applies only if no mode earlier in the table is set, the same choice
  // chosenKind made; otherwise a real object is created.
  bool dragLen = vmode(mivDragLen);
  for (const CreateMode& m : kCreateModes) {
    if (m.mode == mivDragLen) break;
    if (vmode(m.mode)) dragLen = false;
  }
  DragLenInProgress = dragLen;
}

// Turns a mouse position into the far corner of the new object, in view pixels. MouseMove and
// MouseUp both use it, so the object created matches the last rubber band.
TPoint TVaradIvVect::creationPoint(TShiftState Shift, int X, int Y) {
  TPoint p = clampToImage(X, Y);
  const TPoint d = MouseDownPoint;
  if (Shift.Contains(ssCtrl)) {
    if (createKind_ == okLine || createKind_ == okRuler || createKind_ == okLineLabel) {
      IESnapLineEnd(d.X, d.Y, p.X, p.Y);
    } else if (createKind_ == okBox || createKind_ == okEllipse || createKind_ == okExtended) {
      // A square: the larger offset, with its sign, on both axes.
      const int dx = p.X - d.X, dy = p.Y - d.Y;
      const int side = std::abs(dx) >= std::abs(dy) ? dx : dy;
      p = TPoint{d.X + side, d.Y + side};
    }
  }
  if (createKind_ == okBitmap && (Shift.Contains(ssAlt) || ForceKeepAspectRatio || template_.KeepAspectRatio)) {
    const TIEVSharedBitmap* s = template_.BitmapIndex >= 0 ? GetSharedBitmap(template_.BitmapIndex) : nullptr;
    if (s && s->Bitmap && s->Bitmap->GetWidth() > 0) {
      const double ratio = double(s->Bitmap->GetHeight()) / s->Bitmap->GetWidth();
      // The width leads and the height follows the picture: for a picture of 200 by 100, a drag 80
      // wide becomes 40 high, upwards if the mouse is above the press point.
      const int h = truncInt(std::nearbyint(std::abs(p.X - d.X) * ratio));
      p.Y = d.Y + sign(p.Y - d.Y) * h;
    }
  }
  return p;
}

// Callers erase the old band before they change MouseDownPoint or DragPoint, because erasing uses
// the same points as drawing. The ruler has no erase of its own and repaints the view instead.
void TVaradIvVect::drawCreationBand(bool Erase) {
  switch (createKind_) {
    case okLine:
    case okLineLabel: DrawNewLine(Erase); break;
    case okEllipse: DrawNewEllipse(Erase); break;
    case okRuler:
      if (Erase)
        paintNow();
      else
        DrawNewRuler();
      break;
    default: DrawNewBox(Erase); break;
  }
}

// Places template_ from the two drag points and adds it as a new object, which becomes the sole
// selection. A measuring drag goes through the same placement but ends before anything is added.
void TVaradIvVect::createUp() {
  TIEVectObjectRec& t = template_;
  const bool click = MouseDownPoint == DragPoint;
  const TPoint a = toBmp(MouseDownPoint), c = toBmp(DragPoint);
  if (click && vmode(mivNoClickCreate)) {
    if (DragLenInProgress) RestoreMeasureHint();
    DragLenInProgress = false;
    return;
  }
  if (click) {
    // A click has no extent, so the object takes the size left in the template: 100 wide and
    // clicked at 300, it spans 250 to 350 when centred and 300 to 400 otherwise.
    const int64_t w = int64_t(t.X2) - t.X1, h = int64_t(t.Y2) - t.Y1;
    const int64_t x = CenterNewObjects ? a.X - w / 2 : a.X, y = CenterNewObjects ? a.Y - h / 2 : a.Y;
    t.X1 = saturate(x), t.Y1 = saturate(y), t.X2 = saturate(x + w), t.Y2 = saturate(y + h);
  } else {
    t.X1 = a.X, t.Y1 = a.Y, t.X2 = c.X, t.Y2 = c.Y;
  }
  t.Kind = createKind_;
  // The line served just to measure: the hint is restored and OnDragLenEnd gets the value, with no
  // object or selection change.
  if (DragLenInProgress) {
    RestoreMeasureHint();
    DragLenInProgress = false;
    if (OnDragLenEnd) OnDragLenEnd(this, LastMeasuredValue());
    return;
  }
  VectorialChangedOnce();
  const int h = AddObjectRec(t);
  UnSelAllObjectsNoUpdate();
  DoNewObject(h);
  AddSelObject(h);
  changedInAction_ = true;
  // A new text goes straight into the in-place editor; on that path VectorialChanged is not called
  // here.
  if (textKind(t.Kind) && EditNewTexts)
    StartTextEditing(h);
  else
    VectorialChanged();
}

// ---------------------------------------------------------------------------
// Angles: three clicks

void TVaradIvVect::angleClick(TShiftState Shift, int X, int Y) {
  // The first click adds the object with one real point, the next two fill in the vertex and the
  // second arm end. angleStep_ is the index of the point the next click sets.
  TPoint p{X, Y};
  TIEVectObjectRec* r = NewAngleObject >= 0 ? GetObject(NewAngleObject) : nullptr;
  if (!r || r->Kind != okAngle) {
    TIEVectObjectRec rec = template_;
    rec.Kind = okAngle;
    rec.AnglePoints = {toBmp(p), TPoint{kUndefinedPoint, kUndefinedPoint}, TPoint{kUndefinedPoint, kUndefinedPoint}};
    // The rectangle stays inside out until the third click computes the real one.
    rec.X1 = rec.Y1 = 1000000;
    rec.X2 = rec.Y2 = -1000000;
    NewAngleObject = AddObjectRec(rec);
    angleStep_ = 1;
    changedInAction_ = true;
    if (!selected_.empty()) UnSelAllObjectsNoUpdate();
    Update();
    MouseDownPoint = p;
    return;
  }
  if (Shift.Contains(ssCtrl)) {
    // With Ctrl the new arm is snapped around the previous point. That point is stored in bitmap
    // coordinates and has to be brought to view pixels first, where the mouse position is.
    const TPoint& prev = r->AnglePoints[size_t(angleStep_ - 1)];
    const TPoint v = toView(prev.X, prev.Y);
    IESnapLineEnd(v.X, v.Y, p.X, p.Y);
  }
  r->AnglePoints[size_t(angleStep_)] = toBmp(p);
  changedInAction_ = true;
  MouseDownPoint = DragPoint = p;
  // The second click raises the step to 2 and waits; the third raises it to 3 and goes on to
  // finish the angle.
  if (++angleStep_ < 3) {
    Update();
    return;
  }
  // The rectangle is centred on the vertex and reaches the farther arm end on
  // each axis, so that it holds both arms whichever way they point.
  const TPoint& a = r->AnglePoints[0];
  const TPoint& v = r->AnglePoints[1];
  const TPoint& e = r->AnglePoints[2];
  // With the vertex at 100 and arm ends at 40 and 130, the larger reach is 60 and the rectangle
  // spans 40 to 160.
  const int64_t hx = std::max(std::abs(int64_t(v.X) - a.X), std::abs(int64_t(v.X) - e.X));
  const int64_t hy = std::max(std::abs(int64_t(v.Y) - a.Y), std::abs(int64_t(v.Y) - e.Y));
  r->X1 = saturate(v.X - hx), r->X2 = saturate(v.X + hx);
  r->Y1 = saturate(v.Y - hy), r->Y2 = saturate(v.Y + hy);
  template_.X1 = r->X1, template_.Y1 = r->Y1, template_.X2 = r->X2, template_.Y2 = r->Y2;
  const int h = NewAngleObject;
  // The construction state is cleared before the notifications below, so whatever they run sees a
  // finished angle and the next click starts a new one.
  NewAngleObject = -1;
  angleStep_ = 0;
  AddSelObject(h);
  VectorialChanged();
  DoNewObject(h);
}

// ---------------------------------------------------------------------------
// Polylines: one point per press, freehand while dragging

void TVaradIvVect::polylinePress(TShiftState Shift, int X, int Y) {
  TPoint p = AllowOutOfBitmapPolylines ? TPoint{X, Y} : clampToImage(X, Y);
  // The unfinished polyline may have been deleted since the last press; a new one is then started.
  if (newPolyline_ >= 0 && !GetObject(newPolyline_)) newPolyline_ = -1;
  if (lastDouble_) {
    // With ending 0 a double click finishes the polyline. Its second press adds no point, since
    // the first press already set one there.
    if (newPolyline_ >= 0 && PolylineEnding == 0) endPolyline();
    return;
  }
  if (newPolyline_ < 0) {
    TIEVectObjectRec rec = template_;
    rec.Kind = okPolyline;
    rec.PolyPoints.clear();
    rec.PolyBase = TRect{};
    rec.X1 = rec.Y1 = 1000000;
    rec.X2 = rec.Y2 = -1000000;
    newPolyline_ = AddObjectRec(rec);
  } else if (Shift.Contains(ssCtrl)) {
    const TPoint v = toView(polyLast_.X, polyLast_.Y);
    IESnapLineEnd(v.X, v.Y, p.X, p.Y);
  }
  // The last point is kept in bitmap coordinates, so the band and the Ctrl snap still start from
  // it after a scroll or zoom.
  polyLast_ = toBmp(p);
  AddPolylinePoint(newPolyline_, polyLast_.X, polyLast_.Y);
  changedInAction_ = true;
  Update();
}

void TVaradIvVect::endPolyline() {
  const int h = newPolyline_;
  // Cleared before the lookup, so the construction is over even if the object no longer exists.
  newPolyline_ = -1;
  TIEVectObjectRec* r = GetObject(h);
  if (!r) return;
  template_.X1 = r->X1, template_.Y1 = r->Y1, template_.X2 = r->X2, template_.Y2 = r->Y2;
  AddSelObject(h);
  VectorialChanged();
  DoNewObject(h);
}

void TVaradIvVect::polylineBand(int X, int Y) {
  // The old band is erased while both points still have the values it was drawn with; only then
  // are they replaced.
  if (bandShown_) DrawNewLine(true);
  MouseDownPoint = toView(polyLast_.X, polyLast_.Y);
  DragPoint = TPoint{X, Y};
  DrawNewLine(false);
  bandShown_ = true;
}

// ---------------------------------------------------------------------------
// Selecting, moving and resizing

void TVaradIvVect::editPress(TShiftState Shift, int X, int Y) {
  int grip = 0;
  GripAt(X, Y, grip);
  // A hit on the body still goes through selection, because Shift or another object on top may
  // change what is selected. A resize grip, or the centre grip, is taken as it is.
  if ((grip == 0 || (grip == 3 && !CenterGrip)) && SelectOnMouseDown) {
    SelectAtPoint(Shift, X, Y, true);
    // Asked again after selecting, so that an object can be selected and dragged with one press.
    GripAt(X, Y, grip);
  }
  grip_ = grip;
  if (grip_ != 0) {
    // ResizeObject takes the proportions from this rectangle, so it must be stored for each
    // selected object before the first move.
    for (int32_t h : selected_)
      if (TIEVectObjectRec* r = GetObject(h)) r->DragStartRect = TRect(r->X1, r->Y1, r->X2, r->Y2);
  } else {
    rangeSelecting_ = RangeSelection;
  }
}

void TVaradIvVect::editDoubleClick(int X, int Y) {
  const TPoint b = toBmp(TPoint{X, Y});
  double d = 0;
  const int h = FindObjectAt(b.X, b.Y, true, d);
  if (h < 0) return;
  DoObjectDblClick(h);
  // The object is looked up after the double-click notification, so one deleted by it is not
  // edited. Editing also needs a direct hit, at distance 0.
  const TIEVectObjectRec* r = GetObject(h);
  if (!r || !textKind(r->Kind) || d != 0) return;
  const bool was = IsSelObject(h);
  deselectOthers(h);
  selected_.assign(1, h);
  if (!was) DoUserSelectObject(h);
  if (OnSelectObject) OnSelectObject(this);
  StartTextEditing(h);
  Update();
}

void TVaradIvVect::gripDrag(TShiftState Shift, int X, int Y) {
  // The whole way from the press is converted and the part already applied subtracted, so
  // truncation does not add up: at 200 percent, 3 pixels give 1, and 5 pixels give 2, a further
  // step of 1.
  const int ox = truncInt((int64_t(X) - MouseDownPoint.X) * 100.0 / ZoomX());
  const int oy = truncInt((int64_t(Y) - MouseDownPoint.Y) * 100.0 / ZoomY());
  const int sx = ox - dragOffset_.X, sy = oy - dragOffset_.Y;
  if (sx == 0 && sy == 0) return;
  dragOffset_ = TPoint{ox, oy};
  bool canMove = AllowOutOfBitmapMoving;
  if (!canMove) {
    const TRect b = SelectionBounds();
    // The common bounds decide for the whole selection: if a step would carry one object over the
    // edge of the image, none of them moves, and their spacing is kept. Resizing is not held back
    // by this.
    canMove = int64_t(b.Left) + sx >= 0 && int64_t(b.Top) + sy >= 0 && int64_t(b.Right) + sx < ImageWidth() &&
              int64_t(b.Bottom) + sy < ImageHeight();
  }
  const bool keep = Shift.Contains(ssAlt) || ForceKeepAspectRatio;
  const std::vector<int32_t> handles = selected_;
  for (int32_t h : handles) {
    // Each object starts from a fresh copy of the step, and its record is fetched after the
    // notification, so an object that is gone by then is skipped.
    int dx = sx, dy = sy;
    DoObjectMoveResize(h, grip_, dx, dy);
    TIEVectObjectRec* r = GetObject(h);
    if (!r) continue;
    const bool sizeable = r->Style & ievsSizeable;
    if (sizeable && (grip_ == 1 || grip_ == 2 || (grip_ >= 4 && grip_ <= 9))) {
      ResizeObject(h, grip_, dx, dy, keep || r->KeepAspectRatio);
      // Snapping turns the dragged end around the other one, which makes sense for a single line
      // only; a group is resized without it.
      if (handles.size() == 1 && Shift.Contains(ssCtrl) && lineKind(r->Kind) && grip_ <= 2) {
        if (grip_ == 1)
          IESnapLineEnd(r->X2, r->Y2, r->X1, r->Y1);
        else
          IESnapLineEnd(r->X1, r->Y1, r->X2, r->Y2);
      }
    } else if (sizeable && grip_ >= 10 && grip_ <= 12) {
      // Grips 10 to 12 stand for points 0 to 2 of the angle.
      TPoint& p = r->AnglePoints[size_t(grip_ - 10)];
      p.X = saturate(int64_t(p.X) + dx);
      p.Y = saturate(int64_t(p.Y) + dy);
    } else if ((r->Style & ievsMoveable) && grip_ == 3 && canMove) {
      MoveObject(h, dx, dy);
    }
  }
  gripMoved_ = true;
  VectorialChangedOnce();
  Update();
}

void TVaradIvVect::rangeSelect(TShiftState Shift, int X, int Y) {
  if (bandShown_) DrawNewBox(true);
  DragPoint = TPoint{X, Y};
  DrawNewBox(false);
  bandShown_ = true;
  // Without Shift the selection is rebuilt at each move, so objects drop out when the band
  // shrinks. With Shift, what was selected before stays.
  if (!Shift.Contains(ssShift)) selected_.clear();
  const TPoint a = toBmp(MouseDownPoint), c = toBmp(DragPoint);
  SelectObjectsInRect(-3, std::min(a.X, c.X), std::min(a.Y, c.Y), std::max(a.X, c.X), std::max(a.Y, c.Y));
  if (OnSelectObject) OnSelectObject(this);
}

void TVaradIvVect::editRelease(TShiftState Shift, int X, int Y) {
  if (bandShown_) {
    DrawNewBox(true);
    bandShown_ = false;
  }
  const bool moved = MouseDownPoint != TPoint{X, Y};
  if (grip_ != 0 && gripMoved_) {
    for (int32_t h : selected_) {
      TIEVectObjectRec* r = GetObject(h);
      // A grip dragged past the opposite one leaves X1 above X2, which is put right here. Lines
      // keep their ends, and polylines must not be swapped either: their scale takes its sign from
      // these coordinates, so a swap would undo the mirroring.
      if (!r || lineKind(r->Kind) || r->Kind == okPolyline) continue;
      if (r->X1 > r->X2) std::swap(r->X1, r->X2);
      if (r->Y1 > r->Y2) std::swap(r->Y1, r->Y2);
    }
    VectorialChanged();
    // Selection was left to the release, either by a press on an already selected object or by
    // SelectOnMouseDown being off. It happens only if the mouse is still at the press point.
    Update();
  } else if (!moved && (deferredSelect_ || !SelectOnMouseDown)) {
    SelectAtPoint(Shift, X, Y, false);
  } else if (rangeSelecting_ && moved) {
    Update();
  }
  // The click is reported for the object under the mouse after the changes above, also at the end
  // of a drag.
  const int h = ObjectAtScreen(X, Y);
  if (h >= 0) DoObjectClick(h);
}

// ---------------------------------------------------------------------------
// Polyline points

void TVaradIvVect::polylinePointDrag(int X, int Y) {
  const int h = selected_.empty() ? -1 : selected_[0];
  TIEVectObjectRec* r = GetObject(h);
  if (!r || polyPoint_ >= r->PolyPointCount()) return;
  const int ox = truncInt((int64_t(X) - MouseDownPoint.X) * 100.0 / ZoomX());
  const int oy = truncInt((int64_t(Y) - MouseDownPoint.Y) * 100.0 / ZoomY());
  const int sx = ox - dragOffset_.X, sy = oy - dragOffset_.Y;
  if (sx == 0 && sy == 0) return;
  dragOffset_ = TPoint{ox, oy};
  double scaleX = 1, scaleY = 1;
  PolylineScale(h, scaleX, scaleY);
  // A flat polyline can have scale 0; using 1 avoids dividing by it below.
  if (scaleX == 0) scaleX = 1;
  if (scaleY == 0) scaleY = 1;
  TPoint& p = r->PolyPoints[size_t(polyPoint_)];
  // The step is in bitmap pixels, while points are in PolyBase units: on a polyline stretched to
  // twice its size, 10 pixels move the point by 5.
  p.X = saturate(int64_t(p.X) + roundInt64(sx / scaleX));
  p.Y = saturate(int64_t(p.Y) + roundInt64(sy / scaleY));
  UpdatePolylineBounds(h);
  gripMoved_ = true;
  VectorialChangedOnce();
  Update();
}

void TVaradIvVect::polylinePointRelease(TShiftState Shift, int X, int Y) {
  const int h = selected_.empty() ? -1 : selected_[0];
  TIEVectObjectRec* r = GetObject(h);
  if (!r) return;
  if (polyPoint_ >= 0) {
    const int at = PolylinePointAt(h, X, Y);
    // Ctrl and a click without movement remove the point under the mouse, as long as two points
    // remain.
    if (Shift.Contains(ssCtrl) && !gripMoved_ && at >= 0 && r->PolyPoints.size() > 2) {
      r->PolyPoints.erase(r->PolyPoints.begin() + at);
      UpdatePolylineBounds(h);
      VectorialChanged();
      Update();
    } else if (gripMoved_) {
      // The moves themselves were applied during the drag; the release only reports them.
      VectorialChanged();
    }
  } else if (polySegment_ >= 0 && polySegment_ < r->PolyPointCount()) {
    const TPoint b = toBmp(TPoint{X, Y});
    double scaleX = 1, scaleY = 1;
    PolylineScale(h, scaleX, scaleY);
    if (scaleX == 0) scaleX = 1;
    if (scaleY == 0) scaleY = 1;
    // The inverse of polylineViewPoint: with X1 = 50, scale 2 and a base starting at 0, a click at
    // 110 becomes 30.
    const TPoint p{saturate(roundInt64((int64_t(b.X) - r->X1) / scaleX) + r->PolyBase.Left),
                   saturate(roundInt64((int64_t(b.Y) - r->Y1) / scaleY) + r->PolyBase.Top)};
    // The new point goes behind the start of its segment. For the closing segment of a closed
    // polyline that is the end of the list.
    r->PolyPoints.insert(r->PolyPoints.begin() + polySegment_ + 1, p);
    UpdatePolylineBounds(h);
    VectorialChanged();
    Update();
  }
}

// ---------------------------------------------------------------------------
// Mouse-move and hover

void TVaradIvVect::hover(TShiftState Shift, int X, int Y) {
  // An unfinished polyline or angle takes the hover for itself: until it ends, no object-over
  // notification is sent and no cursor is changed here.
  if (newPolyline_ >= 0) {
    polylineBand(X, Y);
    return;
  }
  if (NewAngleObject >= 0) {
    DragPoint = TPoint{X, Y};
    if (Shift.Contains(ssCtrl)) IESnapLineEnd(MouseDownPoint.X, MouseDownPoint.Y, DragPoint.X, DragPoint.Y);
    // The pending arm has no erase call, so the view is repainted before it is drawn at its new
    // place.
    paintNow();
    DrawNewAngle();
    return;
  }
  const int over = ObjectAtScreen(X, Y);
  if (over >= 0) DoObjectOver(over);
  if (vmode(mivEditPolylinePoints) && onePolylineSelected()) {
    const int h = selected_[0];
    // Points are tested before segments, as in MouseDown, so the cursor tells what a press would
    // catch. Ctrl shows another cursor because a click then removes the point.
    if (PolylinePointAt(h, X, Y) >= 0)
      SetTempCursor(Shift.Contains(ssCtrl) ? 1792 : 1790);
    else if (PolylineSegmentAt(h, X, Y) >= 0)
      SetTempCursor(1791);
    else
      RestoreCursor();
  } else if (vmode(mivEdit)) {
    int grip = 0;
    GripAt(X, Y, grip);
    if (grip != 0)
      SetTempCursor(objectGripCursor(grip));
    else
      RestoreCursor();
  }
}

void TVaradIvVect::MouseMove(TShiftState Shift, int X, int Y) {
  TVaradIvView::MouseMove(Shift, X, Y);
  vectMouse_ = TPoint{X, Y};
  const int ext = extendedAt(X, Y);
  if (ext != hoveredExtended_) {
    // The previous object is looked up again, since it may have been deleted while hovered. It
    // hears the leave before the new one hears the enter.
    TIEVectObjectRec* old = hoveredExtended_ >= 0 ? GetObject(hoveredExtended_) : nullptr;
    if (old && old->Extended) old->Extended->MouseLeave();
    hoveredExtended_ = ext;
    if (ext >= 0) GetObject(ext)->Extended->MouseEnter();
  }
  if (ext >= 0) {
    const TPoint b = toBmp(vectMouse_);
    GetObject(ext)->Extended->MouseMove(Shift, b.X, b.Y);
  }
  // Both conditions matter: if the release never arrived, pressed_ is still set, but a move
  // without the left button is treated as hovering.
  if (!pressed_ || !Shift.Contains(ssLeft)) {
    hover(Shift, X, Y);
  } else if (createKind_ != okNone) {
    AutoScrollWhileDragging();
    // Scrolling comes first, as it shifts the stored points, and the band is erased before
    // DragPoint gets its new value.
    if (bandShown_) drawCreationBand(true);
    const TPoint p = creationPoint(Shift, X, Y);
    if (!(template_.Style & ievsSizeable)) {
      // Nothing is dragged out: the whole template follows the mouse.
      MouseDownPoint.X += p.X - DragPoint.X;
      MouseDownPoint.Y += p.Y - DragPoint.Y;
    }
    DragPoint = p;
    drawCreationBand(false);
    bandShown_ = true;
  } else if (newPolyline_ >= 0) {
    // Each move with the button held adds a point, which gives freehand drawing.
    // AllowOutOfBitmapPolylines decides whether it may leave the image.
    const TPoint p = AllowOutOfBitmapPolylines ? TPoint{X, Y} : clampToImage(X, Y);
    polyLast_ = toBmp(p);
    AddPolylinePoint(newPolyline_, polyLast_.X, polyLast_.Y);
    changedInAction_ = true;
    Update();
  } else if (polyPoint_ >= 0) {
    polylinePointDrag(X, Y);
  } else if (grip_ != 0) {
    gripDrag(Shift, X, Y);
  } else if (rangeSelecting_) {
    rangeSelect(Shift, X, Y);
  }
  if (vmode(mivMeasureArea) || vmode(mivMeasureLength) || DragLenInProgress) UpdateMeasureHint(X, Y);
}

// ---------------------------------------------------------------------------
// Mouse-up

void TVaradIvVect::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TVaradIvView::MouseUp(Button, Shift, X, Y);
  vectMouse_ = TPoint{X, Y};
  // The release goes to the extended object that took the press, wherever the
  // mouse is now, as a pressed button hears its release: one left by a drag
  // would otherwise stay pressed.
  if (pressedExtended_ >= 0) {
    if (TIEVectObjectRec* r = GetObject(pressedExtended_); r && r->Extended) {
      const TPoint b = toBmp(vectMouse_);
      r->Extended->MouseUp(Button, Shift, b.X, b.Y);
    }
    pressedExtended_ = -1;
  }
  // The extended object above hears any button; what follows belongs to a left press that
  // MouseDown accepted.
  if (Button != mbLeft || !pressed_) return;
  pressed_ = false;
  if (createKind_ != okNone) {
    if (bandShown_) drawCreationBand(true);
    bandShown_ = false;
    // Nothing is created if a text editor was opened while the button was down.
    if (EditingObject < 0) {
      const TPoint p = creationPoint(Shift, X, Y);
      if (!(template_.Style & ievsSizeable)) {
        MouseDownPoint.X += p.X - DragPoint.X;
        MouseDownPoint.Y += p.Y - DragPoint.Y;
      }
      DragPoint = p;
      createUp();
    }
    createKind_ = okNone;
  } else if (newPolyline_ >= 0) {
    // With ending 2 one press, drag and release make a complete polyline; otherwise it stays open
    // for further presses.
    if (PolylineEnding == 2) endPolyline();
  } else if (polyPoint_ >= 0 || polySegment_ >= 0) {
    polylinePointRelease(Shift, X, Y);
  } else if (vmode(mivEdit)) {
    editRelease(Shift, X, Y);
  }
  polyPoint_ = polySegment_ = -1;
  grip_ = 0;
  rangeSelecting_ = deferredSelect_ = false;
  if (vmode(mivMeasureArea) || vmode(mivMeasureLength)) UpdateMeasureHint(X, Y);
  // Closes the action opened in MouseDown, after the release has made its last changes.
  ObjUndoActionEnd();
}

// ---------------------------------------------------------------------------
// Keys

void TVaradIvVect::KeyDown(Word& Key, TShiftState Shift) {
  // Escape ends the editing but is not consumed: like any key, it still goes to the selected
  // extended object and the view.
  if (Key == VK_ESCAPE && EditingObject >= 0) {
    EndTextEditing();
  } else if (Key == VK_F2 && !selected_.empty() && EditingObject < 0) {
    const TIEVectObjectRec* r = GetObject(selected_[0]);
    if (r && textKind(r->Kind)) StartTextEditing(selected_[0]);
  }
  if (selected_.size() == 1)
    if (TIEVectObjectRec* r = GetObject(selected_[0]); r && r->Kind == okExtended && r->Extended)
      r->Extended->KeyDown(Key, Shift);
  // Unlike in the mouse handlers, the view comes last here. Key is a reference, so the view sees
  // whatever the code before it left there.
  TVaradIvView::KeyDown(Key, Shift);
}
