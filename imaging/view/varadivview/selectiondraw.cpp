// Drawing the selection of TVaradIvView: marching ants along the polygon or
// the mask's border, the grips of a rectangular selection, its grid, and the
// animation timer, which also counts down the delayed zoom filter.
#include <algorithm>
#include <cstdlib>

#include "imaging/core/iegdiplus.h"
#include "imaging/view/varadivview.h"
#include "imaging/view/varadivview/internal.h"
#include "platform/gdi.h"
#include "platform/windows.h"

namespace ie::detail {
// Called through a pointer, so another clock can be put in its place. The 32-bit count wraps, but
// unsigned subtraction of two readings still gives the right span.
uint32_t (*viewTickCount)() = [] { return uint32_t(GetTickCount()); };
}  // namespace ie::detail

namespace {
constexpr int32_t kBreak = TIESelectionPolygon::kBreak;

// Every pixel from (x1, y1) towards (x2, y2), the end point left out (as the
// line-walking routine of the Windows API does).
template <class Plot>
void lineDDA(int x1, int y1, int x2, int y2, Plot plot) {
  const int dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1);
  const int sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
  int err = dx + dy;
  while (x1 != x2 || y1 != y2) {
    plot(x1, y1);
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x1 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y1 += sy;
    }
  }
}

}  // namespace

namespace ie::view {
void drawGrips(TCanvas* canvas, const std::vector<TRect>& rects, uint8_t shape, TColor pen, TColor brush,
               TBrushStyle brushStyle) {
  if (!canvas || rects.empty()) return;
  TIECanvas c(canvas, TIEHighQuality(true), TIEAntialias(true));
  c.Pen->SetColor(pen);
  c.Pen->SetStyle(psSolid);
  c.Pen->SetMode(pmCopy);
  c.Pen->SetWidth(1);
  c.Brush->SetColor(brush);
  c.Brush->SetStyle(brushStyle);
  for (const TRect& r : rects) {
    if (shape == 1)
      c.Ellipse(r.Left, r.Top, r.Right, r.Bottom);
    else
      c.Rectangle(r.Left, r.Top, r.Right, r.Bottom);
  }
}
}  // namespace ie::view

TPoint TVaradIvView::polygonScreenPoint(const TPoint& p) {
  // Without a current layer there is nothing to convert with, and the point comes back in bitmap
  // coordinates.
  TIELayer* layer = CurrentLayer();
  if (!layer) return p;
  return TPoint(layer->ConvXBmp2Scr(p.X), layer->ConvYBmp2Scr(p.Y));
}

// Creates the timer once, stopped, and only when the view has an owner or a parent. Callers must
// therefore still test selectionTimer_ for null afterwards.
void TVaradIvView::ensureSelectionTimer() {
  if (selectionTimer_ || (!Owner() && !Parent())) return;
  selectionTimer_ = new TTimer(this);
  selectionTimer_->SetEnabled(false);
  selectionTimer_->SetInterval(210);
  selectionTimer_->OnTimer = [this](TObject* Sender) { DrawSelection(Sender); };
}

// Runs at the end of each DrawSelection that gets past its first test, so paints shorten the
// delays as well as ticks. Update is called only on the step from 1 to 0, not while the count
// rests at 0.
void TVaradIvView::countDownDelays() {
  if (outlineCountdown_ > 0) --outlineCountdown_;
  if (filterCountdown_ > 0 && --filterCountdown_ == 0) Update();  // composes again, with the filter
}

void TVaradIvView::DrawSelection(TObject* Sender) {
  if (!HasParentWindow() || !HandleAllocated() || selectionDrawingOff_) return;
  // The timer passes itself as Sender. That is how a tick is told from an ordinary paint, and only
  // ticks move the ants.
  const bool tick = Sender != nullptr && Sender == selectionTimer_;
  if (polygon_.Visible && polygon_.Animated && tick && !anyGesture()) {
    polygon_.TickCount = (polygon_.TickCount + 1) % 10;
    ++maskPhase_;
  }
  // A tick comes outside painting, so it draws on a device context of its own, which has to be
  // released below on every path.
  TCanvas* canvas = tick ? GetDC(this) : Canvas();
  if (canvas && !canvas->ClipRect().IsEmpty() && paintLock_ == 0) drawSelectionOn(canvas, Sender);
  if (tick && canvas) ReleaseDC(this, canvas);

  ensureSelectionTimer();
  // Decided before the countdowns are lowered, so a count that reaches 0 in this call still leaves
  // the timer on for one more tick, which then stops it if nothing is animated.
  if (selectionTimer_)
    selectionTimer_->SetEnabled((polygon_.Visible && polygon_.Animated) || filterCountdown_ > 0 ||
                                outlineCountdown_ > 0);
  countDownDelays();
}

void TVaradIvView::drawSelectionOn(TCanvas* canvas, TObject*) {
  if (!polygon_.Visible) return;
  // Lets DrawSelectionGrid draw on this same canvas. It is cleared at the end, because the canvas
  // may be a tick's device context that is released right afterwards.
  selectionCanvas_ = canvas;
  const bool rectangleBusy = rectangleInProgress_ || rectangleMovePending_ || moveSelectionState_ >= 0;
  if (polygon_.Sizeable && IsRectangleSelection() && !rectangleBusy) drawSelectionGrips(canvas);
  TIELayer* layer = CurrentLayer();
  // The mask's outline stands for a finished selection. During a gesture, or with an empty mask,
  // the polygon itself is dashed instead.
  if (selected_ && !selectionMask_->IsEmpty() && !anyGesture()) {
    if (!(outlineCountdown_ > 0 && SkipOutlineWhileDelayed) && layer) {
      const uint32_t t0 = ie::detail::viewTickCount();
      const TIELayer::Area& d = layer->DrawnRect;
      const TIELayer::Area& s = layer->DrawnSourceRect;
      selectionMask_->DrawOutline(canvas, d.X, d.Y, d.Width, d.Height, s.X, s.Y, s.Width, s.Height, maskPhase_,
                                  polygon_.Color2, polygon_.Color1, nullptr);
      // Up to 42 ms of drawing keeps the usual 210 ms, while 100 ms stretches the interval to 500
      // ms.
      const uint32_t spent = ie::detail::viewTickCount() - t0;
      // Slow outlines are animated less often: the interval is five times the drawing time.
      const Cardinal interval = Cardinal(std::max<uint64_t>(210, uint64_t(spent) * 100 / 20));
      ensureSelectionTimer();
      if (selectionTimer_ && selectionTimer_->Interval() != interval) selectionTimer_->SetInterval(interval);
    }
  } else {
    drawPolygonDashes(canvas);
  }
  selectionCanvas_ = nullptr;
}

void TVaradIvView::drawPolygonDashes(TCanvas* canvas) {
  // A local copy, advanced by plot through its reference. TickCount only sets where the pattern
  // starts, and raising it on each tick makes the dashes move.
  int counter = polygon_.TickCount;
  const TColorRef c1 = ColorToRGB(polygon_.Color1), c2 = ColorToRGB(polygon_.Color2);
  // Four pixels of each colour in turn, continued from edge to edge.
  auto plot = [&](int x, int y) {
    SetPixel(canvas, x, y, counter <= 3 ? c1 : c2);
    if (++counter > 7) counter = 0;
  };
  const auto& pts = polygon_.Points;
  if (IsRectangleSelection()) {
    const TPoint a = polygonScreenPoint(pts[0]), c = polygonScreenPoint(pts[2]);
    const int l = std::min(a.X, c.X), t = std::min(a.Y, c.Y);
    // Corners (10, 10) and (20, 15) give l = 10, t = 10, r = 19 and b = 14.
    const int r = std::max(a.X, c.X) - 1, b = std::max(a.Y, c.Y) - 1;  // right and bottom one pixel inside
    // The first corner is repeated to close the loop. As lineDDA leaves out each end point, every
    // corner is plotted once and the dash count stays even.
    const TPoint corner[5] = {{l, t}, {r, t}, {r, b}, {l, b}, {l, t}};
    for (int e = 0; e < 4; ++e) {
      lineDDA(corner[e].X, corner[e].Y, corner[e + 1].X, corner[e + 1].Y, plot);
      if (OnDrawPolygon) OnDrawPolygon(this, 0, e);
    }
    // Adding 1 undoes the inset, so the frame is kept with its right and bottom edges exclusive.
    navigatorFrame_ = TRect(l, t, r + 1, b + 1);
    // The grid is drawn here only while the rectangle is being dragged out. At rest it comes from
    // drawSelectionGrips, which is skipped during that drag.
    if (rectangleInProgress_) DrawSelectionGrid(l, t, r, b);
    return;
  }
  size_t first = 0;
  for (size_t i = 0; i < pts.size(); ++i) {
    // A break ends one polygon in the shared point list. Its closing edge is drawn here, and i >
    // first skips an empty polygon, such as between two breaks in a row.
    if (pts[i].X == kBreak) {
      if (i > first) {
        const TPoint from = polygonScreenPoint(pts[i - 1]), to = polygonScreenPoint(pts[first]);
        lineDDA(from.X, from.Y, to.X, to.Y, plot);
      }
      first = i + 1;
      continue;
    }
    // No edge may lead to a break, since its coordinates are a marker and not a place.
    if (i + 1 < pts.size() && pts[i + 1].X != kBreak) {
      const TPoint from = polygonScreenPoint(pts[i]), to = polygonScreenPoint(pts[i + 1]);
      lineDDA(from.X, from.Y, to.X, to.Y, plot);
    }
  }
  // The last polygon stays open while its points are still being placed.
  if (first < pts.size() && !polygonInProgress_) {
    const TPoint from = polygonScreenPoint(pts.back()), to = polygonScreenPoint(pts[first]);
    lineDDA(from.X, from.Y, to.X, to.Y, plot);
  }
}

void TVaradIvView::drawSelectionGrips(TCanvas* canvas) {
  const auto& pts = polygon_.Points;
  std::vector<TPoint> centres;
  for (const TPoint& p : pts) centres.push_back(polygonScreenPoint(p));
  // Points 0 and 2 are opposite corners. This relies on the caller having checked
  // IsRectangleSelection.
  const TPoint a = centres[0], c = centres[2];
  if (SelectionSideGrips) {
    centres.push_back(TPoint(a.X, (a.Y + c.Y) / 2));
    centres.push_back(TPoint(c.X, (a.Y + c.Y) / 2));
    centres.push_back(TPoint((a.X + c.X) / 2, a.Y));
    centres.push_back(TPoint((a.X + c.X) / 2, c.Y));
  }
  const int s = SelectionGripSize;
  std::vector<TRect> rects;
  // SelectionGripSize is half the grip's width: a size of 5 around (100, 50) spans 95 to 105
  // across and 45 to 55 down.
  for (const TPoint& p : centres) rects.push_back(TRect(p.X - s, p.Y - s, p.X + s, p.Y + s));
  ie::view::drawGrips(canvas, rects, SelectionGripShape, SelectionGripColor1, SelectionGripColor2,
                      SelectionGripBrushStyle);
  DrawSelectionGrid(std::min(a.X, c.X), std::min(a.Y, c.Y), std::max(a.X, c.X), std::max(a.Y, c.Y));
}

void TVaradIvView::DrawSelectionGrid(int X1, int Y1, int X2, int Y2) {
  // A grid size of n gives n - 1 inner lines each way, so 1 or less draws nothing. Size 3 over
  // 0..90 puts lines at 30 and 60.
  if (SelectionGridSize <= 1) return;
  TCanvas* canvas = selectionCanvas_ ? selectionCanvas_ : Canvas();
  if (!canvas) return;
  IENormalizeRect(X1, Y1, X2, Y2);
  TPen* pen = canvas->Pen();
  pen->SetColor(TColor(0xA0A0A0));
  pen->SetMode(pmCopy);
  pen->SetStyle(psSolid);
  pen->SetWidth(1);
  for (int c = 1; c < SelectionGridSize; ++c) {
    // Multiplied in 64 bits before dividing, which avoids overflow and keeps rounding errors from
    // adding up from line to line.
    const int y = Y1 + int(int64_t(c) * (Y2 - Y1) / SelectionGridSize);
    canvas->MoveTo(X1, y);
    canvas->LineTo(X2, y);
    const int x = X1 + int(int64_t(c) * (X2 - X1) / SelectionGridSize);
    canvas->MoveTo(x, Y1);
    canvas->LineTo(x, Y2);
  }
}
