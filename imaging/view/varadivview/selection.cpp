// Selections of TVaradIvView: the selection polygon (the editable outline)
// and the mask filled from it, rectangle, ellipse and polygon selections,
// moving and resizing by grips, hit tests, the selection stream and the
// stack of saved selections.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>

#include "imaging/proc/varadivproc.h"
#include "imaging/view/varadivview.h"
#include "imaging/view/varadivview/internal.h"
#include "platform/bytereader.h"

using ie::view::roundInt;
using ie::view::truncInt;

namespace {
constexpr int32_t kBreak = TIESelectionPolygon::kBreak;
bool isBreak(const TPoint& p) { return p.X == kBreak; }

// The box of every point that is not a break.
TRect polygonBox(const std::vector<TPoint>& points) {
  TRect box;
  bool any = false;
  for (const TPoint& p : points) {
    if (isBreak(p)) continue;
    if (!any) {
      box = TRect(p.X, p.Y, p.X, p.Y);
      any = true;
      continue;
    }
    box.Left = std::min(box.Left, p.X);
    box.Top = std::min(box.Top, p.Y);
    box.Right = std::max(box.Right, p.X);
    box.Bottom = std::max(box.Bottom, p.Y);
  }
  return box;
}

TIEGrip mirrorX(TIEGrip g) {
  switch (g) {
    case ieTopLeft: return ieTopRight;
    case ieTopRight: return ieTopLeft;
    case ieBottomLeft: return ieBottomRight;
    case ieBottomRight: return ieBottomLeft;
    case ieLeftSide: return ieRightSide;
    case ieRightSide: return ieLeftSide;
    default: return g;
  }
}

TIEGrip mirrorY(TIEGrip g) {
  switch (g) {
    case ieTopLeft: return ieBottomLeft;
    case ieBottomLeft: return ieTopLeft;
    case ieTopRight: return ieBottomRight;
    case ieBottomRight: return ieTopRight;
    case ieTopSide: return ieBottomSide;
    case ieBottomSide: return ieTopSide;
    default: return g;
  }
}
}  // namespace

// ---------------------------------------------------------------------------
// Polygon

void TVaradIvView::toBitmap(int& X, int& Y) {
  if (SelectionBase != iesbClientArea) return;
  if (TIELayer* layer = CurrentLayer()) {
    X = layer->ConvXScr2Bmp(X);
    Y = layer->ConvYScr2Bmp(Y);
  }
}

void TVaradIvView::appendPoint(int X, int Y) {
  polygon_.Points.push_back(TPoint(X, Y));
  if (X == kBreak) return;
  polygon_.Bounds = polygonBox(polygon_.Points);
}

void TVaradIvView::appendBreak() {
  if (polygon_.Points.empty() || isBreak(polygon_.Points.back())) return;
  polygon_.Points.push_back(TPoint(kBreak, kBreak));
}

void TVaradIvView::removeLastSubPolygon() {
  auto& pts = polygon_.Points;
  while (!pts.empty() && !isBreak(pts.back())) pts.pop_back();
  while (!pts.empty() && isBreak(pts.back())) pts.pop_back();
  polygon_.Bounds = polygonBox(pts);
}

bool TVaradIvView::IsRectangleSelection() const {
  const auto& p = polygon_.Points;
  if (p.size() != 4) return false;
  for (size_t i = 0; i < 4; ++i) {
    const TPoint& a = p[i];
    const TPoint& b = p[(i + 1) % 4];
    if (isBreak(a)) return false;
    const bool vertical = a.X == b.X && a.Y != b.Y;
    const bool horizontal = a.Y == b.Y && a.X != b.X;
    // Edges must alternate; the first may be either.
    const bool wantVertical = ((i % 2) == 0) == (p[0].X == p[1].X);
    if (wantVertical ? !vertical : !horizontal) return false;
  }
  return true;
}

bool TVaradIvView::anyGesture() const {
  return polygonInProgress_ || lassoInProgress_ || rectangleInProgress_ || ellipseInProgress_ ||
         activeGrip_ != ieNone || moveSelectionState_ >= 0 || rectangleMovePending_;
}

void TVaradIvView::exchangeSelectionBase() { std::swap(SelectionBase, savedSelectionBase_); }

// ---------------------------------------------------------------------------
// Making selections

void TVaradIvView::rectangleSelect(int X1, int Y1, int X2, int Y2, int Op, bool Square, bool MoveInside) {
  if (X1 == X2 || Y1 == Y2) return;
  toBitmap(X1, Y1);
  toBitmap(X2, Y2);
  syncMaskSize();
  selected_ = true;
  if (Op == 1 && !polygon_.Points.empty())
    appendBreak();
  else
    polygon_.Points.clear();
  if (Op == 0) selectionMask_->Clear();
  const int w = ieBitmap_->GetWidth(), h = ieBitmap_->GetHeight();
  const double ratio = selectionAspectRatio_;
  if (Square && ratio < 0) {
    Y2 = Y1 + (X2 - X1);
  } else if (ratio > 0) {
    Y2 = Y1 + roundInt((X2 - X1) * ratio);
    if (Y2 > h || Y2 < 0) {
      // Keep the ratio with the bottom (or top) at the image's edge.
      Y2 = std::clamp(Y2, 0, h);
      const int dx = roundInt((Y2 - Y1) / ratio);
      X2 = X1 + (X2 >= X1 ? std::abs(dx) : -std::abs(dx));
    }
  }
  if (MoveInside) {
    const int left = std::min(X1, X2), right = std::max(X1, X2);
    const int top = std::min(Y1, Y2), bottom = std::max(Y1, Y2);
    int dx = 0, dy = 0;
    if (left < 0) dx = -left;
    else if (right > w) dx = w - right;
    if (top < 0) dy = -top;
    else if (bottom > h) dy = h - bottom;
    X1 += dx, X2 += dx, Y1 += dy, Y2 += dy;
  }
  IENormalizeRect(X1, Y1, X2, Y2);
  X1 = std::clamp(X1, 0, std::max(w - 1, 0));
  Y1 = std::clamp(Y1, 0, std::max(h - 1, 0));
  X2 = std::clamp(X2, 0, w);
  Y2 = std::clamp(Y2, 0, h);
  appendPoint(X1, Y1);
  appendPoint(X2, Y1);
  appendPoint(X2, Y2);
  appendPoint(X1, Y2);
  polygon_.Visible = true;
}

void TVaradIvView::Select(int X1, int Y1, int X2, int Y2, int Op) {
  if (isNavigator_) LockPaint();
  rectangleSelect(X1, Y1, X2, Y2, Op, false, false);
  if (Op == 0) {
    syncMaskSize();
    selectionMask_->Clear();
  }
  EndSelect();
  if (isNavigator_) {
    UnlockPaintNoRefresh();
    backBufferDirty_ = true;
    paintNow();
  } else {
    backBufferDirty_ = true;
    paintNow();
  }
}

void TVaradIvView::AddSelectionPoint(int X, int Y) {
  if (SelectionBase == iesbClientArea) {
    toBitmap(X, Y);
    X = std::clamp(X, 0, ieBitmap_->GetWidth());
    Y = std::clamp(Y, 0, ieBitmap_->GetHeight());
  }
  appendPoint(X, Y);
  selected_ = true;  // a polygon being placed is the selection, until EndSelect finds it empty
  polygon_.Visible = true;
  backBufferDirty_ = true;
  paintNow();
}

void TVaradIvView::EndSelect() {
  syncMaskSize();
  if (!polygon_.Points.empty())
    selectionMask_->FillPolygons(SelectionMaskValue, polygon_.Points.data(), polygon_.Count());
  if (selectionMask_->IsEmpty()) {
    selected_ = false;
    polygon_.Points.clear();
    polygon_.Bounds = TRect();
  }
  // The mask is whole again: a rectangle being moved has its mask at every
  // step, so the paint that follows each step (the window repaints when it
  // can, not at once) draws the moved outline.
  rectangleMovePending_ = false;
}

void TVaradIvView::endPolygonSelection(bool DropLast, bool Add) {
  auto& pts = polygon_.Points;
  if (DropLast && !pts.empty()) {
    pts.pop_back();
    while (!pts.empty() && isBreak(pts.back())) pts.pop_back();
    polygon_.Bounds = polygonBox(pts);
  }
  if (!(Add && ShiftAddsSelection)) selectionMask_->Clear();
  selected_ = true;
  EndSelect();
  changeKind_ = 3;
  Update();
  polygonInProgress_ = false;
  if (OnSelectionChange) OnSelectionChange(this);
}

void TVaradIvView::endPolygonSelectionQuietly() {
  auto& pts = polygon_.Points;
  if (!pts.empty()) {
    pts.pop_back();
    while (!pts.empty() && isBreak(pts.back())) pts.pop_back();
    polygon_.Bounds = polygonBox(pts);
  }
  syncMaskSize();
  selectionMask_->Clear();
  EndSelect();
  polygonInProgress_ = lassoInProgress_ = false;
  if (HandleAllocated()) Invalidate();
}

void TVaradIvView::Deselect() {
  if (selected_) {
    selected_ = false;
    polygon_.Visible = false;
    backBufferDirty_ = true;
    paintNow();
  }
  polygon_.Points.clear();
  polygon_.Bounds = TRect();
  selectionMask_->Clear();
  polygonInProgress_ = lassoInProgress_ = rectangleInProgress_ = ellipseInProgress_ = false;
  activeGrip_ = ieNone;
  rectangleMovePending_ = false;
  moveSelectionState_ = -1;
  RestoreCursor();  // a grip's or a move's cursor goes with the selection
  changeKind_ = 3;
  Update();
}

std::vector<TPoint> TVaradIvView::ellipsePoints(double CX, double CY, double RX, double RY) {
  const int w = ieBitmap_->GetWidth(), h = ieBitmap_->GetHeight();
  const int n = std::max(truncInt(std::min(RX, RY) * 2 * std::numbers::pi), 50);
  std::vector<TPoint> pts;
  pts.reserve(size_t(n));
  for (int k = 0; k < n; ++k) {
    const double a = 2 * std::numbers::pi * k / n;
    pts.push_back(TPoint(std::clamp(roundInt(CX + std::cos(a) * RX), 0, w),
                         std::clamp(roundInt(CY + std::sin(a) * RY), 0, h)));
  }
  return pts;
}

void TVaradIvView::ellipseSelect(int AnchorX, int AnchorY, int MouseX, int MouseY, bool Alt, bool Add) {
  const double ratio = selectionAspectRatio_;
  if (ratio == 0) {
    // A fixed-size ellipse around the mouse.
    AnchorX = MouseX;
    AnchorY = MouseY;
    MouseX += truncInt(SelectionFixedWidth / 2.0 * zoomFactorX_);
    MouseY += truncInt(SelectionFixedHeight / 2.0 * zoomFactorY_);
  }
  const int dx = std::abs(MouseX - AnchorX), dy = std::abs(MouseY - AnchorY);
  int rx = dx, ry = dy;
  if ((Alt || ForceSquareSelection) && ratio < 0) {
    rx = ry = std::max(dx, dy);
  } else if (ratio > 0) {
    rx = std::max(dx, dy);
    ry = roundInt(rx * ratio);
  }
  int cx = AnchorX, cy = AnchorY;
  toBitmap(cx, cy);
  const double brx = std::trunc(rx * zoomInvX_), bry = std::trunc(ry * zoomInvY_);
  syncMaskSize();
  if (Add && ShiftAddsSelection) {
    if (polygon_.Count() > gestureStartCount_) removeLastSubPolygon();
    appendBreak();
  } else {
    polygon_.Points.clear();
  }
  for (const TPoint& p : ellipsePoints(cx, cy, brx, bry)) appendPoint(p.X, p.Y);
  selected_ = true;
  polygon_.Visible = true;
  backBufferDirty_ = true;
  paintNow();
  fireWithBase(OnSelectionChanging);
}

void TVaradIvView::rectangleFromAnchor(int AnchorX, int AnchorY, int MouseX, int MouseY, bool Alt, bool Add) {
  if (selectionAspectRatio_ == 0) {
    const int hw = truncInt(SelectionFixedWidth / 2.0 * zoomFactorX_);
    const int hh = truncInt(SelectionFixedHeight / 2.0 * zoomFactorY_);
    AnchorX = MouseX - hw;
    AnchorY = MouseY - hh;
    MouseX += hw;
    MouseY += hh;
  }
  const bool add = Add && ShiftAddsSelection;
  if (add && polygon_.Count() > gestureStartCount_) removeLastSubPolygon();
  rectangleSelect(AnchorX, AnchorY, MouseX, MouseY, add ? 1 : 0, Alt || ForceSquareSelection,
                  (selectionOptions_ & ieSelectionOption(iesoSizeable)) == 0);
  backBufferDirty_ = true;
  paintNow();
  fireWithBase(OnSelectionChanging);
}

void TVaradIvView::SelectMagicWand(int X, int Y, bool Add) {
  toBitmap(X, Y);
  const int w = ieBitmap_->GetWidth(), h = ieBitmap_->GetHeight();
  // The wand works on pixels: the right and bottom edges themselves hold none.
  if (X < 0 || Y < 0 || X > w || Y > h || X >= w || Y >= h) return;
  syncMaskSize();
  if (MagicWandMode == 1 || MagicWandMode == 2) {
    if (!Add) {
      polygon_.Points.clear();
      selectionMask_->Clear();
    }
    if (MagicWandMode == 1)
      IEMagicWandFill(ieBitmap_, X, Y, SelectionMaskValue, selectionMask_, MagicWandTolerance, MagicWandDilate);
    else
      IEMagicWandGlobal(ieBitmap_, X, Y, SelectionMaskValue, selectionMask_, MagicWandTolerance);
    selectionMask_->SyncBoundingBox();
    selected_ = !selectionMask_->IsEmpty();
    polygon_.Visible = true;
  } else {
    int count = 0;
    std::unique_ptr<TPoint[]> outline =
        IEMagicWandOutline(ieBitmap_, X, Y, count, MagicWandTolerance, MagicWandDilate);
    if (outline && count > 0) {
      selected_ = true;
      if (Add && !polygon_.Points.empty())
        appendBreak();
      else {
        polygon_.Points.clear();
        selectionMask_->Clear();
      }
      for (int i = 0; i < count; ++i) appendPoint(std::clamp(outline[size_t(i)].X, 0, w), std::clamp(outline[size_t(i)].Y, 0, h));
      outline.reset();
      if (!Add) selectionMask_->Clear();
      EndSelect();
      polygon_.Visible = true;
    }
  }
  backBufferDirty_ = true;
  paintNow();
}

// ---------------------------------------------------------------------------
// Moving and resizing

void TVaradIvView::MoveSelection(int DX, int DY) {
  syncMaskSize();
  const bool cut = (selectionOptions_ & ieSelectionOption(iesoCutBorders)) != 0;
  if (IsRectangleSelection()) {
    // The mask of a rectangle is simply filled again from the moved outline.
    rectangleMovePending_ = true;
    selectionMask_->Clear();
  } else {
    selectionMask_->Translate(DX, DY, cut);
  }
  if (DX != 0 || DY != 0) {
    const int w = ieBitmap_->GetWidth(), h = ieBitmap_->GetHeight();
    const TRect b = polygonBox(polygon_.Points);
    if (cut) {
      // Some of the outline stays on the image; the rest is cut at its border.
      DX = std::max(std::min(DX, w - 1 - b.Left), 1 - b.Right);
      DY = std::max(std::min(DY, h - 1 - b.Top), 1 - b.Bottom);
    } else {
      DX = std::max(std::min(DX, w - b.Right), -b.Left);
      DY = std::max(std::min(DY, h - b.Bottom), -b.Top);
    }
    for (TPoint& p : polygon_.Points) {
      if (isBreak(p)) continue;
      p.X += DX;
      p.Y += DY;
      if (cut) {
        p.X = std::clamp(p.X, 0, w);
        p.Y = std::clamp(p.Y, 0, h);
      }
    }
    polygon_.Bounds = polygonBox(polygon_.Points);
  }
  EndSelect();
  backBufferDirty_ = true;
  paintNow();
}

TIEGrip TVaradIvView::ResizeSelectionByGrip(TIEGrip Grip, int X, int Y, bool KeepRatio) {
  if (!IsRectangleSelection() || Grip == ieNone || Grip == ieRotationCenter) return Grip;
  toBitmap(X, Y);
  const int w = ieBitmap_->GetWidth(), h = ieBitmap_->GetHeight();
  int x1 = polygon_.Points[0].X, y1 = polygon_.Points[0].Y, x2 = polygon_.Points[2].X, y2 = polygon_.Points[2].Y;
  IENormalizeRect(x1, y1, x2, y2);
  double ratio = selectionAspectRatio_ > 0 ? selectionAspectRatio_ : 0;
  if (ratio == 0 && (KeepRatio || ForceSquareSelection)) {
    ratio = gripStartRatio_ > 0 ? gripStartRatio_ : (x2 > x1 ? double(y2 - y1) / (x2 - x1) : 1.0);
  }
  switch (Grip) {
    case ieTopLeft: x1 = X, y1 = Y; break;
    case ieTopRight: x2 = X, y1 = Y; break;
    case ieBottomRight: x2 = X, y2 = Y; break;
    case ieBottomLeft: x1 = X, y2 = Y; break;
    case ieLeftSide: x1 = X; break;
    case ieRightSide: x2 = X; break;
    case ieTopSide: y1 = Y; break;
    case ieBottomSide: y2 = Y; break;
    default: break;
  }
  // Turned inside out: the drag goes on with the mirrored grip.
  if (x1 > x2) {
    std::swap(x1, x2);
    Grip = mirrorX(Grip);
  }
  if (y1 > y2) {
    std::swap(y1, y2);
    Grip = mirrorY(Grip);
  }
  if (ratio > 0) {
    const bool widthLeads = Grip != ieTopSide && Grip != ieBottomSide;
    // The dependent side follows the ratio; the moved edge is pushed inwards
    // step by step until that side stays on the image.
    for (int guard = 0; guard <= std::max(w, h) + 1; ++guard) {
      if (widthLeads) {
        const int dh = roundInt((x2 - x1) * ratio);
        const bool fromTop = Grip == ieTopLeft || Grip == ieTopRight;
        if (fromTop) y1 = y2 - dh; else y2 = y1 + dh;
        if ((fromTop ? y1 >= 0 : y2 <= h) || x2 - x1 <= 0) break;
        const bool fromLeft = Grip == ieTopLeft || Grip == ieBottomLeft || Grip == ieLeftSide;
        if (fromLeft) ++x1; else --x2;
      } else {
        const int dw = roundInt((y2 - y1) / ratio);
        x2 = x1 + dw;
        if (x2 <= w || y2 - y1 <= 0) break;
        if (Grip == ieTopSide) ++y1; else --y2;
      }
    }
  }
  IENormalizeRect(x1, y1, x2, y2);
  x1 = std::clamp(x1, 0, w);
  x2 = std::clamp(x2, 0, w);
  y1 = std::clamp(y1, 0, h);
  y2 = std::clamp(y2, 0, h);
  polygon_.Points = {TPoint(x1, y1), TPoint(x2, y1), TPoint(x2, y2), TPoint(x1, y2)};
  polygon_.Bounds = TRect(x1, y1, x2, y2);
  backBufferDirty_ = true;
  paintNow();
  return Grip;
}

TIEGrip TVaradIvView::GetSelectionGrip(int X, int Y) {
  if (!polygon_.Visible || (selectionOptions_ & ieSelectionOption(iesoSizeable)) == 0 || !IsRectangleSelection() ||
      rectangleInProgress_ || GetKeyState(VK_SHIFT) < 0)
    return ieNone;
  TPoint c[4];
  for (int i = 0; i < 4; ++i) c[i] = polygonScreenPoint(polygon_.Points[size_t(i)]);
  static constexpr TIEGrip kCorners[4] = {ieTopLeft, ieTopRight, ieBottomRight, ieBottomLeft};
  const int s = SelectionGripSize;
  for (int i = 0; i < 4; ++i)
    if (std::abs(X - c[i].X) <= s && std::abs(Y - c[i].Y) <= s) return kCorners[i];
  const int left = std::min(c[0].X, c[2].X), right = std::max(c[0].X, c[2].X);
  const int top = std::min(c[0].Y, c[2].Y), bottom = std::max(c[0].Y, c[2].Y);
  const bool inY = Y >= top && Y <= bottom, inX = X >= left && X <= right;
  if (inY && std::abs(X - left) < 3) return ieLeftSide;
  if (inY && std::abs(X - right) < 3) return ieRightSide;
  if (inX && std::abs(Y - top) < 3) return ieTopSide;
  if (inX && std::abs(Y - bottom) < 3) return ieBottomSide;
  return ieNone;
}

int TVaradIvView::SelectionHitTest(int X, int Y, bool Shift) {
  if (Shift || selectionMask_->IsEmpty() || anyGesture()) return -1;
  TIELayer* layer = CurrentLayer();
  if (!layer) return -1;
  const int bx = layer->ConvXScr2Bmp(X), by = layer->ConvYScr2Bmp(Y);
  if (selectionMask_->IsPointInside(bx, by) && (selectionOptions_ & ieSelectionOption(iesoMoveable))) return 0;
  return -1;
}

void TVaradIvView::SelectedRect(int& X1, int& Y1, int& X2, int& Y2) {
  if (anyGesture()) {
    const TRect b = polygonBox(polygon_.Points);
    X1 = b.Left;
    Y1 = b.Top;
    X2 = b.Right - 1;
    Y2 = b.Bottom - 1;
    return;
  }
  X1 = selectionMask_->X1;
  Y1 = selectionMask_->Y1;
  X2 = selectionMask_->X2;
  Y2 = selectionMask_->Y2;
}

// ---------------------------------------------------------------------------
// Options

void TVaradIvView::SetSelectionOptions(TIESelectionOptions Value) {
  selectionOptions_ = Value;
  polygon_.Animated = (Value & ieSelectionOption(iesoAnimated)) != 0;
  polygon_.Sizeable = (Value & ieSelectionOption(iesoSizeable)) != 0;
  changeKind_ = 3;
  Update();
}

void TVaradIvView::SetSelectionAspectRatio(double Ratio) {
  if (Ratio == selectionAspectRatio_) return;
  selectionAspectRatio_ = Ratio;
  if (Ratio != 0)
    selectionOptions_ |= ieSelectionOption(iesoSizeable);
  else
    selectionOptions_ &= ~ieSelectionOption(iesoSizeable);
  polygon_.Sizeable = Ratio != 0;
}

void TVaradIvView::SetSelectionColors(TColor Color1, TColor Color2) {
  polygon_.Color1 = Color1;
  polygon_.Color2 = Color2;
}

void TVaradIvView::syncMaskSize() {
  const int bw = ieBitmap_->GetWidth(), bh = ieBitmap_->GetHeight();
  if (selectionMask_->Width == bw && selectionMask_->Height == bh && selectionMask_->Bits) return;
  if (selected_ && selectionMask_->Bits) {
    selectionMask_->Resize(bw, bh);
    selectionMask_->SyncFull();
    selectionMask_->SyncBoundingBox();
  } else {
    selectionMask_->AllocateBits(bw, bh, SelectionMaskDepth);
  }
}

// ---------------------------------------------------------------------------
// Selection stream

void TVaradIvView::SaveSelectionToStream(TStream& Stream) {
  syncMaskSize();
  const TIEMask& m = *selectionMask_;
  ie::view::RecordWriter w;
  w.put(int32_t(m.Width));
  w.put(int32_t(m.Height));
  w.put(int32_t(polygon_.Count()));
  for (const TPoint& p : polygon_.Points) {
    w.put(int32_t(p.X));
    w.put(int32_t(p.Y));
  }
  w.put(int32_t(polygon_.Bounds.Left));
  w.put(int32_t(polygon_.Bounds.Top));
  w.put(int32_t(polygon_.Bounds.Right));
  w.put(int32_t(polygon_.Bounds.Bottom));
  w.put(uint8_t(selected_ ? 1 : 0));
  TIELayer* layer = CurrentLayer();
  w.put(int32_t(layer ? layer->OffsetX : 0));
  w.put(int32_t(layer ? layer->OffsetY : 0));
  w.put(int32_t(m.BitsPerPixel ? m.BitsPerPixel : SelectionMaskDepth));
  w.put(int32_t(m.X1));
  w.put(int32_t(m.Y1));
  w.put(int32_t(m.X2));
  w.put(int32_t(m.Y2));
  w.put(uint8_t(m.Full ? 1 : 0));
  if (m.Bits) w.raw(m.Bits, size_t(m.RowLen) * size_t(m.Height));
  Stream.WriteBuffer(w.bytes.data(), int64_t(w.bytes.size()));
}

bool TVaradIvView::LoadSelectionFromStream(TStream& Stream, int Options) {
  // Everything is read and checked before the selection changes, so a stream
  // that does not hold a selection leaves it as it was.
  vep::detail::RewindUnlessKept rewind(Stream);
  vep::detail::StreamByteReader in(Stream);
  int32_t mw = 0, mh = 0, n = 0;
  std::vector<TPoint> points;
  int32_t bounds[4] = {};
  uint8_t selectedByte = 0, full = 0;
  int32_t layerX = 0, layerY = 0, bpp = 0;
  int32_t box[4] = {};
  std::vector<uint8_t> bits;
  if (!in.value(mw) || !in.value(mh) || !in.value(n) || mw < 0 || mh < 0 || n < 0) return false;
  if (int64_t(n) * 8 > in.remaining()) return false;
  points.resize(size_t(n));
  for (TPoint& p : points) {
    int32_t x = 0, y = 0;
    if (!in.value(x) || !in.value(y)) return false;
    p = TPoint(x, y);
  }
  if (!in.value(bounds[0]) || !in.value(bounds[1]) || !in.value(bounds[2]) || !in.value(bounds[3]) ||
      !in.value(selectedByte) || !in.value(layerX) || !in.value(layerY) || !in.value(bpp) || (bpp != 1 && bpp != 8))
    return false;
  if (!in.value(box[0]) || !in.value(box[1]) || !in.value(box[2]) || !in.value(box[3]) || !in.value(full)) return false;
  int64_t bitsSize = 0;
  if (mw > 0 && mh > 0) {
    const int32_t rowLen = IEBitmapRowLen(mw, bpp, 32);
    if (rowLen <= 0) return false;
    bitsSize = int64_t(rowLen) * mh;
  }
  if (bitsSize > in.remaining()) return false;
  if (!in.block(bitsSize, bits)) return false;
  rewind.keep();

  polygon_.Points = std::move(points);
  polygon_.Bounds = TRect(bounds[0], bounds[1], bounds[2], bounds[3]);
  selected_ = selectedByte != 0;
  auto& mask = *selectionMask_;
  mask.AllocateBits(mw, mh, bpp);
  if (mask.Bits && !bits.empty()) std::memcpy(mask.Bits, bits.data(), bits.size());
  if (mask.Bits) {
    mask.X1 = box[0], mask.Y1 = box[1], mask.X2 = box[2], mask.Y2 = box[3];
    mask.Full = full != 0;
  }

  LockUpdate();
  const int iw = ieBitmap_->GetWidth(), ih = ieBitmap_->GetHeight();
  if (Options == 2) {
    // Re-based on the current layer: the selected pixels keep their place on
    // the canvas. Pixels are moved straight into a mask of the image's size,
    // which is what enlarging, translating and cutting back would give.
    polygon_.Points.clear();
    polygon_.Bounds = TRect();
    TIELayer* layer = CurrentLayer();
    const int64_t dx = int64_t(layerX) - (layer ? layer->OffsetX : 0);
    const int64_t dy = int64_t(layerY) - (layer ? layer->OffsetY : 0);
    TIEMask moved;
    moved.AllocateBits(iw, ih, bpp);
    if (moved.Bits && mask.Bits) {
      for (int y = 0; y < mask.Height; ++y) {
        const int64_t ty = y + dy;
        if (ty < 0 || ty >= ih) continue;
        for (int x = 0; x < mask.Width; ++x) {
          const int64_t tx = x + dx;
          if (tx < 0 || tx >= iw) continue;
          const int v = mask.GetPixel(x, y);
          if (v) moved.SetPixel(int(tx), int(ty), v);
        }
      }
    }
    mask.AllocateBits(iw, ih, bpp);
    if (mask.Bits && moved.Bits) std::memcpy(mask.Bits, moved.Bits, size_t(mask.RowLen) * size_t(mask.Height));
    mask.SyncFull();
    mask.SyncBoundingBox();
  } else if (mw != iw || mh != ih) {
    if (!mask.Bits || mask.IsEmpty()) {
      mask.AllocateBits(iw, ih, bpp);
    } else {
      if (Options == 1) {
        // Moved back onto the image by its overhang before being cut to it.
        mask.SyncBoundingBox();
        int dx = mask.X2 >= iw ? iw - 1 - mask.X2 : 0;
        int dy = mask.Y2 >= ih ? ih - 1 - mask.Y2 : 0;
        if (dx || dy) {
          mask.Translate(dx, dy, false);
          for (TPoint& p : polygon_.Points)
            if (!isBreak(p)) p.X += dx, p.Y += dy;
          polygon_.Bounds = polygonBox(polygon_.Points);
        }
      }
      mask.Resize(iw, ih);
      mask.SyncFull();
      mask.SyncBoundingBox();
    }
  }
  if (!mask.Bits || mask.IsEmpty()) {
    UnlockUpdateNoRefresh();
    Deselect();
    return true;
  }
  selected_ = true;
  polygon_.Visible = true;
  UnlockUpdate();
  Update();
  return true;
}

void TVaradIvView::SaveSelection() {
  auto* s = new TMemoryStream();
  SaveSelectionToStream(*s);
  savedSelections_.push_back(s);
}

bool TVaradIvView::RestoreSelection(bool Delete, int Options) {
  if (savedSelections_.empty()) return false;
  TMemoryStream* top = savedSelections_.back();
  top->Seek(0, soBeginning);
  const bool ok = LoadSelectionFromStream(*top, Options);
  if (Delete) {
    savedSelections_.pop_back();
    delete top;
  }
  return ok;
}
