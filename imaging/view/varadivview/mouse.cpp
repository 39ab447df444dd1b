// What the mouse and the keys do in TVaradIvView: the interaction modes and
// the rules that keep them consistent, the view's cursors, mouse-down and
// mouse-up of every gesture, the double click that ends a polygon, and the
// keys. Dragging is in drag.cpp.
#include <algorithm>
#include <cmath>

#include "imaging/proc/varadivproc.h"
#include "imaging/view/varadivview.h"
#include "imaging/view/varadivview/internal.h"
#include "platform/forms.h"

namespace {
constexpr TIEMouseInteract bit(TIEMouseInteractItem i) { return ieMouseInteract(i); }

// The modes a newly chosen one leaves standing, first rule that applies.
struct ModeRule {
  TIEMouseInteractItem mode;
  bool newly;  // the mode must be new in the set, not only in it
  TIEMouseInteract keeps;
};
// Order matters, since SetMouseInteract stops at the first match. Adding miSelect to a set holding
// miMoveLayers matches the miSelect rule and drops miMoveLayers; adding miMoveLayers to a set
// already holding miSelect skips that rule, as miSelect is not new, and the miMoveLayers rule then
// drops miSelect. miMoveLayers stands before miResizeLayers so that the two can be on together.
constexpr ModeRule kModeRules[] = {
    {miScroll, true, bit(miZoom) | bit(miScroll)},
    {miSelect, true, bit(miZoom) | bit(miSelect)},
    {miSelectPolygon, true, bit(miSelectPolygon)},
    {miSelectCircle, true, bit(miZoom) | bit(miSelectCircle)},
    {miSelectLasso, true, bit(miZoom) | bit(miSelectLasso)},
    {miSelectZoom, true, bit(miZoom) | bit(miSelectZoom)},
    {miZoom, true,
     bit(miZoom) | bit(miScroll) | bit(miSelect) | bit(miSelectCircle) | bit(miSelectZoom) | bit(miSelectLasso)},
    {miSelectMagicWand, true, bit(miSelectMagicWand)},
    {miRotateLayers, false, bit(miMoveLayers) | bit(miRotateLayers)},
    {miMoveLayers, false, bit(miMoveLayers) | bit(miResizeLayers)},
    {miResizeLayers, false, bit(miResizeLayers)},
};
// Kept whatever the rule: the moving scroll and the bits above the modes.
constexpr TIEMouseInteract kAlwaysKept = bit(miMovingScroll) | 0xF000;
}  // namespace

// ---------------------------------------------------------------------------
// Modes

void TVaradIvView::SetMouseInteract(TIEMouseInteract Value) {
  const TIEMouseInteract old = mouseInteract_;
  if (Value == old) return;
  // Ends the polygon on any change of the set, even one that keeps miSelectPolygon.
  if (polygonInProgress_ && (old & bit(miSelectPolygon))) {
    // The polygon being drawn ends without the point that followed the mouse.
    endPolygonSelectionQuietly();
  }
  // With no rule matching, the full mask leaves Value as it is.
  TIEMouseInteract keep = TIEMouseInteract(~0u);
  for (const ModeRule& r : kModeRules) {
    const bool in = (Value & bit(r.mode)) != 0;
    if (in && (!r.newly || !(old & bit(r.mode)))) {
      keep = r.keeps | kAlwaysKept;
      break;
    }
  }
  const TIEMouseInteract result = Value & keep;
  // Outside the rotation mode no layer keeps a pending turn: it is baked into the bitmap here,
  // before the new set takes effect. Inside it the turn stays a property of the layer.
  if (!(result & bit(miRotateLayers)))
    LayersFixRotations(-1);
  else if (LayersCropOnRotate)
    LayersCropToAlpha(-1);
  mouseInteract_ = result;
}

bool TVaradIvView::anySelectionMode() const {
  return modeSet(miSelect) || modeSet(miSelectPolygon) || modeSet(miSelectCircle) || modeSet(miSelectMagicWand) ||
         modeSet(miSelectLasso);
}

// ---------------------------------------------------------------------------
// Cursors and hints

void TVaradIvView::SetCursor(TCursor Value) {
  // userCursor_ is what RestoreCursor goes back to, so it is stored even when the control cannot
  // take the cursor yet. Paint applies one that is still pending.
  userCursor_ = Value;
  if (ownedByComponent_) {
    TControl::SetCursor(Value);
    cursorPending_ = false;
  }
}

// Leaves userCursor_ alone, so a gesture can change the cursor and RestoreCursor can undo it.
void TVaradIvView::SetTempCursor(TCursor Value) {
  if (ownedByComponent_ && Cursor() != Value) TControl::SetCursor(Value);
}

void TVaradIvView::RestoreCursor() { SetTempCursor(userCursor_); }

// Grips facing each other across the rectangle share a cursor, and the rotation centre uses that
// of the top left corner. Anything else, including no grip, gives 0.
TCursor TVaradIvView::gripCursor(int grip) {
  switch (grip) {
    case ieTopLeft:
    case ieBottomRight:
    case ieRotationCenter: return 1786;
    case ieTopRight:
    case ieBottomLeft: return 1788;
    case ieLeftSide:
    case ieRightSide: return 1789;
    case ieTopSide:
    case ieBottomSide: return 1787;
    default: return 0;
  }
}

void TVaradIvView::SetHint(const std::string& Text, int X, const std::string& Template, int Y) {
  HintText = Text;
  HintX = X;
  HintTemplate = Template;
  HintY = Y;
}

// ---------------------------------------------------------------------------
// Points

TPoint TVaradIvView::clampToLayer(int X, int Y) {
  TIELayer* l = CurrentLayer();
  if (!l) return TPoint(X, Y);
  const TRect& r = l->ScreenRect;
  if (r.Right <= r.Left || r.Bottom <= r.Top) return TPoint(X, Y);  // not drawn yet
  // The far limits lie one past Right and Bottom, so a drag can reach the edge beyond the last
  // pixel: with Left 10 and Right 109, an X of 300 becomes 110.
  return TPoint(std::clamp(X, r.Left, r.Right + 1), std::clamp(Y, r.Top, r.Bottom + 1));
}

TPoint TVaradIvView::clampToImage(int X, int Y) {
  // The inner max keeps the upper limit from falling below the lower one, which std::clamp does
  // not allow. With offset 5 and extent 0 both limits are 5.
  return TPoint(std::clamp(X, offsetX_, std::max(offsetX_, offsetX_ + extentX_ - 1)),
                std::clamp(Y, offsetY_, std::max(offsetY_, offsetY_ + extentY_ - 1)));
}

// Moves the remembered mouse points by one and the same amount, so the distances among them stay
// as they were.
void TVaradIvView::ShiftMousePoints(int DX, int DY) {
  for (TPoint* p : {&downRaw_, &downClamped_, &prevRaw_, &prevClamped_, &lastRaw_, &lastMouse_}) {
    p->X += DX;
    p->Y += DY;
  }
}

void TVaradIvView::fireWithBase(const TNotifyEvent& event) {
  if (!event) return;
  exchangeSelectionBase();
  event(this);
  exchangeSelectionBase();
}

// Zoom is passed by reference because MouseUp zooms to whatever its variable holds after this
// call, not to the step it worked out before.
void TVaradIvView::fireWithBase(const TIEZoomEvent& event, double& Zoom) {
  if (!event) return;
  exchangeSelectionBase();
  event(this, Zoom);
  exchangeSelectionBase();
}

int TVaradIvView::resizeGripAt(int X, int Y) {
  // The rotation centre counts only where it is drawn, in the rotation mode
  // (which never goes with resizing): otherwise its unseen square in the
  // middle of the layer would take the clicks that move the layer.
  const int grip = GetLayerGripAt(X, Y);
  return grip == ieRotationCenter && !modeSet(miRotateLayers) ? 0 : grip;
}

// ---------------------------------------------------------------------------
// Mouse-down

void TVaradIvView::selectionGestureDown(TShiftState Shift, int X, int Y) {
  const bool shift = Shift.Contains(ssShift);
  // One flag for two effects: it snaps the next line of a polygon and makes a rectangle or ellipse
  // regular.
  const bool alt = Shift.Contains(ssAlt) || ForceSquareSelection;
  selectionGesture_ = true;
  if (modeSet(miSelectPolygon) || modeSet(miSelectLasso)) {
    LayersFixRotations(-1);
    fireWithBase(OnBeforeSelectionChange);
    moveSelectionState_ = SelectionHitTest(X, Y, shift);
    // A press on the existing selection starts moving it, so no point is added.
    if (moveSelectionState_ >= 0) return;
    int x = X, y = Y;
    // Snapped to the last point of the polygon being drawn; the first point
    // of a new one has none (the previous polygon's last point is not its own).
    if (alt && polygonInProgress_ && !polygon_.Points.empty() &&
        polygon_.Points.back().X != TIESelectionPolygon::kBreak) {
      const TPoint last = polygonScreenPoint(polygon_.Points.back());
      IESnapLineEnd(last.X, last.Y, x, y);
    }
    if (!polygonInProgress_) {
      if (shift && ShiftAddsSelection) {
        // The break separates the new outline from the points already there, which stay part of
        // the selection.
        appendBreak();
      } else {
        Deselect();
        // MouseDown counted the points before Deselect removed them. MouseUp needs 0 here to
        // recognise a lasso click that drew nothing.
        gestureStartCount_ = 0;
      }
    }
    int bx = x, by = y;
    toBitmap(bx, by);
    // The upper limit is the width itself, not width - 1, because points mark edges between
    // pixels: in an image 640 wide, x may be 640, which takes in the last column.
    appendPoint(std::clamp(bx, 0, ieBitmap_->GetWidth()), std::clamp(by, 0, ieBitmap_->GetHeight()));
    selected_ = true;
    polygon_.Visible = true;
    polygonInProgress_ = true;
    lassoInProgress_ = modeSet(miSelectLasso);
    lastMouse_ = TPoint(x, y);
    fireWithBase(OnSelectionChanging);
  } else if (modeSet(miSelect)) {
    LayersFixRotations(-1);
    fireWithBase(OnBeforeSelectionChange);
    // With Shift held the grips are passed over, so a press near one can begin an added rectangle
    // instead of a resize.
    activeGrip_ = shift ? ieNone : GetSelectionGrip(X, Y);
    if (activeGrip_ == ieNone) moveSelectionState_ = SelectionHitTest(X, Y, shift);
    if (activeGrip_ == ieNone && moveSelectionState_ < 0) {
      rectangleInProgress_ = true;
      // Starts with an empty rectangle at the anchor. With a fixed aspect ratio nothing is drawn
      // at this point.
      if (selectionAspectRatio_ == 0) rectangleFromAnchor(anchor_.X, anchor_.Y, anchor_.X, anchor_.Y, alt, shift);
      fireWithBase(OnSelectionChanging);
    } else if (activeGrip_ != ieNone) {
      const TRect& b = polygon_.Bounds;
      // Height over width, so 200 by 100 gives 0.5. A selection without width gives 0 rather than
      // a division by zero.
      gripStartRatio_ = b.Right > b.Left ? double(b.Bottom - b.Top) / (b.Right - b.Left) : 0;
    }
  } else if (modeSet(miSelectZoom)) {
    rectangleInProgress_ = true;
    fireWithBase(OnSelectionChanging);
    // The zoom rectangle is temporary. MouseUp zooms to it and then brings this saved selection
    // back.
    SaveSelection();
  } else if (modeSet(miSelectCircle)) {
    LayersFixRotations(-1);
    fireWithBase(OnBeforeSelectionChange);
    moveSelectionState_ = SelectionHitTest(X, Y, shift);
    if (moveSelectionState_ < 0) {
      ellipseInProgress_ = true;
      polygon_.Visible = false;
      if (selectionAspectRatio_ == 0) ellipseSelect(anchor_.X, anchor_.Y, anchor_.X, anchor_.Y, alt, shift);
      fireWithBase(OnSelectionChanging);
    }
  } else if (modeSet(miSelectMagicWand)) {
    LayersFixRotations(-1);
    fireWithBase(OnBeforeSelectionChange);
    // The press just records whether it hit the selection; the wand itself runs in MouseUp, and
    // not if it did.
    moveSelectionState_ = SelectionHitTest(X, Y, shift);
  } else {
    // Tells MouseDown that no selection mode took the press, so a layer gesture may.
    selectionGesture_ = false;
  }
}

void TVaradIvView::layerGestureDown(TMouseButton, int X, int Y) {
  layerUndoSaved_ = false;
  // A resize grip comes before moving and rotating: if one is hit, the method returns before those
  // are looked at.
  if (modeSet(miResizeLayers)) layerGrip_ = resizeGripAt(X, Y);
  if (layerGrip_ != 0) {
    LayersFixRotations(-1);
    if (TIELayer* l = CurrentLayer()) {
      // Kept as the reference for the whole resize, and read after the rotations are baked in,
      // since baking changes the layer's offset and size.
      gripStartRect_ = l->ScreenRect;
      gripStartCorners_ = l->Corners;
    }
    return;
  }
  if (!modeSet(miMoveLayers) && !modeSet(miRotateLayers)) return;
  TIELayer* current = CurrentLayer();
  // In rotation mode the centre grip is tried first, then a press outside the current layer starts
  // a turn, and what remains picks the layer under the mouse to move it.
  if (modeSet(miRotateLayers) && GetLayerGripAt(X, Y) == ieRotationCenter) {
    rotationCenterLayer_ = layersCurrent_;
  } else if (modeSet(miRotateLayers) && current && !IsPointInLayer(X, Y, layersCurrent_)) {
    rotatingLayer_ = layersCurrent_;
    rotationAngle_ = current->Rotate;
  } else {
    movingLayer_ = FindLayerAt(X, Y, true);
    if (movingLayer_ >= 0) {
      SetLayersCurrent(movingLayer_);
      // SetLayersCurrent may settle on a lower selectable layer, so the index is read back rather
      // than trusted.
      movingLayer_ = layersCurrent_;
      DoLayerNotify(layersCurrent_, ielSelected);
      if (!CurrentLayer()->Locked) SetTempCursor(1790);
    }
  }
}

void TVaradIvView::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TIEView::MouseDown(Button, Shift, X, Y);
  if (TCustomForm* form = GetParentForm(this))
    if (form->Visible() && CanFocus()) SetFocus();
  // A right press during a left drag must not start a second gesture over the first.
  if (Button == mbRight && Shift.Contains(ssLeft)) return;
  const bool rightSelectsLayers =
      Button == mbRight && (selectionOptions_ & ieSelectionOption(iesoRightButtonSelectLayers)) != 0;
  // Buttons other than the left count in zoom mode, where the right one zooms out, or, for the
  // right one, when the option lets it select layers.
  if (Button != mbLeft && !modeSet(miZoom) && !rightSelectsLayers) return;
  gestureDown_ = true;
  gestureButton_ = Button;
  // Saved before the filter is switched off for quicker drawing during the drag; MouseUp puts it
  // back.
  savedZoomFilter_ = zoomFilter_;
  if (DelayZoomFilter && !modeSet(miScroll)) zoomFilter_ = rfNone;  // until mouse-up
  // Holds the exchanged selection base until the method returns, whichever way it does.
  // fireWithBase exchanges it once more around a handler.
  ie::view::SelectionBaseExchange clientBase(*this);

  // Raw points serve scrolling and movement, anchor_ is the layer-bound start of selections, and
  // downView_ the view position that scrolling is measured from.
  downRaw_ = prevRaw_ = lastRaw_ = TPoint(X, Y);
  anchor_ = prevClamped_ = clampToLayer(X, Y);
  downClamped_ = clampToImage(X, Y);
  lastMouse_ = TPoint(X, Y);
  downView_ = TPoint(viewX_, viewY_);
  gestureStartCount_ = polygon_.Count();
  layerMoved_ = false;
  selectionGesture_ = false;

  if (Button == mbLeft) selectionGestureDown(Shift, X, Y);
  // A selection mode has the first claim on the press; layers get it when none took it.
  if (!selectionGesture_ && (Button == mbLeft || rightSelectsLayers) &&
      (modeSet(miMoveLayers) || modeSet(miResizeLayers) || modeSet(miRotateLayers)))
    layerGestureDown(Button, X, Y);
  if (Button == mbLeft && modeSet(miScroll) && CanScroll()) SetTempCursor(1782);
}

// ---------------------------------------------------------------------------
// Mouse-up

namespace {
// Below 100 the next preset above the zoom is taken, from 100 on a flat 100 is added: 33 gives 50,
// 60 gives 75, 100 gives 200 and 150 gives 250.
double zoomInStep(double zoom) {
  if (zoom >= 100) return zoom + 100;
  for (double z : {2.0, 5.0, 10.0, 25.0, 33.0, 50.0, 75.0, 100.0})
    if (z > zoom) return z;
  return zoom;
}

// Mirrors zoomInStep: 250 gives 150, anything above 100 and up to 200 gives 100, 60 gives 50, and
// 2 is the floor.
double zoomOutStep(double zoom) {
  if (zoom >= 200) return zoom - 100;
  for (double z : {100.0, 75.0, 50.0, 33.0, 25.0, 10.0, 5.0, 2.0})
    if (z < zoom) return z;
  return 2;
}
}  // namespace

void TVaradIvView::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TIEView::MouseUp(Button, Shift, X, Y);
  HintText.clear();
  const bool shift = Shift.Contains(ssShift);
  const bool rightEndsPolygon =
      Button == mbRight && (selectionOptions_ & ieSelectionOption(iesoRightButtonTerminatePolySelect)) != 0;
  if (!gestureDown_ || Button != gestureButton_) {
    // A release that ends no gesture of its own (a right click that the
    // press left alone, or the other button let go in the middle of a drag,
    // which must not end that drag) can still end a polygon being drawn.
    // The right click adds no point of its own, so the last one placed stays.
    if (rightEndsPolygon && polygonInProgress_) endPolygonSelection(false, shift);
    return;
  }
  gestureDown_ = false;
  ie::view::SelectionBaseExchange clientBase(*this);
  lastRaw_ = TPoint(X, Y);
  const bool add = shift && ShiftAddsSelection;
  const bool moved = pointMoved();
  bool selectionEnded = false;
  // Shared end of a drawn rectangle or ellipse and of a grip resize. Unless the selection is being
  // added to, the mask is emptied before EndSelect so that earlier areas do not stay in it.
  auto endRectangle = [&] {
    if (!add) selectionMask_->Clear();
    EndSelect();
    rectangleInProgress_ = ellipseInProgress_ = false;
    activeGrip_ = ieNone;
    moveSelectionState_ = -1;
    if (isNavigator_) {
      if (HandleAllocated()) Invalidate();
    } else {
      changeKind_ = 3;
      Update();
    }
    selectionEnded = true;
  };

  // Zooms on a click, not a drag: the release must be exactly on anchor_. That point was held to
  // the layer, so a press the clamping moved does not zoom. A drag falls through to the modes
  // below, which is how zooming and selecting share the left button.
  if (modeSet(miZoom) && X == anchor_.X && Y == anchor_.Y && !IsEmpty()) {
    double z = zoomX_;
    if (Button == mbLeft) {
      if (modeSet(miScroll)) RestoreCursor();
      z = zoomInStep(zoomX_);
      fireWithBase(OnZoomIn, z);
    } else if (Button == mbRight) {
      z = zoomOutStep(zoomX_);
      fireWithBase(OnZoomOut, z);
    }
    // zoomY_ is compared as well, so unequal zooms are brought together even when zoomX_ already
    // has the value.
    if (z != zoomX_ || z != zoomY_) ZoomAt(X, Y, false, z);
    polygonInProgress_ = false;
  } else if (Button == mbLeft && modeSet(miScroll) && CanScroll()) {
    // Measured from the view position at the press, so truncation does not add up over the drag.
    // At rate 1, a view that began at 100 and a mouse moved 30 to the right give 70.
    SetViewXY(downView_.X - ie::view::truncInt((X - downRaw_.X) * MouseScrollRate),
              downView_.Y - ie::view::truncInt((Y - downRaw_.Y) * MouseScrollRate));
    RestoreCursor();
  } else if (Button == mbLeft && modeSet(miSelectZoom)) {
    // The zoom has to come first, since it uses the temporary rectangle that RestoreSelection
    // replaces.
    ZoomSelection(SelectZoomUniform, true);
    rectangleInProgress_ = false;
    RestoreSelection(true, 1);
    selectionEnded = true;
  } else if (Button == mbLeft && modeSet(miSelect)) {
    // A press that neither moved, held a grip nor hit the selection is a plain click and
    // deselects. A moved selection needs no EndSelect here, unlike a new or resized rectangle.
    if (moved || activeGrip_ != ieNone || moveSelectionState_ >= 0) {
      if (rectangleInProgress_ || activeGrip_ != ieNone) {
        endRectangle();
      } else {
        moveSelectionState_ = -1;
        changeKind_ = 3;
        Update();
        selectionEnded = true;
      }
    } else {
      rectangleInProgress_ = false;
      Deselect();
      selectionEnded = true;
    }
  } else if (Button == mbLeft && modeSet(miSelectCircle)) {
    // With a free ratio the press already drew an ellipse at the anchor, so a click goes on to
    // endRectangle. With a fixed one nothing was drawn, and the click deselects.
    if (!moved && moveSelectionState_ < 0 && selectionAspectRatio_ != 0) {
      ellipseInProgress_ = false;
      Deselect();
    } else if (ellipseInProgress_) {
      polygon_.Visible = true;
      endRectangle();
    } else {
      moveSelectionState_ = -1;
      changeKind_ = 3;
      Update();
    }
    selectionEnded = true;
  } else if (Button != mbLeft || !modeSet(miSelectLasso)) {
    if (Button == mbLeft && modeSet(miSelectPolygon)) {
      // Letting go ends one press, not the polygon, so selectionEnded stays false and
      // OnSelectionChange waits.
      moveSelectionState_ = -1;
      changeKind_ = 3;
      Update();
    } else if (Button == mbLeft && modeSet(miSelectMagicWand)) {
      if (moveSelectionState_ < 0) {
        SetTempCursor(crHourGlass);
        SelectMagicWand(X, Y, add);
        RestoreCursor();
      }
      moveSelectionState_ = -1;
      changeKind_ = 3;
      Update();
      selectionEnded = true;
    }
  } else {
    // The lasso ends where the mouse is let go.
    if (!moved && moveSelectionState_ < 0 && gestureStartCount_ == 0 && polygon_.Count() <= 1) {
      // A single click that left at most one point, with none there before, encloses nothing and
      // is dropped.
      polygonInProgress_ = lassoInProgress_ = false;
      Deselect();
    } else if (moveSelectionState_ < 0) {
      if (!add) selectionMask_->Clear();
      EndSelect();
      polygonInProgress_ = lassoInProgress_ = false;
      changeKind_ = 3;
      Update();
    }
    selectionEnded = true;
  }

  if (Button == mbLeft) {
    if (rectangleMovePending_) {
      selectionMask_->Clear();
      EndSelect();
    }
    if (movingLayer_ >= 0) {
      if (layerMoved_) DoLayerNotify(layersCurrent_, ielMoved);
      RestoreCursor();
      if (HandleAllocated()) Invalidate();
    }
    if (rotatingLayer_ >= 0) {
      if (moved) DoLayerNotify(layersCurrent_, ielRotated);
      if (HandleAllocated()) Invalidate();
    }
    // In rotation mode a press outside the current layer starts a turn. If the mouse then did not
    // move, it was a click, and it selects the layer under it instead.
    if (modeSet(miRotateLayers) && !moved && rotationCenterLayer_ < 0 && movingLayer_ < 0) {
      const int hit = FindLayerAt(X, Y, true);
      if (hit >= 0) {
        SetLayersCurrent(hit);
        DoLayerNotify(layersCurrent_, ielSelected);
      }
    }
    if (layerGrip_ != 0) {
      if (moved) DoLayerNotify(layersCurrent_, ielResized);
      layerGrip_ = 0;
      Update();
    }
    movingLayer_ = rotatingLayer_ = rotationCenterLayer_ = -1;
    layerGrip_ = 0;
    activeGrip_ = ieNone;
    rectangleInProgress_ = ellipseInProgress_ = false;
    moveSelectionState_ = -1;
    // Fired after the grip, layer and drag states are reset, so a handler finds the gesture over.
    if (selectionEnded && OnSelectionChange) OnSelectionChange(this);
  } else if (rightEndsPolygon && polygonInProgress_) {
    endPolygonSelection(false, shift);
  }
  // Repeated for the other buttons, because a right press may have picked a layer to move.
  movingLayer_ = rotatingLayer_ = rotationCenterLayer_ = -1;
  layerGrip_ = 0;
  zoomFilter_ = savedZoomFilter_;
}

// ---------------------------------------------------------------------------
// Double click and keys

void TVaradIvView::WMLButtonDblClk(TMessage& Message) {
  TIEView::WMLButtonDblClk(Message);
  // A lasso is left out because it ends when the button is released.
  if (polygonInProgress_ && !lassoInProgress_) {
    const bool shift = MouseKeysToShiftState(Message.WParam).Contains(ssShift);
    endPolygonSelection(true, shift);
  }
}

void TVaradIvView::KeyDown(Word& Key, TShiftState Shift) {
  TIEView::KeyDown(Key, Shift);
  if (Shift.Contains(ssShift) && ShiftAddsSelection) {
    // While Shift is down these two cursors are swapped for their counterparts. Neither
    // replacement is itself in the tests, so key repeat changes nothing further, and KeyUp goes
    // back to the user's cursor.
    if (Cursor() == 1785) SetTempCursor(1791);
    if (Cursor() == 1793) SetTempCursor(1794);
  }
}

void TVaradIvView::KeyUp(Word& Key, TShiftState Shift) {
  TIEView::KeyUp(Key, Shift);
  if (!Shift.Contains(ssShift)) RestoreCursor();
}

void TVaradIvView::KeyPress(char& Key) { TIEView::KeyPress(Key); }
