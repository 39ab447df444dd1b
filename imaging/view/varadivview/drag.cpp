// The mouse moving over TVaradIvView: drags of every gesture (scrolling,
// selections, their grips and moves, moving, resizing and turning layers),
// the scroll that follows a drag out of the image, the cursors without a
// button held, the polygon's rubber band and the scroll that follows the
// mouse.
#include <algorithm>
#include <cmath>

#include "imaging/proc/varadivproc.h"
#include "imaging/view/varadivview.h"
#include "imaging/view/varadivview/internal.h"
#include "platform/gdi.h"
#include "platform/windows.h"

using ie::view::truncInt;

namespace ie::view {
// Turns mouse movement into changes of the view. MouseMove is the entry: while a gesture runs with
// a button held it takes one branch, which scrolls, resizes or moves the selection, extends a
// rectangle, polygon or ellipse, or hands over to layerGestureMove; without a button it picks
// cursors or moves the polygon's rubber band. Steps are measured from prevRaw_, which MouseMove
// writes last, so its helpers still find the previous point there. AutoScrollWhileDragging moves
// the remembered points along with the content, so a branch that scrolls does so before it
// converts coordinates. The guard here swaps the selection base on entry and again on exit.
SelectionBaseExchange::SelectionBaseExchange(TVaradIvView& view) : view_(view) { view_.exchangeSelectionBase(); }
SelectionBaseExchange::~SelectionBaseExchange() { view_.exchangeSelectionBase(); }
}  // namespace ie::view

// ---------------------------------------------------------------------------
// Drag out of the image

bool TVaradIvView::AutoScrollWhileDragging() {
  // The flag stays up for the whole loop, so a call arriving while SetViewXY runs returns at once
  // instead of starting a second loop.
  if (autoScrolling_) return false;
  autoScrolling_ = true;
  const bool drawing = selectionDrawingOff_;
  selectionDrawingOff_ = true;  // the selection is drawn again once the view stops moving
  bool scrolled = false;
  const TPoint mouse = ScreenToClient(GetCursorPos());
  // Each pass moves the origin by the distance the mouse lies outside; a
  // limit that stops the origin ends the loop as well.
  for (int guard = 0; guard < 10000; ++guard) {
    // The last column inside is offset + extent - 1: with offset 10 and extent 100, a mouse at 115
    // gives dx = 6, one at 4 gives -6, and 10 to 109 give 0.
    int dx = 0, dy = 0;
    if (mouse.X < offsetX_) dx = mouse.X - offsetX_;
    else if (mouse.X > offsetX_ + extentX_ - 1) dx = mouse.X - (offsetX_ + extentX_ - 1);
    if (mouse.Y < offsetY_) dy = mouse.Y - offsetY_;
    else if (mouse.Y > offsetY_ + extentY_ - 1) dy = mouse.Y - (offsetY_ + extentY_ - 1);
    if (dx == 0 && dy == 0) break;
    const int vx = viewX_, vy = viewY_;
    SetViewXY(vx + dx, vy + dy);
    // The distance really moved, which a limit can make shorter than the one asked for: at 95 with
    // a limit of 100, asking for 10 gives 5. The points below must shift by this amount, or they
    // would leave the image spot they mark.
    const int ax = viewX_ - vx, ay = viewY_ - vy;
    if (ax == 0 && ay == 0) break;
    scrolled = true;
    anchor_.X -= ax;
    anchor_.Y -= ay;
    ShiftMousePoints(-ax, -ay);
  }
  // Puts back the earlier value rather than false, since a caller may already have switched the
  // drawing off.
  selectionDrawingOff_ = drawing;
  autoScrolling_ = false;
  return scrolled;
}

// ---------------------------------------------------------------------------
// Layer gestures

void TVaradIvView::resizeLayerByGrip(TIELayer* layer, int X, int Y, bool keepRatio) {
  // The mouse is converted to bitmap coordinates, keepRatio may replace one of them and turn a
  // side grip into a corner, and the switch at the end sets size and offset. Width, height and
  // offsets are read before anything changes, because the later sums need the old values.
  const int w = layer->GetWidth(), h = layer->GetHeight();
  const int bmpW = std::max(layer->Bitmap->GetWidth(), 1);
  // Height per width of the layer's bitmap, not of its present display size, so a stretched layer
  // goes back to its picture's proportions. An empty bitmap gives 0, which skips the block below
  // and its division by ratio.
  const double ratio = double(layer->Bitmap->GetHeight()) / bmpW;
  const TRect& s = gripStartRect_;
  int bx = XScr2Bmp(X), by = YScr2Bmp(Y);
  const int px = XScr2Bmp(prevRaw_.X), py = YScr2Bmp(prevRaw_.Y);
  int grip = layerGrip_;
  if (keepRatio && ratio > 0) {
    switch (grip) {
      // X alone decides and Y is derived. With a start rectangle of 100,100 to 300,200 and ratio
      // 0.5, X = 340 gives Y = 0.5 * -40 + 100 = 80, so at 100 % the layer becomes 240 x 120.
      case ieTopRight: by = YScr2Bmp(truncInt(ratio * (s.Right - X)) + s.Top); break;
      case ieBottomLeft:
      case ieLeftSide:
        by = YScr2Bmp(truncInt(ratio * (s.Left - X)) + s.Bottom);
        // A side grip changes just one size; as a corner it sets the height too, which the ratio
        // needs.
        grip = ieBottomLeft;
        break;
      // Both corners lie on the same diagonal through the start rectangle's top left, so one
      // formula serves them: with the numbers above, X = 60 gives Y = 80 for the top left and X =
      // 340 gives Y = 220 for the bottom right.
      case ieTopLeft:
      case ieBottomRight:
      case ieRightSide:
        by = YScr2Bmp(truncInt(ratio * (X - s.Left)) + s.Top);
        if (grip == ieRightSide) grip = ieBottomRight;
        break;
      case ieTopSide:
      case ieBottomSide:
        // Here Y decides and X is derived by dividing by ratio: Y = 220 gives 120 / 0.5 + 100 =
        // 340.
        bx = XScr2Bmp(truncInt((Y - s.Top) / ratio) + s.Left);
        grip = grip == ieTopSide ? ieTopLeft : ieBottomRight;
        break;
      default: break;
    }
  }
  const int ox = layer->OffsetX, oy = layer->OffsetY;
  const int l = XScr2Bmp(s.Left), t = YScr2Bmp(s.Top);
  // A size never goes below 1; an offset moves only while its size stays above it.
  auto setWidth = [&](int64_t nw, int64_t newOffset, bool moveOffset) {
    // Sizes arrive in 64 bits, so sums such as ox + w - bx cannot wrap before they are capped. A
    // mouse dragged past the opposite edge gives zero or less and ends at 1.
    if (nw > 1) {
      layer->Width = int32_t(std::min<int64_t>(nw, INT32_MAX));
      if (moveOffset) layer->OffsetX = int32_t(newOffset);
    } else {
      layer->Width = 1;
    }
  };
  auto setHeight = [&](int64_t nh, int64_t newOffset, bool moveOffset) {
    if (nh > 1) {
      layer->Height = int32_t(std::min<int64_t>(nh, INT32_MAX));
      if (moveOffset) layer->OffsetY = int32_t(newOffset);
    } else {
      layer->Height = 1;
    }
  };
  switch (grip) {
    case ieTopLeft:
      // The right edge ox + w stays put: a layer at 10 with width 100 and the mouse at 30 gets
      // width 80 and offset 30, and still ends at 110.
      setWidth(int64_t(ox) + w - bx, bx, true);
      setHeight(int64_t(oy) + h - by, by, true);
      break;
    case ieTopRight:
      setWidth(int64_t(bx) - ox, 0, false);
      setHeight(int64_t(oy) + h - by, by, true);
      break;
    case ieBottomRight:
      setWidth(int64_t(bx) - l, 0, false);
      setHeight(int64_t(by) - t, 0, false);
      break;
    case ieBottomLeft:
      setWidth(int64_t(ox) + w - bx, bx, true);
      setHeight(int64_t(by) - t, 0, false);
      break;
    // Counts from the previous point instead of the mouse's absolute position: width 100 at offset
    // 10, moved from 12 to 15, gives width 97 at offset 13. The bottom side works the same way.
    case ieLeftSide: setWidth(int64_t(w) + px - bx, int64_t(ox) + bx - px, true); break;
    case ieRightSide: setWidth(int64_t(bx) - l, 0, false); break;
    case ieTopSide: setHeight(int64_t(oy) + h - by, by, true); break;
    case ieBottomSide: setHeight(int64_t(h) + by - py, 0, false); break;
    default: break;
  }
}

// The first state that applies wins: moving, the rotation centre, turning, then resizing. The
// point before this move must still be in prevRaw_.
void TVaradIvView::layerGestureMove(TShiftState Shift, int X, int Y) {
  TIELayer* layer = CurrentLayer();
  if (!layer) return;
  // Both ends are converted before subtracting, so the rounding of single steps does not add up
  // over a long drag.
  const int dx = XScr2Bmp(X) - XScr2Bmp(prevRaw_.X), dy = YScr2Bmp(Y) - YScr2Bmp(prevRaw_.Y);
  auto saveUndoOnce = [&](TIEUndoSource source) {
    // Saves before the first change only; later moves of the drag find the flag set, so one undo
    // takes back the whole drag.
    if (layerUndoSaved_ || !LayersAutoUndo) return;
    GetProc()->SaveUndo(source);
    layerUndoSaved_ = true;
  };
  if (movingLayer_ >= 0 && !layer->Locked) {
    // A move too small to reach another bitmap pixel leaves before the undo is saved.
    if (dx == 0 && dy == 0) return;
    saveUndoOnce(ieuLayer);
    // Scrolling moves the content under the mouse: the move counts from
    // where the previous point lies now.
    AutoScrollWhileDragging();
    const int mx = XScr2Bmp(X) - XScr2Bmp(prevRaw_.X), my = YScr2Bmp(Y) - YScr2Bmp(prevRaw_.Y);
    layer->OffsetX += mx;
    layer->OffsetY += my;
    if (mx != 0 || my != 0) layerMoved_ = true;
    SetHint("X=" + std::to_string(layer->OffsetX) + " Y=" + std::to_string(layer->OffsetY), X, "X=000 Y=000", Y);
    LayersSingleCacheIndex = layersCurrent_;
    Update();
    DoLayerNotify(layersCurrent_, ielMoving);
  } else if (rotationCenterLayer_ >= 0) {
    TIELayer* l = GetLayer(rotationCenterLayer_);
    if (!l || l->Bitmap->GetWidth() <= 0 || l->Bitmap->GetHeight() <= 0) return;
    // The centre is kept as a fraction of the bitmap, so it holds its place when the layer is
    // resized: column 50 of 200 is stored as 0.25. The size check above keeps the division from
    // zero.
    l->RotateCenterX = double(l->ConvXScr2Bmp(X)) / l->Bitmap->GetWidth();
    l->RotateCenterY = double(l->ConvYScr2Bmp(Y)) / l->Bitmap->GetHeight();
    SetHint("X=" + std::to_string(truncInt(l->GetWidth() * l->RotateCenterX)) +
                " Y=" + std::to_string(truncInt(l->GetHeight() * l->RotateCenterY)),
            X, "X=000 Y=000", Y);
    LayersSingleCacheIndex = rotationCenterLayer_;
    Update();
  } else if (rotatingLayer_ >= 0 && !layer->Locked) {
    if (dx == 0 && dy == 0) return;
    saveUndoOnce(ieuFullLayer);
    const TRect centre = GetLayerGripRects(layersCurrent_)[8];
    const int cx = (centre.Left + centre.Right) / 2, cy = (centre.Top + centre.Bottom) / 2;
    // A quarter degree per bitmap pixel, with signs chosen by the side of the centre the mouse is
    // on, so circling clockwise lowers the angle: above and right of it, dx = 8 and dy = 4 give -2
    // - 1 = -3.
    rotationAngle_ += (Y < cy ? -dx / 4.0 : dx / 4.0) + (X > cx ? -dy / 4.0 : dy / 4.0);
    // Only the applied angle is stepped; rotationAngle_ keeps the exact sum, otherwise small moves
    // would never reach the next step. With a step of 15, 44 gives 30 and -20 gives -15.
    if (Shift.Contains(ssShift) && LayerRotationStep > 0)
      layer->SetRotate(std::trunc(rotationAngle_ / LayerRotationStep) * LayerRotationStep);
    else
      layer->SetRotate(rotationAngle_);
    SetHint(IEFloatToStrDot(layer->Rotate) + "\xC2\xB0", X, "0000\xC2\xB0", Y);
    LayersSingleCacheIndex = layersCurrent_;
    Update();
    DoLayerNotify(layersCurrent_, ielRotating);
  } else if (layerGrip_ != 0 && layerGrip_ != ieRotationCenter && !layer->Locked) {
    saveUndoOnce(ieuLayer);
    AutoScrollWhileDragging();
    resizeLayerByGrip(layer, X, Y, Shift.Contains(ssAlt) || ForceSquareSelection);
    SetHint(std::to_string(layer->GetWidth()) + " x " + std::to_string(layer->GetHeight()), X, "0000 x 0000", Y);
    LayersSingleCacheIndex = layersCurrent_;
    Update();
    DoLayerNotify(layersCurrent_, ielResizing);
  }
}

// ---------------------------------------------------------------------------
// Without a button: cursors and the rubber band

void TVaradIvView::cursorWithoutButton(TShiftState Shift, int X, int Y) {
  // Three groups of modes are asked in turn and a later one overrides the cursor of an earlier
  // one, except that turnCursor keeps the last group out.
  const bool shift = Shift.Contains(ssShift);
  if (anySelectionMode() && (!polygonInProgress_ || lassoInProgress_)) {
    const TIEGrip grip = GetSelectionGrip(X, Y);
    if (grip != ieNone) {
      if (OnMouseInResizingGrip) {
        // MouseMove has swapped in the base for client coordinates; the handler gets the user's
        // own base, and the second swap returns to the one the rest of the move needs.
        exchangeSelectionBase();
        OnMouseInResizingGrip(this, grip);
        exchangeSelectionBase();
      }
      SetTempCursor(gripCursor(grip));
    } else if (SelectionHitTest(X, Y, shift) == 0) {
      SetTempCursor(1790);
    } else if (shift && ShiftAddsSelection && (Cursor() == 1785 || Cursor() == 1793)) {
      // After this swap the next move finds 1791 or 1794 as the cursor; the branch below leaves
      // those alone while Shift is held, or the cursor would switch back and forth with every
      // move.
      SetTempCursor(Cursor() == 1785 ? 1791 : 1794);
    } else if (!(shift && ShiftAddsSelection && (Cursor() == 1791 || Cursor() == 1794))) {
      RestoreCursor();
    }
  }
  // The rotation mode shows its centre's grip, and outside the current layer
  // where a drag turns it; inside, where a press moves a layer, the moving
  // mode's cursor stands when it is on as well (the two go together).
  bool turnCursor = false;
  if (modeSet(miRotateLayers)) {
    TIELayer* l = CurrentLayer();
    if (l && GetLayerGripAt(X, Y) == ieRotationCenter) {
      turnCursor = true;
      SetTempCursor(gripCursor(ieRotationCenter));
    } else if (l && !IsPointInLayer(X, Y, layersCurrent_)) {
      turnCursor = true;
      const TRect c = GetLayerGripRects(layersCurrent_)[8];
      const int cx = (c.Left + c.Right) / 2, cy = (c.Top + c.Bottom) / 2;
      // Exactly on the centre's row or column none of the four applies and the cursor stays as it
      // was.
      if (X < cx && Y < cy) SetTempCursor(1814);
      else if (X < cx && Y > cy) SetTempCursor(1811);
      else if (X > cx && Y < cy) SetTempCursor(1812);
      else if (X > cx && Y > cy) SetTempCursor(1813);
    } else if (!modeSet(miMoveLayers)) {
      RestoreCursor();
    }
  }
  if (!turnCursor && (modeSet(miResizeLayers) || modeSet(miMoveLayers))) {
    TIELayer* l = CurrentLayer();
    const int grip = modeSet(miResizeLayers) && l && !l->Locked ? resizeGripAt(X, Y) : 0;
    if (grip != 0) {
      SetTempCursor(gripCursor(grip));
    } else {
      // Looks at whichever layer lies under the mouse, not just the current one; a locked layer
      // gets no moving cursor.
      const int over = modeSet(miMoveLayers) ? FindLayerAt(X, Y, true) : -1;
      if (over >= 0 && !layers_[size_t(over)]->Locked)
        SetTempCursor(1790);
      else
        RestoreCursor();
    }
  }
}

void TVaradIvView::drawRubberBand() {
  if (!HandleAllocated() || !HasParentWindow() || polygon_.Points.empty() ||
      polygon_.Points.back().X == TIESelectionPolygon::kBreak)
    return;
  TCanvas* canvas = GetDC(this);
  if (!canvas) return;
  const TPoint last = polygonScreenPoint(polygon_.Points.back());
  TPen* pen = canvas->Pen();
  // Inverting makes a second identical line erase the first, so lastMouse_ and the last polygon
  // point may change only while the line is not on the screen.
  pen->SetMode(pmNot);
  pen->SetStyle(psSolid);
  pen->SetWidth(1);
  canvas->MoveTo(lastMouse_.X, lastMouse_.Y);
  canvas->LineTo(last.X, last.Y);
  pen->SetMode(pmCopy);
  ReleaseDC(this, canvas);
}

// ---------------------------------------------------------------------------

void TVaradIvView::MouseMove(TShiftState Shift, int X, int Y) {
  TIEView::MouseMove(Shift, X, Y);
  ie::view::SelectionBaseExchange clientBase(*this);
  const TPoint clamped = clampToLayer(X, Y);
  const bool alt = Shift.Contains(ssAlt) || ForceSquareSelection;
  const bool shift = Shift.Contains(ssShift);
  const bool held = Shift.Contains(ssLeft) || Shift.Contains(ssRight) || Shift.Contains(ssMiddle);
  // A drag goes on while its button is held, also after the other button
  // was pressed and let go in between (its release takes the toolkit's
  // capture with it).
  if (gestureDown_ && held) {
    lastRaw_ = TPoint(X, Y);
    // As at mouse-up, the hand drags only a picture that can scroll; one that
    // cannot leaves the drag to the other modes set with it.
    if (modeSet(miScroll) && CanScroll()) {
      // Measured from the button press, not from the last move, so truncation does not add up:
      // pressed at 100 with the view at 200 and a rate of 2, a mouse at 130 gives 200 - 60 = 140.
      SetViewXY(downView_.X - truncInt((X - downRaw_.X) * MouseScrollRate),
                downView_.Y - truncInt((Y - downRaw_.Y) * MouseScrollRate));
    } else if (activeGrip_ != ieNone) {
      AutoScrollWhileDragging();
      // The returned grip replaces the active one, so the next move continues with whatever grip
      // the resize ended on.
      activeGrip_ = ResizeSelectionByGrip(activeGrip_, X, Y, alt || selectionAspectRatio_ > 0);
      fireWithBase(OnSelectionChanging);
    } else if (moveSelectionState_ < 0) {
      if (rectangleInProgress_) {
        rectangleFromAnchor(anchor_.X, anchor_.Y, X, Y, alt, shift);
      } else if (polygonInProgress_ && modeSet(miSelectLasso) == lassoInProgress_ &&
                 (modeSet(miSelectPolygon) || modeSet(miSelectLasso))) {
        AutoScrollWhileDragging();
        int bx = X, by = Y;
        toBitmap(bx, by);
        // Width and height themselves are allowed, since a point may lie on the picture's right or
        // bottom edge: 0 to 640 for a width of 640.
        appendPoint(std::clamp(bx, 0, ieBitmap_->GetWidth()), std::clamp(by, 0, ieBitmap_->GetHeight()));
        lastMouse_ = TPoint(X, Y);
        backBufferDirty_ = true;
        paintNow();
        fireWithBase(OnSelectionChanging);
      } else if (ellipseInProgress_) {
        ellipseSelect(anchor_.X, anchor_.Y, X, Y, alt, shift);
      } else {
        layerGestureMove(Shift, X, Y);
      }
    } else {
      if (selectionOptions_ & ieSelectionOption(iesoCanScroll)) AutoScrollWhileDragging();
      TIELayer* l = CurrentLayer();
      if (l) {
        // Uses the layer's own conversion, because the selection mask is addressed in that layer's
        // bitmap pixels, as the hit test at the end of this method also does.
        const int dx = l->ConvXScr2Bmp(X) - l->ConvXScr2Bmp(prevRaw_.X);
        const int dy = l->ConvYScr2Bmp(Y) - l->ConvYScr2Bmp(prevRaw_.Y);
        if (dx != 0 || dy != 0) MoveSelection(dx, dy);
      }
      fireWithBase(OnSelectionChanging);
    }
  } else if (!held) {
    // A button held without a gesture under way reaches neither branch, so cursor and rubber band
    // stay as they are.
    if (!polygonInProgress_ || lassoInProgress_) {
      cursorWithoutButton(Shift, X, Y);
    } else {
      // The rubber band follows the mouse: drawn inverted, so drawing it
      // again where it was takes it away.
      drawRubberBand();
      int x = X, y = Y;
      if (alt && !polygon_.Points.empty() && polygon_.Points.back().X != TIESelectionPolygon::kBreak) {
        const TPoint last = polygonScreenPoint(polygon_.Points.back());
        IESnapLineEnd(last.X, last.Y, x, y);
      }
      lastMouse_ = TPoint(x, y);
      drawRubberBand();
      fireWithBase(OnSelectionChanging);
    }
    // Windows can send a move message although the position is unchanged; such a message must not
    // start the scroll again.
    if (modeSet(miMovingScroll) && (X != prevRaw_.X || Y != prevRaw_.Y)) {
      int mx = 0, my = 0;
      GetMaxViewXY(mx, my);
      const int dw = std::max(GetDisplayWidth(), 1), dh = std::max(GetDisplayHeight(), 1);
      const double x = std::clamp(X, 0, dw), y = std::clamp(Y, 0, dh);
      // The limits are reached a little inside the edges: with dw = 1000 and mx = 2000, x = 20
      // gives 0, x = 500 gives 1008 and the full 2000 comes at about 972. Nearer the edges the
      // target goes slightly beyond the range.
      SmoothScrollTo(truncInt((x / dw - 0.02) * 1.05 * mx), truncInt((y / dh - 0.02) * 1.05 * my));
    }
  }
  if (OnMouseInSel && selected_) {
    if (TIELayer* l = CurrentLayer())
      if (selectionMask_->IsPointInside(l->ConvXScr2Bmp(X), l->ConvYScr2Bmp(Y))) fireWithBase(OnMouseInSel);
  }
  // Has to come last, since the branches above take their steps from the old point.
  prevRaw_ = TPoint(X, Y);
  prevClamped_ = clamped;
}
