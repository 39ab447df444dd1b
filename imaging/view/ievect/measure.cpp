// Measuring in real units: the unit scale from the resolution and MScale, the
// measure texts, the length and area of the view's selection, the length of
// a drag, and the measure hint box drawn on the window.
#include <algorithm>
#include <cmath>

#include "imaging/view/ievect.h"
#include "imaging/view/ievect/internal.h"
#include "platform/gdi.h"
#include "platform/windows.h"

using namespace ie::vect;

namespace {
// Sub-polygons follow one another in the point list, parted by an entry whose X is this value.
// Such an entry is a separator, not a point, so the loops below skip it.
constexpr int32_t kBreak = TIESelectionPolygon::kBreak;

// Units per inch; 0 for pixels, which ignore the resolution.
double unitsPerInch(TIEUnits u) {
  switch (u) {
    case ieuINCHES: return 1;
    // All metric units go through 2.54 cm per inch: a kilometre has 100000 cm, so an inch is 2.54
    // / 100000 km.
    case ieuKM: return 2.54 / 100000;
    case ieuMETERS: return 2.54 / 100;
    case ieuCENTIMETERS: return 2.54;
    case ieuMILLIMETERS: return 2.54 * 10;
    case ieuMICRONS: return 2.54 * 10000;
    case ieuNANOMETERS: return 2.54 * 10000000;
    default: return 0;
  }
}
}  // namespace

const char* IEUnitText(TIEUnits Unit) {
  // The enumerator's value indexes this table, so both must keep the same order; a value past the
  // last unit gives an empty text.
  static const char* const kTexts[] = {"pixels", "inches", "km", "mt", "cm", "mm", "microns", "nanometers"};
  return Unit <= ieuNANOMETERS ? kTexts[Unit] : "";
}

// Gives the real length of one pixel along each axis. In centimetres at 254 dpi and an MScale of 1
// that is 2.54 / 254 = 0.01 cm; an MScale of 100 makes it 1 cm.
void TVaradIvVect::CalcUnitScale(double& ScaleX, double& ScaleY, TIEUnits Unit) {
  const double perInch = unitsPerInch(Unit);
  if (perInch == 0) {
    ScaleX = ScaleY = 1;
  } else {
    // A view that was never given a resolution measures at the library's default.
    ScaleX = perInch / double(DpiX > 0 ? DpiX : IEDefaultDpiX);
    ScaleY = perInch / double(DpiY > 0 ? DpiY : IEDefaultDpiY);
  }
  // MScale applies to pixels too, where the factor before it is 1.
  ScaleX *= mScale_;
  ScaleY *= mScale_;
}

void TVaradIvVect::recomputeUnitScale() { CalcUnitScale(scaleX_, scaleY_, mUnit_); }

void TVaradIvVect::SetMUnit(TIEUnits Value) {
  mUnit_ = Value;
  // The template takes the unit as well; the ruler records already in the array keep their own.
  template_.RulerUnit = Value;
  recomputeUnitScale();
  // The undefined point stands for the last mouse position: a hint on screen is redrawn there with
  // the new unit, and with no hint shown nothing happens.
  UpdateMeasureHint(kUndefinedPoint, kUndefinedPoint);
}

void TVaradIvVect::SetFloatDigits(int32_t Value) {
  floatDigits_ = Value;
  UpdateMeasureHint(kUndefinedPoint, kUndefinedPoint);
}

void TVaradIvVect::SetFloatPrecision(int32_t Value) {
  floatPrecision_ = Value;
  UpdateMeasureHint(kUndefinedPoint, kUndefinedPoint);
}

void TVaradIvVect::SetMScale(double Value) {
  mScale_ = Value;
  recomputeUnitScale();
  UpdateMeasureHint(kUndefinedPoint, kUndefinedPoint);
  Update();
}

void TVaradIvVect::SetDpiX(int32_t Value) {
  // The base setter runs first because CalcUnitScale reads the resolution back from DpiX.
  TVaradIvView::SetDpiX(Value);
  recomputeUnitScale();
  UpdateMeasureHint(kUndefinedPoint, kUndefinedPoint);
  Update();
}

void TVaradIvVect::SetDpiY(int32_t Value) {
  TVaradIvView::SetDpiY(Value);
  recomputeUnitScale();
  UpdateMeasureHint(kUndefinedPoint, kUndefinedPoint);
  Update();
}

std::string TVaradIvVect::FormatMeasure(double Value, TIEUnits Unit, bool Area) {
  std::string s = IEFloatToStrF(Value, ie::ffFixed, floatPrecision_, floatDigits_) + " " + IEUnitText(Unit);
  // The sign joins the unit's text, so an area in centimetres ends in "cm²".
  if (Area) s += "²";
  return s;
}

// Adds up the sides of the selection's polygons in the current unit. The axes are scaled apart
// before the hypotenuse is taken, since their resolutions may differ.
double TVaradIvVect::MeasureSelectionLength() {
  const TPoint* p = GetSelectionPoints();
  const int n = GetSelectionPointCount();
  auto seg = [&](const TPoint& a, const TPoint& b) {
    return std::hypot(double(int64_t(b.X) - a.X) * scaleX_, double(int64_t(b.Y) - a.Y) * scaleY_);
  };
  double len = 0;
  int first = 0, last = -1;
  for (int i = 0; i < n; ++i) {
    if (p[i].X == kBreak) continue;
    last = i;
    if (i + 1 < n && p[i + 1].X == kBreak) {
      // A break closes the sub-polygon.
      len += seg(p[i], p[first]);
      // Steps over the break to the next sub-polygon's first point.
      first = i + 2;
    } else if (i + 1 < n) {
      len += seg(p[i], p[i + 1]);
    }
  }
  if (last < 0) return len;
  // The last polygon has no break after it and is closed here. Points (0,0), (3,0), (3,4) at scale
  // 1 give 3 + 4 + 5 = 12. Two points alone stay a single segment, and after a trailing break
  // first lies beyond last, so nothing is closed twice.
  if (!polygonInProgress_ && n > 2 && first <= last) len += seg(p[last], p[first]);
  // While the polygon is being drawn it stays open; the stretch to the mouse is added instead,
  // turned from window into bitmap coordinates.
  if (polygonInProgress_ && MeasureToMouse && hintMouse_.X != kUndefinedPoint)
    len += seg(p[last], TPoint{XScr2Bmp(hintMouse_.X), YScr2Bmp(hintMouse_.Y)});
  return len;
}

double TVaradIvVect::MeasureSelectionArea() {
  const TPoint* p = GetSelectionPoints();
  const int n = GetSelectionPointCount();
  // Three or more point entries take the polygon way, and the mask is left unread.
  if (n >= 3) {
    double sum = 0;
    int first = 0;
    for (int i = 0; i < n; ++i) {
      if (p[i].X == kBreak) continue;
      const bool closes = i + 1 >= n || p[i + 1].X == kBreak;
      const TPoint& q = closes ? p[first] : p[i + 1];
      // Each side adds a signed trapezoid, and the total is twice the area. For (0,0), (4,0),
      // (4,3) the terms are 0, 0 and 12, so the area is 6 square pixels before scaling.
      sum += double(int64_t(p[i].X) - q.X) * double(int64_t(q.Y) + p[i].Y);
      if (closes) first = i + 2;
    }
    return std::fabs(sum) / 2 * scaleX_ * scaleY_;
  }
  TIEMask* mask = SelectionMask();
  if (mask && mask->BitsPerPixel == 1 && !mask->IsEmpty()) {
    int64_t count = 0;
    // The mask's bounds include their end pixels and are clipped to the bitmap before counting.
    for (int y = std::max(mask->Y1, 0); y <= std::min(mask->Y2, mask->Height - 1); ++y)
      for (int x = std::max(mask->X1, 0); x <= std::min(mask->X2, mask->Width - 1); ++x)
        if (mask->GetPixel(x, y)) ++count;
    return double(count) * scaleX_ * scaleY_;
  }
  return 0;
}

double TVaradIvVect::MeasureDragLength(int X, int Y) {
  // The drag covers both end pixels: a click measures one pixel's diagonal.
  const double a = double(int64_t(X) - MouseDownPoint.X + 1) * scaleX_ * 100 / ZoomX();
  // Zoom is a percentage, so dividing by it brings window pixels back to image pixels. At zoom 200
  // and scale 1, a drag of 59 right and 79 down gives 60 / 2 = 30 and 80 / 2 = 40, a length of 50.
  const double b = double(int64_t(Y) - MouseDownPoint.Y + 1) * scaleY_ * 100 / ZoomY();
  return std::sqrt(a * a + b * b);
}

// A backdrop bitmap of 1 by 1 means that no hint is shown; the constructor starts with that size
// and RestoreMeasureHint returns to it.
bool TVaradIvVect::MeasureHintShown() const { return hintSave_ && hintSave_->Width() >= 2; }

void TVaradIvVect::RestoreMeasureHint() {
  if (!hintSave_ || hintSave_->Width() < 2) return;
  if (HasParentWindow() && HandleAllocated()) {
    if (HDC dc = GetDC(this)) {
      BitBlt(dc, hintPos_.X, hintPos_.Y, hintUnder_.Width(), hintUnder_.Height(), hintUnder_.Canvas(), 0, 0,
             SRCCOPY);
      ReleaseDC(this, dc);
    }
  }
  // Done even when the window is gone, so that the hint counts as hidden.
  hintSave_->SetSize(1, 1);
}

void TVaradIvVect::UpdateMeasureHint(int X, int Y) {
  if (X == kUndefinedPoint) {
    if (!MeasureHintShown()) return;
    X = hintMouse_.X;
    Y = hintMouse_.Y;
  }
  // The old box must go first: DrawMeasureHint copies the window beneath the new box and would
  // otherwise keep the old one as background.
  RestoreMeasureHint();
  DrawMeasureHint(X, Y);
}

void TVaradIvVect::DrawMeasureHint(int X, int Y) {
  const bool area = VectMouseInteract & ieVectMouseInteract(mivMeasureArea);
  const bool length = VectMouseInteract & ieVectMouseInteract(mivMeasureLength);
  if (!area && !length && !DragLenInProgress) return;
  X = std::max(X, 0);
  Y = std::max(Y, 0);
  // Stored before measuring, because MeasureSelectionLength reads it for the stretch to the mouse.
  hintMouse_ = TPoint{X, Y};
  double value = area ? MeasureSelectionArea() : length ? MeasureSelectionLength() : MeasureDragLength(DragPoint.X,
                                                                                                         DragPoint.Y);
  // A measure of exactly 0 (a polygon just started) keeps showing the last one.
  if (value == 0) value = lastMeasure_;
  lastMeasure_ = value;
  std::string text = FormatMeasure(value, mUnit_, area);
  // The event comes before the window test, so a view without a window reports its measure too.
  if (OnMeasureHint) OnMeasureHint(this, text, value);
  if (!HasParentWindow() || !HandleAllocated()) return;
  HDC dc = GetDC(this);
  if (!dc) return;
  // The box's frame reaches one pixel past the area the helper keeps: keep
  // that pixel too, so that restoring leaves the window as it was.
  dc->SetFont(hintFont_.get());
  const TSize extent = dc->TextExtent(text);
  const int w = extent.cx + 12, h = extent.cy + 12;
  int x = std::max(X, 0), y = std::max(Y, 0);
  // Keeps the box and its extra pixel inside the view: with a width of 800, a box 100 wide at 750
  // moves to 699, and the 101 copied columns end at 799.
  if (x + w >= GetDisplayWidth()) x = GetDisplayWidth() - w - 1;
  if (y + h >= GetDisplayHeight()) y = GetDisplayHeight() - h - 1;
  hintUnder_.SetPixelFormat(pf32bit);
  hintUnder_.SetSize(w + 1, h + 1);
  BitBlt(hintUnder_.Canvas(), 0, 0, w + 1, h + 1, dc, x, y, SRCCOPY);
  x = X, y = Y;
  IEDrawMeasureHint(dc, x, y, GetDisplayHeight(), GetDisplayWidth(), hintLight_, hintDark_, hintSave_,
                    hintBrush_.get(), hintFont_.get(), text);
  // RestoreMeasureHint puts hintUnder_ back at this position, so it has to be the corner from
  // which the pixels were copied above.
  hintPos_ = TPoint{x, y};
  ReleaseDC(this, dc);
}
