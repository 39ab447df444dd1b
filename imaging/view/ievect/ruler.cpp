// Rulers (labelled and graduated) and angle measures, and their rubber bands
// while they are being created.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "imaging/view/ievect.h"
#include "imaging/view/ievect/internal.h"
#include "platform/gdi.h"
#include "platform/windows.h"

using namespace ie::vect;

namespace ie::vect {

// The label font of rulers and angles: the record's face at its height in points, scaled.
void labelFont(TCanvas* c, const TIEVFontRec* font, double zoomY, TColor color, int escapement) {
  TFont* f = c->Font();
  // No Greek (or other) charset by the system's language: the labels are
  // Unicode text (digits, unit names, the degree sign) that every face draws
  // whatever the language, as the object fonts take the default charset.
  LOGFONT lf;
  lf.lfFaceName = font ? font->GetFaceName() : std::string("Arial");
  if (lf.lfFaceName.empty()) lf.lfFaceName = "Arial";
  // The record's height counts by its size alone, so its sign is dropped, and the result never
  // goes below 3 points. A height of 12 at zoomY 2 gives 24 points; at zoomY 0.1 it gives 1,
  // raised to 3.
  const double points = std::max(3.0, std::trunc(std::fabs(double(font ? font->Height : 12)) * zoomY));
  // Points at the screen's 96 dots per inch, as the toolkit font's size.
  lf.lfHeight = -truncInt(std::min(points, 100000.0) * kScreenPixelsPerInch / 72 + 0.5);
  lf.lfWeight = font ? font->Weight : FW_NORMAL;
  lf.lfItalic = font ? font->Italic : 0;
  // GDI takes both angles in tenths of a degree, counterclockwise.
  lf.lfEscapement = lf.lfOrientation = escapement;
  lf.lfQuality = ANTIALIASED_QUALITY;
  f->SetLogFont(lf);
  f->SetColor(color);
}

}  // namespace ie::vect

namespace {
constexpr double kPi = std::numbers::pi;

// Grows Extent by the corners of a text box of w x h at (x, y) turned by q (radians, screen) and a margin.
void extendByLabel(TRect& extent, double x, double y, double w, double h, double q, int margin) {
  const double c = std::cos(q), s = std::sin(q);
  const double xs[4] = {0, w, w, 0}, ys[4] = {0, 0, h, h};
  for (int i = 0; i < 4; ++i) {
    // Each corner is turned about (x, y), the point the text is drawn from, not about the box's
    // centre.
    const double px = x + xs[i] * c - ys[i] * s, py = y + xs[i] * s + ys[i] * c;
    IEExtendRect(extent, truncInt(px) - margin, truncInt(py) - margin);
    IEExtendRect(extent, truncInt(px) + margin, truncInt(py) + margin);
  }
}

// The part [t0, t1] of the segment P + t D (t in 0..1) inside the box; false when none.
bool clipToBox(double px, double py, double dx, double dy, const TRect& box, double& t0, double& t1) {
  t0 = 0, t1 = 1;
  // Takes one side of the box: p is how fast the segment moves towards the outside, q how far
  // inside its start lies. A negative p means entering, which raises t0; a positive p means
  // leaving, which lowers t1. A start at x = -300 with dx = 1000 and a left side of -200 gives p =
  // -1000 and q = -100, so t0 becomes 0.1.
  auto edge = [&](double p, double q) {
    // A segment parallel to this side never crosses it, so it is kept only if it starts on the
    // inner side; this also avoids dividing by zero.
    if (p == 0) return q >= 0;
    const double r = q / p;
    if (p < 0) {
      if (r > t1) return false;
      t0 = std::max(t0, r);
    } else {
      if (r < t0) return false;
      t1 = std::min(t1, r);
    }
    return true;
  };
  return edge(-dx, px - box.Left) && edge(dx, box.Right - px) && edge(-dy, py - box.Top) &&
         edge(dy, box.Bottom - py) && t0 <= t1;
}
}  // namespace

// Works in target pixels. ZoomY and ZoomX, in that order, are inverse factors (target to bitmap),
// so callers pass 0.5 for a view enlarged twice. Length is the value to print on a labelled ruler,
// or -1 to measure it from the drawn line. Extent only grows, by whatever is drawn.
void TVaradIvVect::DrawRuler(TIECanvas& Canvas, int X1, int Y1, int X2, int Y2, const TIEVFontRec* Font,
                             TRect& Extent, double ZoomY, double ZoomX, uint8_t RulerType, int PenWidth, TColor Color,
                             TIEUnits Unit, double Length) {
  // A line without length has no direction, and the divisions by lineLength further down rely on
  // this exit.
  if (X1 == X2 && Y1 == Y2) return;
  const double zx = ZoomX > 0 ? 1 / ZoomX : 1, zy = ZoomY > 0 ? 1 / ZoomY : 1;
  TCanvas* cv = Canvas.Canvas;
  Canvas.Pen->SetMode(pmCopy);
  Canvas.Pen->SetWidth(float(PenWidth));
  Canvas.Pen->SetStyle(psSolid);
  Canvas.Pen->SetColor(Color);
  Canvas.Brush->SetStyle(bsClear);
  cv->Brush()->SetStyle(bsClear);
  labelFont(cv, Font, zy, Color, 0);
  Canvas.MoveTo(X1, Y1);
  Canvas.LineTo(X2, Y2);
  IEExtendRect(Extent, X1, Y1);
  IEExtendRect(Extent, X2, Y2);
  // The subtraction is done in 64 bits, as the difference of two distant int coordinates can
  // overflow.
  const double dx = double(int64_t(X2) - X1), dy = double(int64_t(Y2) - Y1);
  const double lineLength = std::hypot(dx, dy);
  // On a vertical line the second and third points of the vertex call would coincide, so its angle
  // is set directly.
  double a = X1 == X2 ? (Y1 < Y2 ? -kPi / 2 : kPi / 2) : IEAngleOfVertex(X1, Y1, X2, Y2, X1, Y2);
  const bool falling = (dx > 0 && dy > 0) || (dx < 0 && dy < 0);
  // The direction of the ticks, square to the line. A vertical line drawn downwards has a = -pi/2,
  // so p = 0 and its ticks point right.
  const double p = falling ? 2 * kPi - a + kPi / 2 : a + kPi / 2;
  double c = std::cos(p), s = std::sin(p);

  if (RulerType != 0) {
    // Each end gets a crossbar reaching 9 pixels, times the zoom, to both sides of the line.
    for (const TPoint e : {TPoint{X1, Y1}, TPoint{X2, Y2}}) {
      Canvas.MoveTo(truncInt(e.X + 9 * zx * c), truncInt(e.Y + 9 * zy * s));
      Canvas.LineTo(truncInt(e.X - 9 * zx * c), truncInt(e.Y - 9 * zy * s));
      IEExtendRect(Extent, truncInt(e.X + 9 * zx * c), truncInt(e.Y + 9 * zy * s));
      IEExtendRect(Extent, truncInt(e.X - 9 * zx * c), truncInt(e.Y - 9 * zy * s));
    }
    const double lineAngle = IELineAngle(X1, Y1, X2, Y2);
    // Turns the line's angle into screen terms, where y grows downwards. With upright labels a
    // text that would stand on its head is turned by half a circle, so q = pi becomes 0; from then
    // on it runs against the line's own direction.
    double q = 2 * kPi - lineAngle;
    if (RulerUprightLabels && q > kPi / 2 && q <= 3 * kPi / 2) q -= kPi;
    // The label font is set again with its angle, before any text is measured or drawn; GDI counts
    // the other way round from q, hence the minus.
    labelFont(cv, Font, zy, Color, truncInt(-q * 1800 / kPi));
    double value = Length;
    // Without a given length the drawn one is used: dividing by the zoom gives bitmap pixels, and
    // the unit scale turns these into units. 200 target pixels at a zoom of 2 count as 100 bitmap
    // pixels.
    if (Length == -1) {
      double sx = 1, sy = 1;
      CalcUnitScale(sx, sy, Unit);
      value = std::hypot(std::fabs(dx) / zx * sx, std::fabs(dy) / zy * sy);
    }
    std::string text = FormatMeasure(value, Unit, false);
    // Tells whether the text runs from the first point to the second. If not, the placements below
    // start from the other end or step backwards.
    const bool forward = !RulerUprightLabels || lineAngle < kPi / 2 || lineAngle > 3 * kPi / 2;
    const double cq = std::cos(q), sq = std::sin(q);
    double x, y;
    if (RulerType == 1) {
      // The leading space keeps the text clear of the crossbar where it starts; type 3 adds a
      // trailing one for the same reason.
      text = " " + text;
      x = forward ? X1 : X2, y = forward ? Y1 : Y2;
    } else if (RulerType == 3) {
      text += " ";
      const double w = cv->TextWidth(text);
      x = (forward ? X1 : X2) + (lineLength - w) * cq;
      y = (forward ? Y1 : Y2) + (lineLength - w) * sq;
    } else {
      const double w = cv->TextWidth(text);
      // Centres the label on the line. With a line of 300 and a text of 80 it starts at 110 and
      // ends at 190; run backwards it starts at -190 and ends at -110, which is the same stretch
      // seen from the first point.
      const double d = forward ? (lineLength - w) / 2 : -(w + lineLength) / 2;
      x = X1 + d * cq, y = Y1 + d * sq;
    }
    textOut(cv, truncInt(x), truncInt(y), text);
    const TSize size = cv->TextExtent(text);
    extendByLabel(Extent, x, y, size.cx, size.cy, q, 15);
    return;
  }

  // The graduated ruler: a tick every tenth of a unit, longer at halves and units.
  double sx = 1, sy = 1;
  CalcUnitScale(sx, sy, Unit);
  // The unit scale is units per bitmap pixel, so this is the number of target pixels in a tenth of
  // a unit: 0.1 units per pixel at a zoom of 2 gives 2.
  const double stepX = zx / (10 * sx), stepY = zy / (10 * sy);
  // Written as negated comparisons so that NaN is refused too. The line itself is already drawn by
  // then and stays without ticks.
  if (!(stepX > 0) || !(stepY > 0) || !std::isfinite(stepX) || !std::isfinite(stepY)) return;
  // On a horizontal line the ticks point straight up.
  if (Y1 == Y2) c = 0, s = -1;
  const double ux = dx / lineLength, uy = dy / lineLength;
  // Target pixels walked per tick.
  const double perTick = std::hypot(stepX * ux, stepY * uy);
  if (!(perTick > 0)) return;
  const int64_t minX = std::min(X1, X2), maxX = std::max(X1, X2), minY = std::min(Y1, Y2), maxY = std::max(Y1, Y2);
  // Draws tick n, counted in tenths of a unit from the first point: n = 20 is 12 pixels long, n =
  // 25 is 8 and n = 23 is 6, each times the zoom. Only whole units are labelled, so n = 30 carries
  // "3".
  auto tick = [&](int64_t n) {
    const double bx = X1 + double(n) * stepX * ux, by = Y1 + double(n) * stepY * uy;
    // Half a pixel of tolerance keeps a tick that rounding has pushed just past an end.
    if (bx < minX - 0.5 || bx > maxX + 0.5 || by < minY - 0.5 || by > maxY + 0.5) return;
    const int len = n % 10 == 0 ? 12 : n % 5 == 0 ? 8 : 6;
    const int tx = truncInt(bx), ty = truncInt(by);
    const int ex = truncInt(bx + len * zx * c), ey = truncInt(by + len * zy * s);
    Canvas.MoveTo(tx, ty);
    Canvas.LineTo(ex, ey);
    IEExtendRect(Extent, ex, ey);
    if (n % 10 != 0) return;
    const std::string label = std::to_string(n / 10);
    const int h = cv->TextHeight(label), w = cv->TextWidth(label);
    // The label stands off along the tick by twice its height plus one, then shifts by half its
    // width to sit about the tick.
    const int N = 2 * h + 1, half = w / 2;
    double lx, ly;
    if (falling) {
      lx = N * c + tx + half * s - 2 * half * c;
      ly = N * s + ty + half * std::cos(p - kPi);
    } else {
      lx = N * c + tx + half * s;
      ly = N * s + ty + half * c;
    }
    const int px = truncInt(lx), py = truncInt(ly) + 20;
    textOut(cv, px, py, label);
    IEExtendRect(Extent, px - 15, py - 15);
    IEExtendRect(Extent, px + w + 15, py + h + 15);
  };
  // Only the part of the line on the target (with room for labels) is walked.
  TRect box(-200, -200, 200, 200);
  if (TBitmap* t = cv->Target()) box = TRect(-200, -200, t->Width() + 200, t->Height() + 200);
  TPoint origin{0, 0};
  GetViewportOrgEx(cv, &origin);
  // The box was set in bitmap pixels while the line is in the canvas's shifted coordinates;
  // subtracting the viewport origin brings both into the same system.
  box = TRect(box.Left - origin.X, box.Top - origin.Y, box.Right - origin.X, box.Bottom - origin.Y);
  double t0 = 0, t1 = 1;
  if (!clipToBox(X1, Y1, dx, dy, box, t0, t1)) return;
  const double from = t0 * lineLength, to = t1 * lineLength;
  // A tick falling on the line's end (within rounding) is drawn: a ruler of
  // whole units ends on a unit tick.
  const double end = to + 1e-6 * std::max(1.0, to);
  if (perTick >= 1) {
    // Starts at the first tick on or after the visible part, so a long ruler zoomed in far costs
    // no more than what shows. With ticks 10 apart and a start at 95, n begins at 10; the small
    // tolerance keeps a tick lying on the start.
    for (int64_t n = int64_t(std::ceil(from / perTick - 1e-9)); double(n) * perTick <= end; ++n) tick(n);
    return;
  }
  // Ticks closer than a pixel: one per pixel walked, the longest of those
  // falling in it (a unit before a half before a tenth), with its label.
  for (double d = std::floor(from); d <= end; d += 1) {
    // n0 to n1 are the ticks in [d, d + 1). With 0.25 pixels per tick and d = 10 they are 40 to
    // 43, and 40 is drawn, being a whole unit.
    const int64_t n0 = int64_t(std::ceil(d / perTick));
    int64_t n1 = int64_t(std::ceil((d + 1) / perTick)) - 1;
    while (n1 >= n0 && double(n1) * perTick > end) --n1;
    if (n1 < n0) continue;
    int64_t n = n0;
    // The next multiples of ten and five at or above n0: 41 gives 50 and 45. They count only if
    // they do not pass n1.
    const int64_t ten = (n0 + 9) / 10 * 10, five = (n0 + 4) / 5 * 5;
    if (ten <= n1)
      n = ten;
    else if (five <= n1)
      n = five;
    tick(n);
  }
}

// Points are in bitmap coordinates, with the vertex in the middle. An angle still being made has
// fewer points: one or two give only the line, three add the reading and the arc. ZoomY is a
// direct factor here, not an inverse one as in DrawRuler.
void TVaradIvVect::DrawAngle(TIECanvas& Canvas, const std::array<TPoint, 3>& Points, const TIEVFontRec* Font,
                             double ZoomX, double ZoomY, int Factor, bool Zoomed, TRect& Extent, int PenWidth,
                             TColor Color) {
  if (Points[0].X == kUndefinedPoint) return;
  (void)ZoomX;
  TCanvas* cv = Canvas.Canvas;
  Canvas.Pen->SetMode(pmCopy);
  Canvas.Pen->SetWidth(float(PenWidth));
  Canvas.Pen->SetStyle(psSolid);
  Canvas.Pen->SetColor(Color);
  Canvas.Brush->SetStyle(bsClear);
  cv->Brush()->SetStyle(bsClear);
  labelFont(cv, Font, ZoomY * Factor, Color, 0);
  TPoint t[3];
  int defined = 0;
  // Stops at the first undefined point, so later ones are ignored even if they are set.
  for (int i = 0; i < 3 && Points[size_t(i)].X != kUndefinedPoint; ++i, ++defined)
    t[i] = TPoint{int(xBmp2Target(Points[size_t(i)].X, Zoomed, Factor)),
                  int(yBmp2Target(Points[size_t(i)].Y, Zoomed, Factor))};
  Canvas.MoveTo(t[0].X, t[0].Y);
  IEExtendRect(Extent, t[0].X, t[0].Y);
  for (int i = 1; i < defined; ++i) {
    Canvas.LineTo(t[i].X, t[i].Y);
    IEExtendRect(Extent, t[i].X, t[i].Y);
  }
  if (defined < 3) return;
  const double degrees = IEThreePointAngle(t[0].X, t[0].Y, t[1].X, t[1].Y, t[2].X, t[2].Y) * 180 / kPi;
  // With the option set, a reading of 270 degrees is shown as 90, and the arc below swaps its ends
  // to lie on the side that was read.
  const bool complement = AngleReflexComplement && degrees >= 180;
  const std::string text =
      IEFloatToStrF(complement ? 360 - degrees : degrees, ie::ffFixed, floatPrecision_, floatDigits_) + "°";
  textOut(cv, t[1].X, t[1].Y, text);
  const TSize size = cv->TextExtent(text);
  IEExtendRect(Extent, t[1].X + size.cx, t[1].Y + size.cy);
  // The arc's radius is a quarter of the shorter arm: arms of 200 and 120 pixels give 30.
  const int64_t r = std::min(int64_t(IEDistance(t[1].X, t[1].Y, t[2].X, t[2].Y)) / 4,
                             int64_t(IEDistance(t[1].X, t[1].Y, t[0].X, t[0].Y)) / 4);
  const int rr = int(std::min<int64_t>(r, kTargetLimit));
  if (complement)
    Canvas.Arc(t[1].X - rr, t[1].Y - rr, t[1].X + rr, t[1].Y + rr, t[0].X, t[0].Y, t[2].X, t[2].Y);
  else
    Canvas.Arc(t[1].X - rr, t[1].Y - rr, t[1].X + rr, t[1].Y + rr, t[2].X, t[2].Y, t[0].X, t[0].Y);
  IEExtendRect(Extent, t[1].X - rr - 1, t[1].Y - rr - 1);
  IEExtendRect(Extent, t[1].X + rr + 1, t[1].Y + rr + 1);
}

// Paints the band straight onto the window in client pixels, using the template's settings. The
// length is passed as -1, so the reading follows the mouse. ZoomX() and ZoomY() are percentages,
// and 100 over them gives the inverse factors DrawRuler expects.
void TVaradIvVect::DrawNewRuler() {
  if (!HasParentWindow() || !HandleAllocated()) return;
  HDC dc = GetDC(this);
  if (!dc) return;
  {
    // The inner block ends the canvas's life before its device context is released.
    TIECanvas c(dc, TIEHighQuality(objAntialias_), TIEAntialias(true));
    TRect extent = emptyExtent();
    DrawRuler(c, MouseDownPoint.X, MouseDownPoint.Y, DragPoint.X, DragPoint.Y,
              template_.Font ? &*template_.Font : nullptr, extent, 100 / ZoomY(), 100 / ZoomX(), template_.RulerType,
              template_.PenWidth, template_.PenColor, template_.RulerUnit, -1);
  }
  ReleaseDC(this, dc);
}

void TVaradIvVect::DrawNewAngle() {
  TIEVectObjectRec* r = NewAngleObject >= 0 ? GetObject(NewAngleObject) : nullptr;
  if (!r || !HasParentWindow() || !HandleAllocated()) return;
  // Works on a copy, so the mouse position never becomes one of the object's points.
  std::array<TPoint, 3> points = r->AnglePoints;
  for (TPoint& p : points)
    if (p.X == kUndefinedPoint) {
      // The first undefined point follows the mouse. It is converted to bitmap coordinates because
      // DrawAngle converts all points back to the target.
      p = TPoint{XScr2Bmp(DragPoint.X), YScr2Bmp(DragPoint.Y)};
      break;
    }
  HDC dc = GetDC(this);
  if (!dc) return;
  {
    TIECanvas c(dc, TIEHighQuality(objAntialias_), TIEAntialias(true));
    TRect extent = emptyExtent();
    // Set before DrawAngle converts the points, as objectReach does ahead of its own conversions.
    zoomingTarget_ = true;
    DrawAngle(c, points, r->Font ? &*r->Font : nullptr, ZoomX() / 100, ZoomY() / 100, 1, true, extent, r->PenWidth,
              r->PenColor);
  }
  ReleaseDC(this, dc);
}
