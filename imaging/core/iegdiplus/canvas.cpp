// The GDI+ stand-in: library state, pens, brushes and the canvas that sends
// each call to the antialiased painter or to the toolkit canvas.
//
// GDI+ puts pixel centres on integer coordinates (a one-pixel line from 0 to 9
// covers pixels 0 to 9); the painter does the same, so shapes keep GDI+'s
// sizes: a rectangle from (0, 0) to (10, 10) covers pixels 0..9.
#include "imaging/core/iegdiplus.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "imaging/core/ravovirov/helpers.h"
#include "imaging/core/ravovirov/vectgeometry.h"
#include "platform/gdi.h"

// Wraps a toolkit canvas, its pen and its brush so that the same calls can draw smooth or plain. A
// use count turns the shared library state on and off, and a TIECanvas reads that state once, in
// its constructor, to choose its painter; for smooth drawing IEGDIPlusAddRef therefore has to run
// before the canvas is made. The pen and brush wrappers keep their own copy of the attributes,
// pass changes on to the toolkit objects, and hold a smooth pen or brush that the drawing methods
// hand to the painter. Where that smooth object is null, its part of the shape is skipped.
bool IEGDIPlusEnabled = true;
uintptr_t IEGDIPlusLibrary = 0;
int32_t IEGDIPlusUseCount = 0;
uintptr_t IEGDIPlusToken = 0;

namespace {
constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr uintptr_t kLoaded = 1;

// A value other than bevel or round falls back to a mitred join, so an unknown number still gives
// a usable pen.
vep::gfx::LineJoin joinOf(uint8_t join) {
  switch (join) {
    case IELineJoinBevel: return vep::gfx::LineJoin::Bevel;
    case IELineJoinRound: return vep::gfx::LineJoin::Round;
    default: return vep::gfx::LineJoin::Miter;
  }
}
}  // namespace

void IEGDIPlusStaticInit() {
  IEGDIPlusEnabled = true;
  IEGDIPlusLibrary = 0;
  IEGDIPlusUseCount = 0;
}

void IEGDIPlusStaticFinal() {}

bool IEGDIPlusLoaded() { return IEGDIPlusLibrary != 0; }
// Clearing IEGDIPlusEnabled makes this false even while the library state stays loaded and
// counted.
bool IEGDIPlusAvailable() { return IEGDIPlusEnabled && IEGDIPlusLoaded(); }

void IEGDIPlusAddRef() {
  // The count rises even when the switch is off, so a Release has to follow in that case too.
  ++IEGDIPlusUseCount;
  if (IEGDIPlusEnabled && !IEGDIPlusLoaded()) {
    // The painter is part of the toolkit: "loading" it cannot fail.
    IEGDIPlusLibrary = kLoaded;
    IEGDIPlusToken = kLoaded;
  }
}

void IEGDIPlusRelease() {
  --IEGDIPlusUseCount;
  // Only the last user unloads: after two AddRef calls the first Release leaves the count at 1 and
  // the state stays loaded.
  if (IEGDIPlusLoaded() && IEGDIPlusUseCount == 0) {
    IEGDIPlusToken = 0;
    IEGDIPlusLibrary = 0;
  }
}

// ---------------------------------------------------------------------------
// Pen

TIEPen::TIEPen(TPen* Pen_) : Pen(Pen_) {
  // Without a toolkit pen the wrapper starts from its field defaults and works alone; the setters
  // test Pen again for that reason.
  if (Pen) {
    color_ = Pen->Color();
    width_ = float(Pen->Width());
    style_ = Pen->Style();
    mode_ = Pen->Mode();
  }
  if (IEGDIPlusAvailable()) CreateGdipPen();
}

TIEPen::~TIEPen() = default;

uint32_t TIEPen::GetARGB() const {
  // The clamp has to come before the cast: 300 becomes 255, while a bare uint8_t(300) would wrap
  // to 44. A clear pen gets alpha 0 whatever its transparency is.
  return IEColorToARGB(color_, style_ == psClear ? 0 : uint8_t(std::clamp(transparency_, 0, 255)));
}

void TIEPen::CreateGdipPen() {
  // The object must exist before SetStyle and SetLineJoin run, because both leave the smooth side
  // alone while GdipPen is null.
  GdipPen = std::make_unique<vep::gfx::SmoothPen>();
  GdipPen->Color = GetARGB();
  GdipPen->Width = width_;
  SetStyle(style_);
  SetLineJoin(lineJoin_);
}

void TIEPen::SetColor(TColor Value) {
  color_ = Value;
  if (IEGDIPlusAvailable() && GdipPen) GdipPen->Color = GetARGB();
  if (Pen) Pen->SetColor(Value);
}

void TIEPen::SetTransparency(int32_t Value) {
  transparency_ = Value;
  if (IEGDIPlusAvailable() && GdipPen) GdipPen->Color = GetARGB();
}

void TIEPen::SetWidth(float Value) {
  width_ = Value;
  if (IEGDIPlusAvailable() && GdipPen) GdipPen->Width = Value;
  // The toolkit pen takes whole widths only, so 2.7 becomes 2 there while the smooth pen keeps
  // 2.7.
  if (Pen) Pen->SetWidth(int(std::trunc(Value)));
}

void TIEPen::SetStyle(TPenStyle Value) {
  style_ = Value;
  if (IEGDIPlusAvailable() && GdipPen) {
    switch (Value) {
      case psClear:
        GdipPen->Color = GetARGB();
        GdipPen->Dash = vep::gfx::DashStyle::Solid;
        break;
      case psInsideFrame: GdipPen->Dash = vep::gfx::DashStyle::Solid; break;
      // The style's number is passed straight through, so TPenStyle and DashStyle must keep the
      // same order for the dashed styles.
      default: GdipPen->Dash = vep::gfx::DashStyle(int(Value)); break;
    }
  }
  if (Pen) Pen->SetStyle(Value);
}

void TIEPen::SetMode(TPenMode Value) {
  mode_ = Value;
  // The mode reaches the toolkit pen only; the smooth pen is given none, so it has no effect on
  // antialiased drawing.
  if (Pen) Pen->SetMode(Value);
}

void TIEPen::SetLineJoin(uint8_t Value) {
  lineJoin_ = Value;
  if (IEGDIPlusAvailable() && GdipPen) GdipPen->Join = joinOf(Value);
}

void TIEPen::SetHandle(HPEN Value) {
  if (Pen) Pen->SetHandle(Value);
}

// ---------------------------------------------------------------------------
// Brush

TIEBrush::TIEBrush(TBrush* Brush_) : Brush(Brush_) {
  if (Brush) {
    color_ = Brush->Color();
    style_ = Brush->Style();
  }
  if (IEGDIPlusAvailable()) CreateGdipBrush();
}

TIEBrush::~TIEBrush() = default;

uint32_t TIEBrush::GetARGB() const {
  return IEColorToARGB(color_, style_ == bsClear ? 0 : uint8_t(std::clamp(transparency_, 0, 255)));
}

void TIEBrush::CreateGdipBrush() {
  // Brushes are rebuilt whole rather than updated, since a new style may need a hatch or no brush
  // at all. A style that matches no case leaves the pointer null, and the canvas then skips the
  // fill.
  GdipBrush.reset();
  switch (style_) {
    case bsSolid:
    case bsClear:
      GdipBrush = std::make_unique<vep::gfx::SmoothBrush>();
      GdipBrush->Color = GetARGB();
      break;
    case bsHorizontal:
    case bsVertical:
    case bsFDiagonal:
    case bsBDiagonal:
    case bsCross:
    case bsDiagCross:
      GdipBrush = std::make_unique<vep::gfx::SmoothBrush>();
      GdipBrush->Color = GetARGB();
      GdipBrush->Hatched = true;
      // Hatch numbers count from bsHorizontal, which maps to 0; the six hatch styles must stay
      // consecutive and in the order of HatchStyle.
      GdipBrush->Hatch = vep::gfx::HatchStyle(int(style_) - int(bsHorizontal));
      // The background is copied at this moment, so the built brush keeps these values until it is
      // built again.
      GdipBrush->BackColor = IEColorToARGB(BackColor, uint8_t(std::clamp(BackTransparency, 0, 255)));
      break;
    default: break;
  }
}

void TIEBrush::SetColor(TColor Value) {
  color_ = Value;
  if (IEGDIPlusAvailable()) CreateGdipBrush();
  if (Brush) Brush->SetColor(Value);
}

void TIEBrush::SetTransparency(int32_t Value) {
  transparency_ = Value;
  if (IEGDIPlusAvailable()) CreateGdipBrush();
}

void TIEBrush::SetStyle(TBrushStyle Value) {
  style_ = Value;
  if (IEGDIPlusAvailable()) CreateGdipBrush();
  if (Brush) Brush->SetStyle(Value);
}

// ---------------------------------------------------------------------------
// Canvas

TIECanvas::TIECanvas(TCanvas* Canvas_, TIEHighQuality HighQuality, TIEAntialias Antialias) : Canvas(Canvas_) {
  // The check comes before the first use of Canvas, whose pen and brush are read just below.
  if (!Canvas) throw Exception("Cannot create TIECanvas. GdipCreateFromHDC failed.");
  Pen = std::make_unique<TIEPen>(Canvas->Pen());
  Brush = std::make_unique<TIEBrush>(Canvas->Brush());
  // Graphics exists exactly when this comes out true, which is why the drawing methods use it
  // without testing it.
  UseGDIPlus = Antialias.Value && IEGDIPlusAvailable();
  if (UseGDIPlus) Graphics = std::make_unique<vep::gfx::SmoothPainter>(Canvas);
  // 5 becomes GDI+ mode 4, antialiased; 2 becomes mode 1, which draws aliased through the same
  // painter.
  SetSmoothingMode(HighQuality.Value ? 5 : 2);
}

TIECanvas::~TIECanvas() = default;

void TIECanvas::SetSmoothingMode(int32_t Mode) {
  // GDI+ modes (Mode - 1): 2 high quality, 4 antialias, 5 and 6 finer
  // antialias; 0 default, 1 high speed and 3 none draw aliased.
  if (UseGDIPlus && Graphics) {
    int gdip = Mode - 1;
    Graphics->SetAntialias(gdip == 2 || gdip == 4 || gdip == 5 || gdip == 6);
  }
}

void TIECanvas::SetPenPos(TPoint P) { MoveTo(P.X, P.Y); }

void TIECanvas::MoveTo(int X, int Y) {
  PenPos = TPoint{X, Y};
  // In smooth mode the position lives in PenPos alone and the toolkit canvas is not moved; LineTo
  // starts from PenPos.
  if (!UseGDIPlus) Canvas->MoveTo(X, Y);
}

void TIECanvas::LineTo(int X, int Y) {
  if (UseGDIPlus) {
    if (Pen->GdipPen) Graphics->DrawLine(*Pen->GdipPen, PenPos.X, PenPos.Y, X, Y);
    PenPos = TPoint{X, Y};
  } else {
    Canvas->LineTo(X, Y);
    // The toolkit canvas has the last word on its own position, so it is read back instead of
    // assumed.
    PenPos = Canvas->PenPos();
  }
}

void TIECanvas::DrawLine(int X1, int Y1, int X2, int Y2) {
  if (UseGDIPlus) {
    if (Pen->GdipPen) Graphics->DrawLine(*Pen->GdipPen, X1, Y1, X2, Y2);
  } else {
    // A polygon of the two points draws both end points.
    Canvas->Polygon({TPoint{X1, Y1}, TPoint{X2, Y2}});
  }
}

void TIECanvas::FillRect(const TRect& R) {
  if (!UseGDIPlus) {
    Canvas->FillRect(R);
    return;
  }
  int x1 = R.Left, y1 = R.Top, x2 = R.Right, y2 = R.Bottom;
  IENormalizeRect(x1, y1, x2, y2);
  // The far edge is exclusive, hence the 1 taken off: a box from 10 to 15 is passed with width 4
  // and fills pixels 10 to 14.
  if (Brush->GdipBrush) Graphics->FillRectangle(*Brush->GdipBrush, x1, y1, x2 - x1 - 1, y2 - y1 - 1);
}

void TIECanvas::Rectangle(int X1, int Y1, int X2, int Y2) {
  if (!UseGDIPlus) {
    Canvas->Rectangle(X1, Y1, X2, Y2);
    return;
  }
  IENormalizeRect(X1, Y1, X2, Y2);
  double w = X2 - X1 - 1, h = Y2 - Y1 - 1;
  // The fill goes first so that the outline is painted over its edge.
  if (Brush->GdipBrush) Graphics->FillRectangle(*Brush->GdipBrush, X1, Y1, w, h);
  if (Pen->GdipPen) Graphics->DrawRectangle(*Pen->GdipPen, X1, Y1, w, h);
}

void TIECanvas::Ellipse(int X1, int Y1, int X2, int Y2) {
  if (!UseGDIPlus) {
    Canvas->Ellipse(X1, Y1, X2, Y2);
    return;
  }
  if (Pen->Width() != 1) {
    // Reversed and very small boxes for a wide pen, as GDI+ users have always
    // corrected them; ordinary boxes wider than the pen are left alone.
    int h = int(std::nearbyint(Pen->Width() / 2));
    // Works on one axis at a time. With h = 2, a box from 10 to 12 meets the second test (2 >= 1)
    // and its end is set to 12, while a box from 0 to 100 meets none and is unchanged.
    auto axis = [h](int& a, int& b) {
      if (a > b) a += h;
      if (a <= b && h >= b - a - 1) b = a + h;
      if (a > b && h >= a - b - 1) b = a - h;
    };
    axis(X1, X2);
    axis(Y1, Y2);
    // A box that was just stretched to h is widened on its near side as well: 10 to 12 with h = 2
    // becomes 8 to 12.
    if (X1 == X2 - h) X1 -= h;
    if (Y1 == Y2 - h) Y1 -= h;
    if (X1 == X2) {
      X1 -= h + 1;
      Y2 -= h + 1;
    }
    if (Y1 == Y2) {
      Y1 -= h + 1;
      Y2 -= h + 1;
    }
    if (X1 > X2) {
      X1 -= h;
      X2 -= h - 1;
    }
  }
  double w = X2 - X1 - 1, hgt = Y2 - Y1 - 1;
  if (Brush->GdipBrush) Graphics->FillEllipse(*Brush->GdipBrush, X1, Y1, w, hgt);
  if (Pen->GdipPen) Graphics->DrawEllipse(*Pen->GdipPen, X1, Y1, w, hgt);
}

void TIECanvas::Polygon(const std::vector<TPoint>& Points) {
  if (!UseGDIPlus) {
    Canvas->Polygon(Points);
    return;
  }
  if (Points.empty()) return;
  // Outline first, then the fill over the pen's inner half.
  if (Pen->GdipPen) Graphics->DrawPolygon(*Pen->GdipPen, Points);
  if (Brush->GdipBrush) Graphics->FillPolygon(*Brush->GdipBrush, Points, 1);
}

void TIECanvas::Polyline(const std::vector<TPoint>& Points) {
  if (!UseGDIPlus) {
    Canvas->Polyline(Points);
    return;
  }
  // A line needs two points; with fewer the smooth path draws nothing.
  if (Points.size() >= 2 && Pen->GdipPen) Graphics->DrawLines(*Pen->GdipPen, Points);
}

void TIECanvas::Arc(int X1, int Y1, int X2, int Y2, int X3, int Y3, int X4, int Y4) {
  // Whole-number division drops the half: a box from 0 to 9 has its centre at 4. The centre and
  // both angles serve the smooth path only; the plain path hands the original points to GDI.
  int cx = (X1 + X2) / 2, cy = (Y1 + Y2) / 2;
  double start = IELineAngle(cx, cy, X4, Y4) * kDegreesPerRadian;
  double sweep = IEThreePointAngle(X3, Y3, cx, cy, X4, Y4) * kDegreesPerRadian;
  if (UseGDIPlus) {
    if (Pen->GdipPen) Graphics->DrawArc(*Pen->GdipPen, X1, Y1, X2 - X1 + 1, Y2 - Y1 + 1, -start, sweep);
    return;
  }
  ::Arc(Canvas->Handle(), X1, Y1, X2, Y2, X3, Y3, X4, Y4);
}

void TIECanvas::RoundRect(int X1, int Y1, int X2, int Y2, int X3, int Y3) {
  if (!UseGDIPlus) {
    Canvas->RoundRect(X1, Y1, X2, Y2, X3, Y3);
    return;
  }
  IENormalizeRect(X1, Y1, X2, Y2);
  int w = X2 - X1, h = Y2 - Y1;
  // A corner cannot be larger than the box: with a width of 20, a corner width of 30 is cut to 20
  // and the two upper arcs meet in the middle.
  X3 = std::min(X3, w);
  Y3 = std::min(Y3, h);
  vep::gfx::SmoothPath path;
  // The arcs go round clockwise from the left end of the top-left corner, each covering a quarter
  // turn. Their order matters, because the path is filled and outlined as one figure.
  path.AddArc(X1, Y1, X3, Y3, 180, 90);
  path.AddArc(X1 + w - X3, Y1, X3, Y3, 270, 90);
  path.AddArc(X1 + w - X3, Y1 + h - Y3, X3, Y3, 0, 90);
  path.AddArc(X1, Y1 + h - Y3, X3, Y3, 90, 90);
  // Leads up the left side to the point where the first arc began: with Y1 = 0 and Y3 = 20 it ends
  // at y = 10.
  path.AddLine(X1, Y1 + h - Y3, X1, Y1 + Y3 / 2.0);
  if (Brush->GdipBrush) Graphics->FillPath(*Brush->GdipBrush, path);
  if (Pen->GdipPen) Graphics->DrawPath(*Pen->GdipPen, path);
}
