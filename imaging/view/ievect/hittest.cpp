// Which object the mouse is on: distances from a point to each kind of
// object, the nearest object, the grips of the selected objects, the points
// and segments of a polyline, and selecting by a click.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "imaging/view/ievect.h"
#include "imaging/view/ievect/internal.h"

using namespace ie::vect;

namespace {
// FindObjectAt starts its search from this value and hands it back as the distance when no object
// qualifies, so callers must check the returned handle before trusting the distance.
constexpr double kNoObject = 2147483647;

// The two stored corners may come in either order, since an object can be dragged out up or to the
// left: (30,5)-(10,20) becomes (10,5)-(30,20).
TRect normalised(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  return TRect(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
}

double outline(int X, int Y, const TIEVectObjectRec& r, bool filled) {
  const TRect n = normalised(r.X1, r.Y1, r.X2, r.Y2);
  return IEDistanceToRectOutline(X, Y, n.Left, n.Top, n.Right, n.Bottom, filled, r.PenWidth);
}

// A pixel of the bitmap object's picture that is wholly transparent.
bool transparentAt(TIEBitmap* b, const TIEVectObjectRec& r, int X, int Y) {
  if (!b || !b->HasAlphaChannel() || b->GetWidth() <= 0 || b->GetHeight() <= 0) return false;
  // The scale keeps its sign, so a mirrored object still maps to the right column: with X1 = 100,
  // X2 = 0 and a picture 50 wide, sx is -2 and X = 80 gives column 10.
  const double sx = double(int64_t(r.X2) - r.X1) / b->GetWidth();
  const double sy = double(int64_t(r.Y2) - r.Y1) / b->GetHeight();
  // An object without width or height has no usable scale; it counts as opaque, and the divisions
  // below never see a zero.
  if (sx == 0 || sy == 0) return false;
  // Rounding can land one past the last column, hence the clamp: 10 columns stretched over 100
  // pixels turn X = 97 into 9.7, then 10, then 9.
  const int64_t px = std::clamp<int64_t>(roundInt64((int64_t(X) - r.X1) / sx), 0, b->GetWidth() - 1);
  const int64_t py = std::clamp<int64_t>(roundInt64((int64_t(Y) - r.Y1) / sy), 0, b->GetHeight() - 1);
  return b->GetAlphaChannel()->GetPixel8(int(px), int(py)) == 0;
}
}  // namespace

// Takes bitmap coordinates. A missing object or a kind without a case gives -1, which is no
// distance: FindObjectAt and GripAt both skip negative results.
double TVaradIvVect::ObjectDistance(int hobj, int X, int Y) {
  TIEVectObjectRec* p = GetObject(hobj);
  if (!p) return -1;
  const TIEVectObjectRec& r = *p;
  auto segment = [&](bool widened) {
    double d = IEDistancePointSegment(X, Y, r.X1, r.Y1, r.X2, r.Y2);
    // Half the pen is taken off, so the drawn stroke itself is at distance 0: with a pen of 5, a
    // point 2 away gives 0 and one 4 away gives 1.5.
    if (widened && r.PenWidth > 1) d = std::max(0.0, d - r.PenWidth / 2.0);
    return d;
  };
  switch (r.Kind) {
    case okLine: return segment(true);
    case okLineLabel: {
      const TRect& l = r.LabelRect;
      const double label = IEDistanceToRectOutline(X, Y, std::min(l.Left, l.Right), std::min(l.Top, l.Bottom),
                                                   std::max(l.Left, l.Right), std::max(l.Top, l.Bottom), true, 1);
      return std::min(segment(true), label);
    }
    // With a clear brush the inside is not part of the box unless ClearBoxHitInside asks for it,
    // so that objects seen through the box can be picked.
    case okBox: return outline(X, Y, r, r.BrushStyle != bsClear || ClearBoxHitInside);
    case okText:
    case okMemo:
    case okExtended: return outline(X, Y, r, true);
    case okEllipse:
    case okArc: {
      const TRect n = normalised(r.X1, r.Y1, r.X2, r.Y2);
      // An arc is measured as an outline whatever its brush; the inside can count for a full
      // ellipse with a visible brush.
      return IEDistanceToEllipse(X, Y, n.Left, n.Top, n.Right, n.Bottom, r.Kind == okEllipse && r.BrushStyle != bsClear,
                                 r.PenWidth);
    }
    case okBitmap: {
      const double d = outline(X, Y, r, true);
      if (d == 0 && AlphaAwareHits) {
        const TIEVSharedBitmap* s = r.BitmapIndex >= 0 ? GetSharedBitmap(r.BitmapIndex) : nullptr;
        // A transparent pixel pushes the object far away without ruling it out: anything nearer
        // than 1000 wins, and if nothing is, MaxSelectionDistance decides whether the picture is
        // still taken.
        if (s && transparentAt(s->Bitmap.get(), r, X, Y)) return 1000;
      }
      return d;
    }
    case okRuler: return segment(false);
    case okPolyline: {
      double sx = 1, sy = 1;
      PolylineScale(hobj, sx, sy);
      // Without points there is nothing inside; the distance is then the
      // helper's "no segment" (1000000).
      if (r.PolyClosed && r.BrushStyle != bsClear && !r.PolyPoints.empty() &&
          IEPointInPolygonScaled(X, Y, r.PolyPoints.data(), r.PolyPointCount(), sx, r.PolyBase.Left, r.X1, sy,
                                 r.PolyBase.Top, r.Y1))
        return 0;
      return IEDistancePointPolyline(X, Y, r.PolyPoints.data(), r.PolyPointCount(), r.PolyBase.Left, r.PolyBase.Top,
                                     r.X1, r.Y1, sx, sy, r.PenWidth, r.PolyClosed);
    }
    case okAngle: {
      std::vector<TPoint> pts;
      // An angle under construction has points not yet clicked; they hold kUndefinedPoint and
      // would otherwise add arms running to a meaningless place.
      for (const TPoint& a : r.AnglePoints)
        if (a.X != kUndefinedPoint) pts.push_back(a);
      return IEDistancePointPolyline(X, Y, pts.data(), int32_t(pts.size()), 0, 0, 0, 0, 1, 1, 1, false);
    }
    default: return -1;
  }
}

// Returns the handle of the nearest visible object, or -3. Distance is filled in both cases, even
// when the object found is then refused for being too far away.
int TVaradIvVect::FindObjectAt(int X, int Y, bool OnlySelectable, double& Distance) {
  double best = kNoObject;
  int found = -3;
  // Drawing order is walked from its end, the topmost object, which is what lets the strict
  // comparison below settle ties in favour of the upper one.
  for (auto it = order_.rbegin(); it != order_.rend(); ++it) {
    const TIEVectObjectRec& r = records_[size_t(*it)];
    if (!(r.Style & ievsVisible) || (OnlySelectable && !(r.Style & ievsSelectable))) continue;
    if (!objectInView(r)) continue;
    const double d = ObjectDistance(*it, X, Y);
    // Strictly nearer only: of equally near objects the one drawn on top wins.
    if (d >= 0 && d < best) {
      best = d;
      found = *it;
    }
  }
  Distance = best;
  // The limit is in view pixels while distances are in bitmap pixels: a limit of 5 at 200 percent
  // zoom allows 2.5. A negative limit switches the test off.
  if (found >= 0 && MaxSelectionDistance >= 0 && best > MaxSelectionDistance * 100.0 / ZoomX()) return -3;
  return found;
}

// Objects that cannot be selected are included, so hover and click notifications reach them too.
int TVaradIvVect::ObjectAtScreen(int X, int Y) {
  double d = 0;
  return FindObjectAt(XScr2Bmp(X), YScr2Bmp(Y), false, d);
}

bool TVaradIvVect::PointOnGrip(int X, int Y, int GripX, int GripY) const {
  const int64_t s = ObjGripSize;
  // The square is half-open: with a size of 5 and a grip at 100, X from 95 to 104 hits.
  return X >= GripX - s && X < GripX + s && Y >= GripY - s && Y < GripY + s;
}

// Returns the index into selected_, not the handle, or -4 with Grip set to 0. Grips 1 and 2 are
// the stored corners, 3 the body, 4 to 9 the other corners and the edge middles, 10 to 12 the
// points of an angle.
int TVaradIvVect::GripAt(int X, int Y, int& Grip) {
  const TPoint b = toBmp(TPoint{X, Y});
  for (size_t i = 0; i < selected_.size(); ++i) {
    const int h = selected_[i];
    TIEVectObjectRec* p = GetObject(h);
    if (!p) continue;
    const TIEVectObjectRec& r = *p;
    if (!objectInView(r)) continue;
    const TPoint a = toView(r.X1, r.Y1), c = toView(r.X2, r.Y2);
    int grip = 0;
    if (PointOnGrip(X, Y, a.X, a.Y)) {
      grip = 1;
    } else if (PointOnGrip(X, Y, c.X, c.Y)) {
      grip = 2;
    } else if (CenterGrip) {
      const TRect n = normalised(a.X, a.Y, c.X, c.Y);
      if (PointOnGrip(X, Y, int((int64_t(n.Left) + n.Right) / 2), int((int64_t(n.Top) + n.Bottom) / 2))) grip = 3;
    } else {
      // Without a centre grip the whole object serves as grip 3, as far as it lies less than one
      // bitmap pixel from the mouse.
      const double d = ObjectDistance(h, b.X, b.Y);
      if (d >= 0 && d < 1) grip = 3;
    }
    // These later tests override what was found above, so an edge grip lying over the body resizes
    // instead of moving. The order of the six points must match cases 4 to 9 of ResizeObject.
    if (r.Kind != okLine && r.Kind != okRuler && r.Kind != okLineLabel) {
      const int mx = int((int64_t(a.X) + c.X) / 2), my = int((int64_t(a.Y) + c.Y) / 2);
      const TPoint edges[] = {{c.X, a.Y}, {a.X, c.Y}, {a.X, my}, {c.X, my}, {mx, a.Y}, {mx, c.Y}};
      for (int k = 0; k < 6; ++k)
        if (PointOnGrip(X, Y, edges[k].X, edges[k].Y)) {
          grip = 4 + k;
          break;
        }
    }
    if (r.Kind == okAngle) {
      for (int k = 0; k < 3; ++k) {
        const TPoint& q = r.AnglePoints[size_t(k)];
        if (q.X == kUndefinedPoint) continue;
        const TPoint v = toView(q.X, q.Y);
        if (PointOnGrip(X, Y, v.X, v.Y)) {
          grip = 10 + k;
          break;
        }
      }
    }
    if (r.Kind == okLineLabel) {
      const TRect n = normalised(r.LabelRect.Left, r.LabelRect.Top, r.LabelRect.Right, r.LabelRect.Bottom);
      // A press inside the label acts as grip 2, so dragging the label moves the second end of the
      // line.
      if (b.X >= n.Left && b.X <= n.Right && b.Y >= n.Top && b.Y <= n.Bottom) grip = 2;
    }
    // An object that may not be resized still reports a hit, but each of its grips turns into a
    // move.
    if (grip != 0 && !(r.Style & ievsSizeable)) grip = 3;
    if (grip != 0) {
      Grip = grip;
      return int(i);
    }
  }
  Grip = 0;
  return -4;
}

// Polyline points are stored relative to PolyBase and stretched to the object's rectangle: with a
// base of 0 to 100 and X1 = 50, X2 = 250, the scale is 2 and a point at 30 lies at 110 before zoom
// and scroll. Index must be valid. A flat base keeps scale 1.
TPoint TVaradIvVect::polylineViewPoint(const TIEVectObjectRec& Rec, size_t Index) {
  double sx = 1, sy = 1;
  const double bw = double(int64_t(Rec.PolyBase.Right) - Rec.PolyBase.Left);
  const double bh = double(int64_t(Rec.PolyBase.Bottom) - Rec.PolyBase.Top);
  if (bw != 0) sx = double(int64_t(Rec.X2) - Rec.X1) / bw;
  if (bh != 0) sy = double(int64_t(Rec.Y2) - Rec.Y1) / bh;
  const TPoint& p = Rec.PolyPoints[Index];
  return toView(saturate(Rec.X1 + roundInt64((int64_t(p.X) - Rec.PolyBase.Left) * sx)),
                saturate(Rec.Y1 + roundInt64((int64_t(p.Y) - Rec.PolyBase.Top) * sy)));
}

int TVaradIvVect::PolylinePointAt(int hobj, int X, int Y) {
  TIEVectObjectRec* r = GetObject(hobj);
  if (!r || r->Kind != okPolyline) return -1;
  for (size_t i = 0; i < r->PolyPoints.size(); ++i) {
    const TPoint v = polylineViewPoint(*r, i);
    // The tolerance is in view pixels, so points are equally easy to catch at any zoom. Where
    // points overlap, the lower index wins.
    if (std::abs(int64_t(v.X) - X) <= 3 && std::abs(int64_t(v.Y) - Y) <= 3) return int(i);
  }
  return -1;
}

int TVaradIvVect::PolylineSegmentAt(int hobj, int X, int Y) {
  TIEVectObjectRec* r = GetObject(hobj);
  if (!r || r->Kind != okPolyline || r->PolyPoints.size() < 2) return -1;
  const size_t n = r->PolyPoints.size();
  // Segment i runs from point i to point i + 1. A closed polyline has one more, from the last
  // point back to the first, which the modulo below produces.
  const size_t segments = r->PolyClosed ? n : n - 1;
  for (size_t i = 0; i < segments; ++i) {
    const TPoint a = polylineViewPoint(*r, i), b = polylineViewPoint(*r, (i + 1) % n);
    if (IEDistancePointSegment(X, Y, a.X, a.Y, b.X, b.Y) < 1.5) return int(i);
  }
  return -1;
}

void TVaradIvVect::deselectOthers(int hobj) {
  // The loop runs over a copy, so it stays valid if selected_ changes during the calls. Removing
  // the handles is left to the caller; passing -1 announces them all.
  const std::vector<int32_t> was = selected_;
  for (int32_t h : was)
    if (h != hobj) DoUserDeselectObject(h);
}

void TVaradIvVect::SelectAtPoint(TShiftState Shift, int X, int Y, bool Defer) {
  const bool shift = Shift.Contains(ssShift);
  const TPoint b = toBmp(TPoint{X, Y});
  double d = 0;
  const int h = FindObjectAt(b.X, b.Y, true, d);
  if (h < 0) {
    if (!shift && !selected_.empty()) {
      deselectOthers(-1);
      UnSelAllObjectsNoUpdate();
    }
  } else if (IsSelObject(h) && Defer && SelectOnMouseDown) {
    // The press hit an object that is already selected. Changing the selection now would break up
    // a group about to be dragged, so editRelease makes the change if the mouse has not moved.
    deferredSelect_ = true;
    return;
  } else if (!IsSelObject(h)) {
    if (!shift && !selected_.empty()) {
      deselectOthers(-1);
      selected_.clear();
    }
    AddSelObjectNoEvent(h);
    if (OnSelectObject) OnSelectObject(this);
    DoUserSelectObject(h);
  } else if (shift) {
    DoUserDeselectObject(h);
    selected_.erase(std::find(selected_.begin(), selected_.end(), h));
    if (OnSelectObject) OnSelectObject(this);
  } else {
    // A plain click on one of several selected objects narrows the selection to that object.
    deselectOthers(h);
    selected_.assign(1, h);
    if (OnSelectObject) OnSelectObject(this);
  }
  Update();
}

// Moves just the coordinates the grip owns, by offsets in bitmap pixels. Corners may pass each
// other during a drag; editRelease puts them back in order.
void TVaradIvVect::ResizeObject(int hobj, int Grip, int OffsetX, int OffsetY, bool KeepRatio) {
  TIEVectObjectRec* r = GetObject(hobj);
  if (!r) return;
  auto add = [](int32_t& v, int d) { v = saturate(int64_t(v) + d); };
  switch (Grip) {
    case 1: add(r->X1, OffsetX), add(r->Y1, OffsetY); break;
    case 2: add(r->X2, OffsetX), add(r->Y2, OffsetY); break;
    case 4: add(r->X2, OffsetX), add(r->Y1, OffsetY); break;
    case 5: add(r->X1, OffsetX), add(r->Y2, OffsetY); break;
    case 6: add(r->X1, OffsetX); break;
    case 7: add(r->X2, OffsetX); break;
    case 8: add(r->Y1, OffsetY); break;
    case 9: add(r->Y2, OffsetY); break;
    default: return;
  }
  // The proportion comes from the rectangle at the start of the drag, so rounding does not build
  // up from step to step. A 200 by 100 start dragged to a width of 240 gets a height of 120.
  const TRect& s = r->DragStartRect;
  const double sw = double(int64_t(s.Right) - s.Left), sh = double(int64_t(s.Bottom) - s.Top);
  if (!KeepRatio || sw == 0 || sh == 0) return;
  if (Grip <= 7) {
    const int32_t h = saturate(roundInt64(double(int64_t(r->X2) - r->X1) * sh / sw));
    // Grips 1 and 4 hold the Y1 side, so the height is laid off from the fixed Y2; for the others
    // Y1 stays and Y2 follows.
    if (Grip == 1 || Grip == 4)
      r->Y1 = saturate(int64_t(r->Y2) - h);
    else
      r->Y2 = saturate(int64_t(r->Y1) + h);
  } else {
    const int32_t w = saturate(roundInt64(double(int64_t(r->Y2) - r->Y1) * sw / sh));
    if (Grip == 8)
      r->X1 = saturate(int64_t(r->X2) - w);
    else
      r->X2 = saturate(int64_t(r->X1) + w);
  }
}
