// The drawing of each kind of object: lines with their end shapes and label
// boxes, boxes and the highlighter, ellipses, arcs, bitmaps, straight and
// curved texts, memos, polylines, rulers, angles and extended objects; and the
// region each may touch, which bounds the work bitmap.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "imaging/view/ievect.h"
#include "imaging/view/ievect/internal.h"
#include "platform/gdi.h"

using namespace ie::vect;

namespace {
constexpr double kPi = std::numbers::pi;

// Height of the object's font in target pixels, ignoring its sign and rounded up by adding one:
// -12 at 1.5 gives 19. Objects without a font count as 12.
int64_t fontPixels(const TIEVectObjectRec& r, double zoomY) {
  const int32_t h = r.Font ? r.Font->Height : 12;
  return std::max<int64_t>(1, int64_t(std::fabs(double(h) * zoomY)) + 1);
}
}  // namespace

namespace ie::vect {

// Returns the corners of a line end of width W and length L at (EX, EY), turned by the direction
// to the other end (OX, OY). Shape 1 has its base on the end and its tip towards the line's
// middle; any other value has its tip on the end. For an end at (0, 0), the other at (100, 0), W =
// 10 and L = 20, shape 1 gives (0, 5), (0, -5), (20, 0) and the other (0, 0), (20, 5), (20, -5).
std::array<TPoint, 3> lineEndTriangle(TIEVLineEnd Shape, int EX, int EY, int OX, int OY, int W, int L) {
  double a;
  if (EX == OX)
    a = OY > EY ? kPi / 2 : -kPi / 2;  // exact directions for vertical lines
  else
    a = std::atan2(double(int64_t(OY) - EY), double(int64_t(OX) - EX));
  // Half the base, square to the line; lx and ly below run along it.
  const int64_t hx = truncInt64(W / 2.0 * std::sin(a)), hy = truncInt64(W / 2.0 * std::cos(a));
  const int64_t lx = truncInt64(L * std::cos(a)), ly = truncInt64(L * std::sin(a));
  auto pt = [](int64_t x, int64_t y) { return TPoint{toTarget(x), toTarget(y)}; };
  if (Shape == 1) return {pt(EX - hx, EY + hy), pt(EX + hx, EY - hy), pt(EX + lx, EY + ly)};
  return {pt(EX, EY), pt(EX + lx - hx, EY + ly + hy), pt(EX + lx + hx, EY + ly - hy)};
}

}  // namespace ie::vect

// Lends the work bitmap's canvas for measuring text before anything is drawn. The font set on it
// stays there, so each user sets its own first.
TCanvas* TVaradIvVect::measuringCanvas() {
  if (!work_) {
    work_ = std::make_unique<TIEBitmap>();
    work_->Location = ieTBitmap;
  }
  // Only a bitmap without a size is allocated; an existing one keeps its size and contents.
  if (work_->GetWidth() <= 0 || work_->GetHeight() <= 0) work_->Allocate(1, 1, ie24RGB);
  return work_->GetCanvas();
}

// Measured between the object's corners in bitmap pixels, so the reading is the same at every
// zoom. Each axis is scaled on its own before the two are combined: 300 by 400 pixels at 0.1 units
// per pixel give 50.
double TVaradIvVect::rulerLength(const TIEVectObjectRec& Rec) {
  double sx = 1, sy = 1;
  CalcUnitScale(sx, sy, Rec.RulerUnit);
  return std::hypot(double(int64_t(Rec.X2) - Rec.X1) * sx, double(int64_t(Rec.Y2) - Rec.Y1) * sy);
}

// An estimate made before drawing, which has to err on the large side, since whatever falls
// outside it has no room in the work bitmap. A change to how a kind is drawn, such as a longer
// tick or a larger label offset, must be matched here. It also sets zoomingTarget_, which stays
// set afterwards.
TRect TVaradIvVect::objectReach(const TIEVectObjectRec& Rec, int Factor, bool Zoomed) {
  zoomingTarget_ = Zoomed;
  const double zx = (Zoomed ? zoomFactorX_ : 1.0) * Factor, zy = (Zoomed ? zoomFactorY_ : 1.0) * Factor;
  int64_t l = std::min(xBmp2Target(Rec.X1, Zoomed, Factor), xBmp2Target(Rec.X2, Zoomed, Factor));
  // Adding one to the coordinate takes in the whole of the last bitmap pixel, which covers several
  // target pixels when zoomed in.
  int64_t r = std::max(xBmp2Target(int64_t(Rec.X1) + 1, Zoomed, Factor), xBmp2Target(int64_t(Rec.X2) + 1, Zoomed, Factor));
  int64_t t = std::min(yBmp2Target(Rec.Y1, Zoomed, Factor), yBmp2Target(Rec.Y2, Zoomed, Factor));
  int64_t b = std::max(yBmp2Target(int64_t(Rec.Y1) + 1, Zoomed, Factor), yBmp2Target(int64_t(Rec.Y2) + 1, Zoomed, Factor));
  // The margin added on all four sides at the end; each kind below adds what it draws beyond its
  // corners.
  int64_t grow = zoomedPenWidth(Rec, Factor) + 2;
  const int64_t text = fontPixels(Rec, zy);
  switch (Rec.Kind) {
    case okLine:
      // The line may run in any direction, so the larger of the end shape's two sizes is allowed
      // for on every side.
      grow += int64_t(std::max(std::fabs(Rec.ShapeWidth * zx), std::fabs(Rec.ShapeLength * zy))) + 2;
      break;
    case okLineLabel: {
      grow += int64_t(std::max(std::fabs(Rec.ShapeWidth * zx), std::fabs(Rec.ShapeLength * zy))) + 2;
      if (Rec.Text) {
        // The label box lies at an end; an elliptic one reaches its height further.
        const TIEVFontRec font = Rec.Font ? *Rec.Font : TIEVFontRec{};
        TCanvas* c = measuringCanvas();
        // The same font settings as in drawLineLabel, so that the measured size is the one drawn.
        c->Font()->SetLogFont(logFontOf(font, Rec.FontQuality, truncInt(font.Height * zy), font.Escapement));
        const TSize size = c->TextExtent(displayText(*Rec.Text));
        // One width for the box beside the end, and two heights because the elliptic label takes
        // one more height above and below its text.
        grow += int64_t(size.cx) + 2 * int64_t(size.cy) + 4;
      }
      break;
    }
    case okText:
      if (!Rec.CurvePoints.empty()) {
        for (const TIEVDoublePoint& p : Rec.CurvePoints) {
          // Path points are fractions of the object's box, and those outside 0 to 1 widen the
          // reach: 1.2 in a box from 0 to 100 lies at 120.
          const int64_t px = l + truncInt64(p.X * double(r - l)), py = t + truncInt64(p.Y * double(b - t));
          l = std::min(l, px), r = std::max(r, px), t = std::min(t, py), b = std::max(b, py);
        }
        grow += 2 * text;
      }
      break;
    case okRuler: {
      // The label, measured in its font: a number and its unit within twice
      // its width of the line (it may start beyond an end and run back), or
      // the tick numbers below their ticks; 15-pixel margins, and the ticks.
      TCanvas* c = measuringCanvas();
      labelFont(c, Rec.Font ? &*Rec.Font : nullptr, zy, 0, 0);
      const double value = rulerLength(Rec);
      // For a graduated ruler the highest tick number stands for the widest label; the cap keeps
      // the conversion to an integer in range. For the others a space on both sides covers the one
      // that DrawRuler adds at either end.
      const std::string label = Rec.RulerType == 0
                                    ? std::to_string(truncInt64(std::min(std::fabs(value), 1e15)) + 1)
                                    : " " + FormatMeasure(value, Rec.RulerUnit, false) + " ";
      const TSize size = c->TextExtent(label);
      const int64_t ticks = int64_t(std::ceil(12 * std::max(zx, zy)));
      // For tick labels, DrawRuler's offset of 2h + 1, the label's own height, its 20 pixels down
      // and its margin of 15 make 3h + 36, so 3h + 40 holds them.
      grow += (Rec.RulerType == 0 ? 3 * int64_t(size.cy) + 2 * int64_t(size.cx) + 40
                                  : int64_t(size.cy) + 2 * int64_t(size.cx) + 17) +
              ticks;
      break;
    }
    case okAngle: {
      // The three points count besides the corners, since they may lie outside them; undefined
      // ones are left out.
      for (const TPoint& p : Rec.AnglePoints) {
        if (p.X == kUndefinedPoint) continue;
        const int64_t px = xBmp2Target(p.X, Zoomed, Factor), py = yBmp2Target(p.Y, Zoomed, Factor);
        l = std::min(l, px), r = std::max(r, px), t = std::min(t, py), b = std::max(b, py);
      }
      // The widest reading, at the vertex.
      TCanvas* c = measuringCanvas();
      labelFont(c, Rec.Font ? &*Rec.Font : nullptr, zy, 0, 0);
      const TSize size = c->TextExtent(IEFloatToStrF(360, ie::ffFixed, floatPrecision_, floatDigits_) + "°");
      grow += int64_t(size.cx) + int64_t(size.cy) + 4;
      break;
    }
    case okExtended:
      // An extended object draws by its own code, so its record sets no bound and the whole
      // coordinate range is returned.
      return TRect(-int32_t(kTargetLimit), -int32_t(kTargetLimit), int32_t(kTargetLimit), int32_t(kTargetLimit));
    default:
      break;
  }
  // The sums are made in 64 bits and converted only here, so large zooms do not overflow on the
  // way.
  return TRect(toTarget(l - grow), toTarget(t - grow), toTarget(r + grow), toTarget(b + grow));
}

// Any shape other than 1 and 2 draws nothing. The triangle takes the pen and brush in force, so it
// must be drawn before a label changes them.
void TVaradIvVect::drawLineEnd(TIECanvas& C, TIEVLineEnd Shape, int EX, int EY, int OX, int OY, int W, int L,
                               TRect& Extent) {
  if (Shape != 1 && Shape != 2) return;
  const auto tri = lineEndTriangle(Shape, EX, EY, OX, OY, W, L);
  C.Polygon({tri[0], tri[1], tri[2]});
  for (const TPoint& p : tri) IEExtendRect(Extent, p.X, p.Y);
}

// Writes straight into the bitmap's rows instead of going through the canvas, so it must shift and
// clip by itself. R may have its corners in any order. Any format other than ie8g is handled as
// three bytes per pixel.
void TVaradIvVect::highlightRect(TIEBitmap* Target, const TRect& R, TColor Color, bool DrawingAlpha,
                                 int32_t Transparency) {
  // Target coordinates become bitmap ones by subtracting the origin; the right and bottom limits
  // are exclusive. With an origin of 100, a rectangle from 90 to 150 and a bitmap 40 wide, columns
  // 0 to 39 are painted.
  const int x1 = std::max<int64_t>(int64_t(std::min(R.Left, R.Right)) - targetOrigin_.X, 0);
  const int x2 = int(std::min<int64_t>(int64_t(std::max(R.Left, R.Right)) - targetOrigin_.X, Target->GetWidth()));
  const int y1 = std::max<int64_t>(int64_t(std::min(R.Top, R.Bottom)) - targetOrigin_.Y, 0);
  const int y2 = int(std::min<int64_t>(int64_t(std::max(R.Top, R.Bottom)) - targetOrigin_.Y, Target->GetHeight()));
  const TIERGB c = IEColorToIERGB(Color);
  const bool grey = Target->GetPixelFormat() == ie8g;
  // The alpha pass gives the highlighter its opacity: ANDing a cleared alpha would keep it invisible.
  const uint8_t level = uint8_t(std::clamp(Transparency, 0, 255));
  for (int y = y1; y < y2; ++y) {
    auto* row = static_cast<uint8_t*>(Target->GetScanline(y));
    for (int x = x1; x < x2; ++x) {
      if (grey) {
        // A grey bitmap has one byte per pixel, and only the red part of the colour is used for
        // it.
        row[x] = DrawingAlpha ? level : uint8_t(row[x] & c.r);
        continue;
      }
      uint8_t* p = row + 3 * size_t(x);
      if (DrawingAlpha) {
        p[0] = p[1] = p[2] = level;
      } else {
        // ANDing tints light pixels and leaves dark ones: under yellow, white turns yellow while
        // black text stays black. The bytes are stored blue first.
        p[0] &= c.b, p[1] &= c.g, p[2] &= c.r;
      }
    }
  }
}

// T holds the converted corners (X1, Y1) and (X2, Y2) in target coordinates. The same object is
// drawn in a colour pass and, with DrawingAlpha set, in an alpha pass. Each case also records what
// it touched in Rec.DrawnRect through ext.
void TVaradIvVect::drawKind(TIEVectObjectRec& Rec, TIECanvas& C, bool DrawingAlpha, int Factor, bool Zoomed,
                            const TRect& T, int PenWidth, TIEBitmap* Target) {
  TRect& ext = Rec.DrawnRect;
  const double zx = (Zoomed ? zoomFactorX_ : 1.0) * Factor, zy = (Zoomed ? zoomFactorY_ : 1.0) * Factor;
  // The far edge of the last pixel, not its near one as in T: at a zoom of 4 a box reaches four
  // pixels beyond T.Right. Lines and rulers use T itself, as they run from point to point.
  const int right = int(xBmp2Target(int64_t(Rec.X2) + 1, Zoomed, Factor));
  const int bottom = int(yBmp2Target(int64_t(Rec.Y2) + 1, Zoomed, Factor));
  // Saturating, so an object near the limits of the range cannot wrap round to the other side.
  auto grow = [&](int by) {
    ext.Left = saturate(int64_t(ext.Left) - by), ext.Top = saturate(int64_t(ext.Top) - by);
    ext.Right = saturate(int64_t(ext.Right) + by), ext.Bottom = saturate(int64_t(ext.Bottom) + by);
  };
  switch (Rec.Kind) {
    case okLine:
    case okLineLabel: {
      // Without GDI+ a wide line gets a geometric pen, which states its round caps and joins
      // explicitly.
      if (PenWidth > 1 && !C.UseGDIPlus) {
        LOGBRUSH lb;
        lb.lbColor = ColorToRGB(Rec.PenColor);
        HPEN pen = ExtCreatePen(PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_ROUND | PS_JOIN_ROUND, DWORD(PenWidth), &lb, 0,
                                nullptr);
        C.Pen->SetHandle(pen);
        DeleteObject(pen);
      }
      C.MoveTo(T.Left, T.Top);
      C.LineTo(T.Right, T.Bottom);
      // Half the pen, rounded up, lies outside the line, plus one pixel for smoothing: a pen of 5
      // gives 4.
      grow((PenWidth + 1) / 2 + 1);
      const int w = truncInt(Rec.ShapeWidth * zx), l = truncInt(Rec.ShapeLength * zy);
      drawLineEnd(C, Rec.BeginShape, T.Left, T.Top, T.Right, T.Bottom, w, l, ext);
      // The two points are swapped, so that this shape is turned from its own end towards the
      // beginning.
      drawLineEnd(C, Rec.EndShape, T.Right, T.Bottom, T.Left, T.Top, w, l, ext);
      // Comes last because it changes the pen and the brush that the line and its ends need.
      if (Rec.Kind == okLineLabel) drawLineLabel(Rec, C, T, zx, zy, Factor, Zoomed, ext);
      break;
    }
    case okBox:
      C.Pen->SetLineJoin(IELineJoinMiter);
      if (Rec.Highlight) {
        // A highlighter has to combine with the pixels below it, which the canvas's rectangle does
        // not do.
        highlightRect(Target, TRect(T.Left, T.Top, right, bottom), Rec.BrushColor, DrawingAlpha, Rec.Transparency);
      } else {
        C.Rectangle(T.Left, T.Top, right, bottom);
      }
      IEExtendRect(ext, right, bottom);
      grow((PenWidth + 1) / 2);
      break;
    case okEllipse:
      C.Ellipse(T.Left, T.Top, right, bottom);
      IEExtendRect(ext, right, bottom);
      grow((PenWidth + 1) / 2 + 1);
      break;
    case okArc: {
      const double rx = (double(T.Right) - T.Left) / 2, ry = (double(T.Bottom) - T.Top) / 2;
      auto radial = [&](double a) {
        // The point of the ellipse at angle a in radians. As y grows downwards, 0 is the rightmost
        // point and pi/2 the lowest.
        return TPoint{truncInt(T.Left + rx + rx * std::cos(a)), truncInt(T.Top + ry + ry * std::sin(a))};
      };
      const TPoint s = radial(Rec.ArcStart), e = radial(Rec.ArcEnd);
      C.Arc(T.Left, T.Top, right, bottom, s.X, s.Y, e.X, e.Y);
      IEExtendRect(ext, right, bottom);
      grow((PenWidth + 1) / 2 + 1);
      break;
    }
    case okBitmap:
      drawBitmapObject(Rec, C, TRect(T.Left, T.Top, right, bottom), PenWidth, Target, DrawingAlpha, ext);
      break;
    case okText:
    case okMemo:
      C.Pen->SetLineJoin(IELineJoinMiter);
      // The memo's picture goes first so that the text lies over it; a pen width of 0 keeps its
      // border from being drawn.
      if (Rec.Kind == okMemo && Rec.MemoHasBitmap && !DrawingAlpha)
        drawBitmapObject(Rec, C, TRect(T.Left, T.Top, right, bottom), 0, Target, false, ext);
      if (Rec.Kind == okText)
        drawTextObject(Rec, C, TRect(T.Left, T.Top, right, bottom), PenWidth, zx, zy, DrawingAlpha, ext);
      else
        drawMemo(Rec, C, T, std::min(zx, zy), DrawingAlpha, ext);
      grow((PenWidth + 1) / 2);
      break;
    case okRuler: {
      const double length = rulerLength(Rec);
      // DrawRuler takes inverse zooms, hence 1 / zy and 1 / zx. The length comes from the bitmap
      // coordinates, so rounding to target pixels does not change the reading.
      DrawRuler(C, T.Left, T.Top, T.Right, T.Bottom, Rec.Font ? &*Rec.Font : nullptr, ext, 1 / zy, 1 / zx,
                Rec.RulerType, PenWidth, Rec.PenColor, Rec.RulerUnit, length);
      break;
    }
    case okPolyline: {
      C.Pen->SetLineJoin(IELineJoinRound);
      // A base shrunk to a point gives no scale, so nothing is drawn; if only one side is zero,
      // that axis keeps a scale of 1.
      if (Rec.PolyBase.Left == Rec.PolyBase.Right && Rec.PolyBase.Top == Rec.PolyBase.Bottom) break;
      const double bw = double(int64_t(Rec.PolyBase.Right) - Rec.PolyBase.Left);
      const double bh = double(int64_t(Rec.PolyBase.Bottom) - Rec.PolyBase.Top);
      const double sx = bw != 0 ? double(int64_t(Rec.X2) - Rec.X1) / bw : 1;
      const double sy = bh != 0 ? double(int64_t(Rec.Y2) - Rec.Y1) / bh : 1;
      std::vector<TPoint> pts;
      pts.reserve(Rec.PolyPoints.size());
      for (const TPoint& p : Rec.PolyPoints) {
        // The points are kept relative to PolyBase and stretched onto the object's present
        // corners, so moving or resizing needs no change to them. With a base from 0 to 100 and an
        // object from 50 to 250, the point 30 goes to 50 + 60 = 110.
        const int64_t bx = int64_t(Rec.X1) + roundInt64((int64_t(p.X) - Rec.PolyBase.Left) * sx);
        const int64_t by = int64_t(Rec.Y1) + roundInt64((int64_t(p.Y) - Rec.PolyBase.Top) * sy);
        pts.push_back(TPoint{int(xBmp2Target(bx, Zoomed, Factor)), int(yBmp2Target(by, Zoomed, Factor))});
        IEExtendRect(ext, pts.back().X, pts.back().Y);
      }
      if (Rec.PolyClosed)
        C.Polygon(pts);
      else
        C.Polyline(pts);
      // Keeps the drawn points divided by Factor, so they do not depend on how finely the target
      // was drawn. They are renewed at each drawing.
      Rec.PolyScreenPoints.resize(pts.size());
      for (size_t i = 0; i < pts.size(); ++i) Rec.PolyScreenPoints[i] = TPoint{pts[i].X / Factor, pts[i].Y / Factor};
      grow((PenWidth + 1) / 2 + 1);
      break;
    }
    case okAngle:
      // DrawAngle multiplies the font's zoom by Factor itself, so Factor is taken out first.
      DrawAngle(C, Rec.AnglePoints, Rec.Font ? &*Rec.Font : nullptr, zx / Factor, zy / Factor, Factor, Zoomed, ext,
                PenWidth, Rec.PenColor);
      break;
    case okExtended:
      // The bitmap is handed over directly, so the position is given relative to its origin, while
      // the last rectangle stays in target coordinates.
      if (Rec.Extended)
        Rec.Extended->Draw(Target->GetTBitmap(), TPoint{T.Left - targetOrigin_.X, T.Top - targetOrigin_.Y}, zx, zy,
                           DrawingAlpha, TRect(T.Left, T.Top, right, bottom));
      IEExtendRect(ext, right, bottom);
      break;
    default:
      break;
  }
}

// Draws the label at one end of the line and notes its box in Rec.LabelRect. It leaves its own
// font, pen and brush settings on the canvas.
void TVaradIvVect::drawLineLabel(TIEVectObjectRec& Rec, TIECanvas& C, const TRect& T, double ZoomX, double ZoomY,
                                 int Factor, bool Zoomed, TRect& Extent) {
  if (!Rec.Text) return;
  const bool atEnd = Rec.LabelPosition == 1;
  const int ax = atEnd ? T.Right : T.Left, ay = atEnd ? T.Bottom : T.Top;
  const int rx = atEnd ? T.Left : T.Right, ry = atEnd ? T.Top : T.Bottom;
  const TIEVFontRec font = Rec.Font ? *Rec.Font : TIEVFontRec{};
  TCanvas* cv = C.Canvas;
  cv->Font()->SetLogFont(logFontOf(font, Rec.FontQuality, truncInt(font.Height * ZoomY), font.Escapement));
  cv->Font()->SetColor(Rec.PenColor);
  const std::string text = displayText(*Rec.Text);
  const TSize size = cv->TextExtent(text);
  const int w = size.cx, h = size.cy;
  TRect box;
  // The box lies on the side away from the line. For an end at (100, 100), the other at (300, 200)
  // and a text of 40 by 12, it spans 60 to 100 across and 88 to 100 down.
  box.Left = ax < rx ? ax - w : ax;
  box.Top = ay < ry ? ay - h : ay;
  box.Right = box.Left + w;
  box.Bottom = box.Top + h;
  C.Brush->SetColor(Rec.LabelBrushColor);
  C.Brush->SetStyle(Rec.LabelBrushStyle);
  // Shape 0 is still filled as a rectangle by the default case below, but without a frame.
  C.Pen->SetStyle(Rec.LabelShape == 0 ? psClear : psSolid);
  C.Pen->SetWidth(1);
  TRect drawnBox = box;
  switch (Rec.LabelShape) {
    case 2: C.RoundRect(box.Left, box.Top, box.Right, box.Bottom, 10, 10); break;
    case 3:
      // The ellipse is three text heights tall, so that its narrowing sides leave room for the
      // text. LabelRect below keeps the plain box.
      drawnBox = TRect(box.Left, box.Top - h, box.Right, box.Bottom + h);
      C.Ellipse(drawnBox.Left, drawnBox.Top, drawnBox.Right, drawnBox.Bottom);
      break;
    default: C.Rectangle(box.Left, box.Top, box.Right, box.Bottom); break;
  }
  const double a = font.Escapement / 10.0 * kPi / 180;
  const double bw = w, bh = h;
  double ox;
  // Finds where turned text must start for its alignment. Unturned, all three give 0, as the box
  // is as wide as the text. At 90 degrees, with a text of 40 by 12, oy is (12 + 40) / 2 = 26, so
  // the text runs up from there and is centred on the box.
  switch (Rec.TextAlign) {
    case 0: ox = std::fabs(std::sin(a) * h); break;
    case 1: ox = bw - std::cos(a) * w; break;
    default: ox = (bw - std::cos(a) * w - std::sin(a) * h) / 2; break;
  }
  const double oy = (bh - std::cos(a) * h + std::sin(a) * w) / 2;
  // The shape is already filled; a solid brush would paint a background behind the characters.
  cv->Brush()->SetStyle(bsClear);
  textOut(cv, truncInt(box.Left + ox), truncInt(box.Top + oy), text);
  IEExtendRect(Extent, drawnBox.Left, drawnBox.Top);
  IEExtendRect(Extent, drawnBox.Right, drawnBox.Bottom);
  // Back to bitmap coordinates.
  auto back = [&](int v, bool x) {
    const int u = v / Factor;
    return Zoomed ? (x ? XScr2Bmp(u) : YScr2Bmp(u)) : u;
  };
  Rec.LabelRect = TRect(back(box.Left, true), back(box.Top, false), back(box.Right, true), back(box.Bottom, false));
  (void)ZoomX;
}

void TVaradIvVect::drawTextObject(TIEVectObjectRec& Rec, TIECanvas& C, const TRect& T, int PenWidth, double ZoomX,
                                  double ZoomY, bool DrawingAlpha, TRect& Extent) {
  (void)DrawingAlpha;
  // While the object is being edited only its frame is drawn, one pixel outside the box, and its
  // text is left out.
  if (EditingObject >= 0 && GetObject(EditingObject) == &Rec) {
    C.Brush->SetStyle(bsClear);
    C.Rectangle(T.Left - 1, T.Top - 1, T.Right + 1, T.Bottom + 1);
    return;
  }
  const TIEVFontRec font = Rec.Font ? *Rec.Font : TIEVFontRec{};
  TCanvas* cv = C.Canvas;
  if (!Rec.CurvePoints.empty()) {
    // Besides having nothing to draw, an empty text would make the spacing below a division by
    // zero.
    if (!Rec.Text || Rec.Text->empty()) return;
    // Characters spaced evenly along the path, each centred on its baseline point.
    const std::string& chars = *Rec.Text;
    const double w = double(T.Right) - T.Left, h = double(T.Bottom) - T.Top;
    std::vector<std::pair<double, double>> path;
    for (const TIEVDoublePoint& p : Rec.CurvePoints) path.emplace_back(T.Left + p.X * w, T.Top + p.Y * h);
    double total = 0;
    for (size_t i = 1; i < path.size(); ++i)
      total += std::hypot(path[i].first - path[i - 1].first, path[i].second - path[i - 1].second);
    // Cut to whole pixels, which can only shorten it, so no character runs past the path. The last
    // one stands a spacing before the end: a path of 100 with four characters puts them at 0, 25,
    // 50 and 75.
    const double spacing = std::trunc(total / double(chars.size()));
    // Makes each text position the centre of the character's baseline; the former setting is put
    // back after the loop, as later drawing on this canvas relies on it.
    const UINT oldAlign = SetTextAlign(cv, TA_BASELINE | TA_CENTER);
    cv->Brush()->SetStyle(bsClear);
    // A value that no character's angle takes, so the first one always sets the font.
    int lastAngle = std::numeric_limits<int>::min();
    size_t segment = 1;
    double along = 0, segStart = 0;
    for (size_t k = 0; k < chars.size(); ++k) {
      const double target = spacing * double(k);
      // Targets only increase, so the walk goes on from the segment reached for the character
      // before instead of starting over. It stops at the last segment even if the target lies
      // beyond it.
      while (segment + 1 < path.size()) {
        const double len = std::hypot(path[segment].first - path[segment - 1].first,
                                      path[segment].second - path[segment - 1].second);
        if (segStart + len >= target) break;
        segStart += len;
        ++segment;
      }
      along = target;
      double px = path.empty() ? T.Left : path[0].first, py = path.empty() ? T.Top : path[0].second;
      double dx = 1, dy = 0;
      if (path.size() >= 2) {
        const auto& a = path[segment - 1];
        const auto& b = path[segment];
        dx = b.first - a.first, dy = b.second - a.second;
        const double len = std::hypot(dx, dy);
        // Repeated points make a segment of no length; its start is used then.
        const double f = len > 0 ? std::min(1.0, (along - segStart) / len) : 0;
        px = a.first + dx * f, py = a.second + dy * f;
      }
      int angle = Rec.CurveCharAngle;
      // -10 means that each character follows its segment; any other value is one fixed angle in
      // tenths of a degree.
      if (angle == -10) {
        // Steep segments get exact angles: 2700 going down and 900 going up. Otherwise the sign is
        // turned because y grows downwards, so a segment rising by 45 degrees gives 450.
        if (std::fabs(dx) < 0.01)
          angle = dy > 0 ? 2700 : 900;
        else
          angle = truncInt(-std::atan2(dy, dx) * 1800 / kPi + 0.5);
      }
      // The font is rebuilt only when the angle changes, which saves work along straight parts.
      if (angle != lastAngle) {
        cv->Font()->SetLogFont(logFontOf(font, Rec.FontQuality, truncInt(font.Height * ZoomY), angle));
        cv->Font()->SetColor(Rec.PenColor);
        lastAngle = angle;
      }
      const std::string ch = displayText(std::string(1, chars[k]));
      textOut(cv, truncInt(px), truncInt(py), ch);
      // The glyph's black box is the font's box around the point.
      const TSize s = cv->TextExtent(ch);
      const int r = std::max(s.cx, s.cy);
      IEExtendRect(Extent, truncInt(px) - r, truncInt(py) - r);
      IEExtendRect(Extent, truncInt(px) + r, truncInt(py) + r);
    }
    SetTextAlign(cv, oldAlign);
    return;
  }
  if (!Rec.Text) return;
  // A font height of 0 makes the text as tall as the object's box.
  const int height = font.Height != 0 ? truncInt(font.Height * ZoomY) : T.Bottom - T.Top;
  cv->Font()->SetLogFont(logFontOf(font, Rec.FontQuality, height, font.Escapement));
  cv->Font()->SetColor(Rec.PenColor);
  C.Rectangle(T.Left, T.Top, T.Right, T.Bottom);
  const std::string text = displayText(*Rec.Text);
  const TSize size = cv->TextExtent(text);
  const double a = font.Escapement / 10.0 * kPi / 180;
  const double bw = double(T.Right) - T.Left, bh = double(T.Bottom) - T.Top;
  // Keeps aligned text off a visible frame: a pen of 1 at a zoom of 2 gives 4 pixels. Centred text
  // does not use it.
  const double margin = Rec.PenStyle != psClear ? (Rec.PenWidth + 1) * ZoomX : 0;
  // The same placement as in drawLineLabel, but in the object's own box. Aligned right in a box of
  // 200, a text of 60 with a margin of 4 starts at 136; in height it is centred whatever the
  // alignment.
  double ox;
  switch (Rec.TextAlign) {
    case 0: ox = std::fabs(std::sin(a) * size.cy) + margin; break;
    case 1: ox = bw - std::cos(a) * size.cx - margin; break;
    default: ox = (bw - std::cos(a) * size.cx - std::sin(a) * size.cy) / 2; break;
  }
  const double oy = (bh - std::cos(a) * size.cy + std::sin(a) * size.cx) / 2;
  cv->Brush()->SetStyle(bsClear);
  textRect(cv, T, truncInt(T.Left + ox), truncInt(T.Top + oy), text);
  (void)PenWidth;
  IEExtendRect(Extent, T.Right, T.Bottom);
}

// Draws through a hidden text control that all memos share, so every setting the drawing depends
// on must be set again for each object; one left out would carry over from the memo drawn before.
void TVaradIvVect::drawMemo(TIEVectObjectRec& Rec, TIECanvas& C, const TRect& T, double Zoom, bool DrawingAlpha,
                            TRect& Extent) {
  // T holds the converted corners: the memo's box is one pixel wider and
  // taller than the distance between them, so that it ends on X2 and Y2 as the
  // editor over it does.
  const int x = std::min(T.Left, T.Right), y = std::min(T.Top, T.Bottom);
  const int64_t boxW = std::abs(int64_t(T.Right) - T.Left) + 1, boxH = std::abs(int64_t(T.Bottom) - T.Top) + 1;
  IEExtendRect(Extent, saturate(x + boxW), saturate(y + boxH));
  // The extent is grown before this exit, so the memo's area counts as drawn even while its editor
  // shows the text.
  if (EditingObject >= 0 && GetObject(EditingObject) == &Rec) return;
  // Created at the first memo and kept, with this view as its owner.
  if (!memoDrawer_) {
    memoDrawer_ = new TIETextControl(this);
    memoDrawer_->SetVisible(false);
  }
  TIETextControl& m = *memoDrawer_;
  // The object's buffers are lent to the control for the drawing.
  m.Chars = Rec.Text ? std::move(*Rec.Text) : std::string();
  m.CharFormats = Rec.MemoCharFormats ? std::move(*Rec.MemoCharFormats) : std::vector<int32_t>();
  m.Formats = std::move(Rec.MemoFormats);
  const TIEVFontRec font = Rec.Font ? *Rec.Font : TIEVFontRec{};
  m.Font()->SetName(font.GetFaceName());
  m.Font()->SetStyle(IEFontRecStyle(&font));
  m.Font()->SetColor(Rec.PenColor);
  m.Font()->SetHeight(font.Height);
  m.TextBrush()->SetColor(Rec.BrushColor);
  m.TextBrush()->SetStyle(Rec.MemoBackStyle);
  m.BackBrush()->SetColor(Rec.BrushColor);
  m.BackBrush()->SetStyle(Rec.BrushStyle);
  m.Alignment = Rec.TextAlign;
  m.SetFixedFont(Rec.MemoFixedFont);
  m.AutoHeight = Rec.TextAutoSize;
  m.LineSpacing = Rec.MemoLineSpacing;
  m.BorderPen()->SetColor(Rec.MemoBorderColor);
  m.BorderPen()->SetStyle(Rec.MemoBorderStyle);
  m.LineHeight = Rec.MemoLineHeight;
  // The sizes below are divided by this zoom, so zero or less is replaced by 1.
  m.Zoom = Zoom > 0 ? Zoom : 1;
  m.DrawingAlpha = DrawingAlpha;
  m.Margins = TIETextMargins{Rec.MemoMargins[0], Rec.MemoMargins[1], Rec.MemoMargins[2], Rec.MemoMargins[3]};
  // Called once the text, the formats and the font are in place.
  m.InitFormats();
  // The control lays out in unzoomed pixels: a box of 400 at a zoom of 2 is laid out 200 wide.
  const int w = truncInt(double(boxW) / m.Zoom);
  const int h = truncInt(double(boxH) / m.Zoom);
  m.DrawText(C, x, y, w, h);
  // Hands the buffers back; leaving the method between the lending and this point would lose the
  // object's text. An optional that was moved from still holds a value, so has_value tells whether
  // there was a text before, and an object without one stays so unless the control made some.
  const bool hadChars = Rec.Text.has_value() || !m.Chars.empty();
  if (hadChars) Rec.Text = std::move(m.Chars);
  if (Rec.MemoCharFormats || !m.CharFormats.empty()) Rec.MemoCharFormats = std::move(m.CharFormats);
  Rec.MemoFormats = std::move(m.Formats);
  // Moved-from containers have unspecified contents, so they are emptied for the next memo.
  m.Chars.clear();
  m.CharFormats.clear();
  m.Formats.clear();
}

// T may have its corners in either order. The border and the placeholder go through the canvas in
// target coordinates, while the picture is written into Target itself and needs its origin
// subtracted.
void TVaradIvVect::drawBitmapObject(TIEVectObjectRec& Rec, TIECanvas& C, const TRect& T, int PenWidth,
                                    TIEBitmap* Target, bool DrawingAlpha, TRect& Extent) {
  IEExtendRect(Extent, T.Right, T.Bottom);
  TIEVSharedBitmap* e = GetSharedBitmap(Rec.BitmapIndex);
  TIEBitmap* bmp = e ? e->Bitmap.get() : nullptr;
  // Without a picture, a crossed box marks the object's place.
  if (!bmp || bmp->IsEmpty()) {
    C.MoveTo(T.Left, T.Top);
    C.LineTo(T.Right, T.Bottom);
    C.MoveTo(T.Right, T.Top);
    C.LineTo(T.Left, T.Bottom);
    C.Rectangle(T.Left, T.Top, T.Right, T.Bottom);
    return;
  }
  int l = std::min(T.Left, T.Right), t = std::min(T.Top, T.Bottom);
  int r = std::max(T.Left, T.Right), b = std::max(T.Top, T.Bottom);
  if (Rec.BitmapBorder && PenWidth > 0) {
    C.Brush->SetStyle(bsSolid);
    C.Brush->SetColor(Rec.PenColor);
    // Four strips outside the picture, so that the border hides none of it. The upper and lower
    // ones include the corners, and the side ones fit between them.
    C.FillRect(TRect(l - PenWidth, t - PenWidth, r + PenWidth, t));
    C.FillRect(TRect(l - PenWidth, b, r + PenWidth, b + PenWidth));
    C.FillRect(TRect(l - PenWidth, t, l, b));
    C.FillRect(TRect(r, t, r + PenWidth, b));
    IEExtendRect(Extent, l - PenWidth, t - PenWidth);
    IEExtendRect(Extent, r + PenWidth, b + PenWidth);
  }
  const int dx = l - targetOrigin_.X, dy = t - targetOrigin_.Y;
  // The rendering below needs a positive size.
  if (r <= l || b <= t) return;
  // The last column and row are inclusive here, hence the minus one.
  const TRect clip(0, 0, Target->GetWidth() - 1, Target->GetHeight() - 1);
  // While objects are dragged (a grip held, or fast drawing during a drag)
  // pictures are stretched without filtering; the redraw after the release
  // filters them again.
  const bool dragging = (pressed_ && grip_ != 0) || (fastDrawing_ && FastDrawingAllowed);
  const TResampleFilter filter = dragging ? rfNone : bitmapResampleFilter_;
  if (DrawingAlpha) {
    // The alpha pass: the picture's own alpha (or full) at the object's opacity.
    if (bmp->HasAlphaChannel()) {
      TIEBitmap* a = bmp->GetAlphaChannel();
      TIEBitmap grey;
      grey.Location = ieMemory;
      // The one-byte alpha values are spread over three equal channels, so that they can be scaled
      // by the same rendering, and with the same filter, as the colours.
      grey.Allocate(a->GetWidth(), a->GetHeight(), ie24RGB);
      for (int y = 0; y < a->GetHeight(); ++y) {
        const auto* s = static_cast<const uint8_t*>(a->GetScanline(y));
        auto* d = static_cast<uint8_t*>(grey.GetScanline(y));
        for (int x = 0; x < a->GetWidth(); ++x)
          d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = uint8_t(s[x] * std::clamp(Rec.Transparency, 0, 255) / 255);
      }
      std::vector<uint8_t*> rows;
      std::vector<int32_t> xm, ym;
      // Rendered at the full 255, because the object's opacity is already multiplied into the
      // values: an alpha of 128 at an opacity of 128 became 64.
      grey.RenderToTIEBitmapEx(Target, rows, xm, ym, &clip, dx, dy, r - l, b - t, 0, 0, grey.GetWidth(),
                               grey.GetHeight(), false, false, 255, filter, true, 0);
    } else {
      // A picture without alpha is solid, so its whole rectangle gets the object's opacity; the
      // colour argument is not used in this pass.
      highlightRect(Target, TRect(l, t, r, b), 0, true, Rec.Transparency);
    }
    return;
  }
  std::vector<uint8_t*> rows;
  std::vector<int32_t> xm, ym;
  // In the colour pass the object's opacity, limited to 0 to 255, is applied by the rendering
  // itself.
  bmp->RenderToTIEBitmapEx(Target, rows, xm, ym, &clip, dx, dy, r - l, b - t, 0, 0, bmp->GetWidth(), bmp->GetHeight(),
                           true, false, uint8_t(std::clamp(Rec.Transparency, 0, 255)), filter, true, 0);
}
