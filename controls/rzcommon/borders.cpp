// Side lines, two-ring borders, the named frame styles and the composite control border.
#include "controls/RzCommon.h"
#include "platform/gdi.h"
#include "platform/regions.h"

namespace {

// LineTo stops one pixel before its end point, so callers pass the exclusive Right or Bottom as
// the end and the last painted pixel is still inside the rectangle.
void line(TCanvas* c, int x1, int y1, int x2, int y2) {
  c->MoveTo(x1, y1);
  c->LineTo(x2, y2);
}

// Moves in only the edges named in sides: (0, 0, 10, 10) with left and top and by = 2 becomes (2,
// 2, 10, 10). The painters return this as the room left for whatever is drawn next.
TRect shrink(TRect r, TSides sides, int by) {
  if (HasSide(sides, sdLeft)) r.Left += by;
  if (HasSide(sides, sdTop)) r.Top += by;
  if (HasSide(sides, sdRight)) r.Right -= by;
  if (HasSide(sides, sdBottom)) r.Bottom -= by;
  return r;
}

// upperLeft colours the left and top lines of a one-pixel ring, lowerRight the right and bottom
// ones.
struct RingColors {
  TColor upperLeft, lowerRight;
};
struct TwoRingColors {
  RingColors outer, inner;
};

// Ctl3D raised / lowered and button up / down.
constexpr TwoRingColors kCtl3DRaised{{cl3DLight, cl3DDkShadow}, {clBtnHighlight, clBtnShadow}};
// This is the raised table with its two rings exchanged and the two tones of each ring swapped, so
// a change to one table usually needs its mirror in the other.
constexpr TwoRingColors kCtl3DLowered{{clBtnShadow, clBtnHighlight}, {cl3DDkShadow, cl3DLight}};
constexpr TwoRingColors kButtonUp{{clBtnHighlight, cl3DDkShadow}, {cl3DLight, clBtnShadow}};
// Both halves of a ring share one colour, so a pressed button shows two plain outlines and no
// bevel.
constexpr TwoRingColors kButtonDown{{clBtnText, clBtnText}, {clBtnShadow, clBtnShadow}};

// Selects the painter for a style in PaintFrameSides. The ctl3D and button kinds take their
// colours from the two-ring tables above, which is why their rows hold clNone.
enum class Drawn { nothing, oneRing, twoRings, groove, ctl3D, button };
struct FrameRow {
  Drawn how;
  RingColors colors;
};
// Indexed by TFrameStyle (fsNone .. fsFlatBold).
constexpr FrameRow kFrameRows[] = {
    {Drawn::nothing, {clNone, clNone}},                  // fsNone
    {Drawn::oneRing, {cl3DDkShadow, cl3DDkShadow}},      // fsFlat
    {Drawn::groove, {clBtnShadow, clBtnHighlight}},      // fsGroove
    {Drawn::groove, {clBtnHighlight, clBtnShadow}},      // fsBump
    {Drawn::ctl3D, {clNone, clNone}},                    // fsLowered
    {Drawn::button, {clNone, clNone}},                   // fsButtonDown
    {Drawn::ctl3D, {clNone, clNone}},                    // fsRaised
    {Drawn::button, {clNone, clNone}},                   // fsButtonUp
    {Drawn::oneRing, {clBtnShadow, clBtnHighlight}},     // fsStatus
    {Drawn::oneRing, {clBtnHighlight, clBtnShadow}},     // fsPopup
    {Drawn::twoRings, {clBtnShadow, clBtnShadow}},       // fsFlatBold
};

// The inner ring is painted in the rectangle the outer one leaves. A side missing from sides is
// not moved in, so there the lines of both rings run on to the edge.
TRect paintTwoRings(TCanvas* c, const TRect& r, const TwoRingColors& t, TSides sides) {
  const TRect q = PaintSidesRepeated(c, r, t.outer.upperLeft, t.outer.lowerRight, 1, sides);
  return PaintSidesRepeated(c, q, t.inner.upperLeft, t.inner.lowerRight, 1, sides);
}

// A two-tone groove: A on the upper-left lines, B on the lower-right ones.
TRect paintGroove(TCanvas* c, const TRect& r, TColor a, TColor b, TSides sides) {
  const bool left = HasSide(sides, sdLeft), top = HasSide(sides, sdTop), right = HasSide(sides, sdRight),
             bottom = HasSide(sides, sdBottom);
  // The two line passes below are shifted against each other by one pixel and neither reaches the
  // upper-right or the lower-left corner pixel. They are set by hand here, with B going first
  // where the right or bottom side is drawn.
  if (right)
    c->SetPixels(r.Right - 1, r.Top, b);
  else if (top)
    c->SetPixels(r.Right - 1, r.Top, a);
  if (bottom)
    c->SetPixels(r.Left, r.Bottom - 1, b);
  else if (left)
    c->SetPixels(r.Left, r.Bottom - 1, a);
  // Where a side is missing, the neighbouring line of the shifted pass starts or ends one pixel
  // short of the open edge. These four cases add that pixel: with top but no left, B's top line
  // starts at Left + 1, so the pixel at Left is added.
  if (top && !left) c->SetPixels(r.Left, r.Top + 1, b);
  if (left && !top) c->SetPixels(r.Left + 1, r.Top, b);
  if (bottom && !right) c->SetPixels(r.Right - 1, r.Bottom - 2, a);
  if (right && !bottom) c->SetPixels(r.Right - 2, r.Bottom - 1, a);
  // B goes first and A over it, because the passes cross: for (0, 0, 10, 10) with all sides, B's
  // top line and A's right line both cover pixel (8, 1), and A has to win there. Swapping the two
  // calls changes those crossings.
  PaintSides(c, TRect(r.Left + 1, r.Top + 1, r.Right, r.Bottom), b, b, sides);
  PaintSides(c, TRect(r.Left, r.Top, r.Right - 1, r.Bottom - 1), a, a, sides);
  return shrink(r, sides, 2);
}

TRect rings(TCanvas* c, const TRect& r, TColor ul, TColor lr, int count, TSides sides) {
  return PaintSidesRepeated(c, r, ul, lr, count, sides);
}

}  // namespace

// The result is one pixel smaller on each named side even when Canvas is null or a colour is
// clNone, so it can also be used just to measure.
TRect PaintSides(TCanvas* Canvas, const TRect& R, TColor ULColor, TColor LRColor, TSides Sides) {
  if (Canvas) {
    Canvas->Pen()->SetStyle(psSolid);
    // clNone leaves the left and top lines unpainted, yet they still take their pixel in the
    // returned rectangle.
    if (ULColor != clNone) {
      Canvas->Pen()->SetColor(ULColor);
      if (HasSide(Sides, sdLeft)) line(Canvas, R.Left, R.Top, R.Left, R.Bottom);
      if (HasSide(Sides, sdTop)) line(Canvas, R.Left, R.Top, R.Right, R.Top);
    }
    if (LRColor != clNone) {
      Canvas->Pen()->SetColor(LRColor);
      // Right and Bottom are exclusive, hence the - 1. These lines come after the upper-left ones,
      // so the upper-right and lower-left corner pixels end up in LRColor when both sides that
      // meet there are drawn.
      if (HasSide(Sides, sdRight)) line(Canvas, R.Right - 1, R.Top, R.Right - 1, R.Bottom);
      if (HasSide(Sides, sdBottom)) line(Canvas, R.Left, R.Bottom - 1, R.Right, R.Bottom - 1);
    }
  }
  return shrink(R, Sides, 1);
}

TRect PaintSidesRepeated(TCanvas* Canvas, const TRect& R, TColor ULColor, TColor LRColor, int Count,
                         TSides Sides) {
  // A zero or negative count paints nothing and takes no room, so callers can pass a bevel or
  // border width without testing it first.
  if (Count <= 0) return R;
  // PaintSides sets the pen's style and colour but not its width, so the width is fixed here once
  // for all passes.
  if (Canvas) Canvas->Pen()->SetWidth(1);
  TRect q = R;
  // Each pass starts from the rectangle the last one returned: three passes over (0, 0, 20, 20)
  // with all sides leave (3, 3, 17, 17).
  for (int i = 0; i < Count; ++i) q = PaintSides(Canvas, q, ULColor, LRColor, Sides);
  return q;
}

TRect PaintCtl3DSides(TCanvas* Canvas, const TRect& R, bool Lowered, TSides Sides) {
  return paintTwoRings(Canvas, R, Lowered ? kCtl3DLowered : kCtl3DRaised, Sides);
}

TRect PaintButtonFrame(TCanvas* Canvas, const TRect& R, bool Down) {
  return PaintButtonFrameSides(Canvas, R, Down, sdAllSides);
}

TRect PaintButtonFrameSides(TCanvas* Canvas, const TRect& R, bool Down, TSides Sides) {
  return paintTwoRings(Canvas, R, Down ? kButtonDown : kButtonUp, Sides);
}

TRect PaintColorButtonFrame(TCanvas* Canvas, const TRect& R, TColor FaceColor, bool Down) {
  return PaintColorButtonFrameSides(Canvas, R, FaceColor, Down, sdAllSides);
}

TRect PaintColorButtonFrameSides(TCanvas* Canvas, const TRect& R, TColor FaceColor, bool Down, TSides Sides) {
  // The tones come from the face colour by luminance steps on the 0..240 scale. For a face of
  // luminance 180 the dark tones have 80 and 130, while lightening by 100 passes 240 and gives
  // white.
  TwoRingColors t;
  if (Down)
    t = {{DarkenColor(FaceColor, 100), DarkenColor(FaceColor, 100)},
         {DarkenColor(FaceColor, 50), DarkenColor(FaceColor, 50)}};
  else
    t = {{LightenColor(FaceColor, 100), DarkenColor(FaceColor, 100)},
         {LightenColor(FaceColor, 40), DarkenColor(FaceColor, 50)}};
  return paintTwoRings(Canvas, R, t, Sides);
}

TRect PaintFrame(TCanvas* Canvas, const TRect& R, TFrameStyle Style) {
  return PaintFrameSides(Canvas, R, Style, sdAllSides);
}

TRect PaintFrameSides(TCanvas* Canvas, const TRect& R, TFrameStyle Style, TSides Sides) {
  // The style is used as an index below, so one outside the table is turned away here: nothing is
  // painted and no room is taken.
  if (Style < fsNone || Style > fsFlatBold) return R;
  const FrameRow& row = kFrameRows[Style];
  switch (row.how) {
    case Drawn::nothing: return R;
    case Drawn::oneRing: return rings(Canvas, R, row.colors.upperLeft, row.colors.lowerRight, 1, Sides);
    case Drawn::twoRings: return rings(Canvas, R, row.colors.upperLeft, row.colors.lowerRight, 2, Sides);
    case Drawn::groove: return paintGroove(Canvas, R, row.colors.upperLeft, row.colors.lowerRight, Sides);
    // Only fsLowered and fsRaised have ctl3D rows, so one comparison tells them apart. The button
    // rows work the same way with fsButtonDown.
    case Drawn::ctl3D: return PaintCtl3DSides(Canvas, R, Style == fsLowered, Sides);
    case Drawn::button: return PaintButtonFrameSides(Canvas, R, Style == fsButtonDown, Sides);
  }
  return R;
}

TRect PaintColorFrame(TCanvas* Canvas, const TRect& R, TColor FaceColor, TFrameStyle Style) {
  return PaintColorFrameSides(Canvas, R, FaceColor, Style, sdAllSides);
}

TRect PaintColorFrameSides(TCanvas* Canvas, const TRect& R, TColor FaceColor, TFrameStyle Style, TSides Sides) {
  // The amounts are cast to a byte, so the numbers used below must stay within 0..255.
  auto D = [&](int n) { return DarkenColor(FaceColor, Byte(n)); };
  auto L = [&](int n) { return LightenColor(FaceColor, Byte(n)); };
  switch (Style) {
    case fsNone: return R;
    case fsFlat: return rings(Canvas, R, D(50), D(50), 1, Sides);
    case fsGroove: return paintGroove(Canvas, R, D(50), L(100), Sides);
    case fsLowered:
      // The nested call runs first and paints the outer ring; the rectangle it returns is where
      // the outer call paints the inner ring.
      return rings(Canvas, rings(Canvas, R, D(50), L(100), 1, Sides), D(100), L(50), 1, Sides);
    case fsRaised:
      return rings(Canvas, rings(Canvas, R, L(50), D(100), 1, Sides), L(100), D(50), 1, Sides);
    case fsButtonDown: return PaintColorButtonFrameSides(Canvas, R, FaceColor, true, Sides);
    case fsButtonUp: return PaintColorButtonFrameSides(Canvas, R, FaceColor, false, Sides);
    case fsStatus: return rings(Canvas, R, D(50), L(100), 1, Sides);
    case fsPopup: return rings(Canvas, R, L(100), D(50), 1, Sides);
    case fsFlatBold: return rings(Canvas, R, D(50), D(50), 2, Sides);
    // Unlike PaintFrameSides, which leaves the rectangle alone for a style it does not know, this
    // one draws a bump and takes two pixels per named side.
    default: return paintGroove(Canvas, R, L(100), D(50), Sides);  // fsBump and anything else
  }
}

TRect PaintRoundedFlatFrame(TCanvas* Canvas, const TRect& R, TColor Color, TSides Sides) {
  const bool left = HasSide(Sides, sdLeft), top = HasSide(Sides, sdTop), right = HasSide(Sides, sdRight),
             bottom = HasSide(Sides, sdBottom);
  // A line stops two pixels before a corner only if the side it would meet there is drawn; next to
  // a missing side it runs to the edge. For (0, 0, 10, 10) with all sides, the top line covers x =
  // 2 to 7.
  const int t = top ? R.Top + 2 : R.Top, b = bottom ? R.Bottom - 2 : R.Bottom;
  const int l = left ? R.Left + 2 : R.Left, r = right ? R.Right - 2 : R.Right;
  if (Canvas) {
    Canvas->Pen()->SetStyle(psSolid);
    Canvas->Pen()->SetWidth(1);
    Canvas->Pen()->SetColor(Color);
    if (left) line(Canvas, R.Left, t, R.Left, b);
    if (top) line(Canvas, l, R.Top, r, R.Top);
    if (right) line(Canvas, R.Right - 1, t, R.Right - 1, b);
    if (bottom) line(Canvas, l, R.Bottom - 1, r, R.Bottom - 1);
    // One pixel set diagonally joins two lines that meet. The three pixels outside it, such as (0,
    // 0), (1, 0) and (0, 1), stay unpainted, so the caller has to fill them if they should not
    // show what was there before.
    if (left && top) Canvas->SetPixels(R.Left + 1, R.Top + 1, Color);
    if (top && right) Canvas->SetPixels(R.Right - 2, R.Top + 1, Color);
    if (right && bottom) Canvas->SetPixels(R.Right - 2, R.Bottom - 2, Color);
    if (bottom && left) Canvas->SetPixels(R.Left + 1, R.Bottom - 2, Color);
  }
  // Two pixels are taken per drawn side although the line is one pixel thick, because the joining
  // pixels lie in the second ring.
  return TRect(l, t, r, b);
}

// These widths must match what PaintControlBorder takes per side for the same style. The default
// covers the styles with two rings or a groove, and also fsFlatRounded.
int FrameStyleWidth(TFrameStyleEx Style, int BevelWidth) {
  switch (Style) {
    case fsNone: return 0;
    case fsFlat: return 1;
    case fsStatus:
    case fsPopup: return BevelWidth;
    default: return 2;
  }
}

// Works from the outside in, each step starting from the rectangle the last one returned: outer
// frame, plain band of BorderWidth, inner frame. An fsFlat outer, a band of 3 and an fsPopup inner
// with BevelWidth 2 take 1 + 3 + 2 = 6 pixels on each named side.
TRect PaintControlBorder(TCanvas* Canvas, const TRect& R, TFrameStyleEx Outer, TFrameStyleEx Inner,
                         int BorderWidth, TSides Sides, int BevelWidth, TColor BorderColor,
                         TColor BorderHighlight, TColor BorderShadow, TColor FlatColor,
                         int FlatColorAdjustment, TColor Color, TColor ParentColor, bool Transparent) {
  // A negative adjustment darkens, a positive one lightens and zero keeps FlatColor. Only the flat
  // styles use the result.
  const TColor F = AdjustColor(FlatColor, FlatColorAdjustment);
  TRect q = R;
  switch (Outer) {
    case fsFlat: q = rings(Canvas, q, F, F, 1, Sides); break;
    case fsFlatBold: q = rings(Canvas, q, F, F, 2, Sides); break;
    case fsFlatRounded: {
      // Decides what the second ring, just inside the rounded line, borders on: the band colour if
      // a band or an inner frame follows, otherwise the face of the control.
      const bool framed = BorderWidth > 0 || Inner != fsNone;
      if (!Transparent) {
        // These rings fill the cut corners; they do not move the inner rectangle.
        const TRect in = rings(Canvas, q, ParentColor, ParentColor, 1, Sides);
        const TColor c = framed ? BorderColor : Color;
        rings(Canvas, in, c, c, 1, Sides);
      } else if (framed) {
        // A transparent control leaves the outermost ring alone, so what lies behind shows through
        // the cut corners; only the ring inside it gets the band colour.
        TRect in = q;
        InflateRect(in, -1, -1);
        rings(Canvas, in, BorderColor, BorderColor, 1, Sides);
      }
      // The rounded frame must come after the fill rings, which cover the same pixels and would
      // paint over it.
      q = PaintRoundedFlatFrame(Canvas, q, F, Sides);
      break;
    }
    case fsPopup: q = rings(Canvas, q, BorderHighlight, BorderShadow, BevelWidth, Sides); break;
    case fsStatus: q = rings(Canvas, q, BorderShadow, BorderHighlight, BevelWidth, Sides); break;
    default: q = PaintFrameSides(Canvas, q, Outer, Sides); break;
  }
  if (BorderWidth > 0) q = rings(Canvas, q, BorderColor, BorderColor, BorderWidth, Sides);
  switch (Inner) {
    case fsFlat: q = rings(Canvas, q, F, F, 1, Sides); break;
    case fsFlatBold: q = rings(Canvas, q, F, F, 2, Sides); break;
    case fsFlatRounded: {
      // An inner frame lies within the band, so its cut corners take BorderColor even on a
      // transparent control; only the face-coloured ring is left out then.
      const TRect in = rings(Canvas, q, BorderColor, BorderColor, 1, Sides);
      if (!Transparent) rings(Canvas, in, Color, Color, 1, Sides);
      q = PaintRoundedFlatFrame(Canvas, q, F, Sides);
      break;
    }
    case fsPopup: q = rings(Canvas, q, BorderHighlight, BorderShadow, BevelWidth, Sides); break;
    case fsStatus: q = rings(Canvas, q, BorderShadow, BorderHighlight, BevelWidth, Sides); break;
    default: q = PaintFrameSides(Canvas, q, Inner, Sides); break;
  }
  return q;
}

namespace {
// Dots are drawn dark so that a frame stays visible wherever its lines cross.
constexpr TColor kDotColor = clBlack;
}  // namespace

void PaintDottedHorzLine(TCanvas* Canvas, int X1, int X2, int Y) {
  if (!Canvas) return;
  // Starts one pixel in and stops before X2: from 0 to 6 the dots are at 1, 3 and 5.
  for (int x = X1 + 1; x < X2; x += 2) Canvas->SetPixels(x, Y, kDotColor);
}

void PaintDottedVertLine(TCanvas* Canvas, int X, int Y1, int Y2) {
  if (!Canvas) return;
  for (int y = Y1 + 1; y < Y2; y += 2) Canvas->SetPixels(X, y, kDotColor);
}

// The four lines count from the same corner, so the upper-left pixel stays empty. The result is
// one pixel smaller on all sides even without a canvas, where the line painters do nothing.
TRect PaintFocusFrame(TCanvas* Canvas, const TRect& R) {
  PaintDottedVertLine(Canvas, R.Left, R.Top, R.Bottom);
  PaintDottedVertLine(Canvas, R.Right - 1, R.Top, R.Bottom);
  PaintDottedHorzLine(Canvas, R.Left, R.Right, R.Top);
  PaintDottedHorzLine(Canvas, R.Left, R.Right, R.Bottom - 1);
  TRect q = R;
  InflateRect(q, -1, -1);
  return q;
}

void PaintGradientRing(TCanvas* Canvas, const TRect& R, TGradientDirection Direction, TColor StartColor,
                       TColor StopColor) {
  if (!Canvas || !FullColorDisplay) return;
  // The caller's clipping comes back afterwards instead of being dropped.
  const int saved = SaveDC(Canvas);
  TRect inner = R;
  InflateRect(inner, -2, -2);
  // With the inside taken out of the clip region, a gradient over the whole of R only reaches a
  // ring two pixels wide. Its colours therefore run across the full rectangle and not along each
  // side.
  ExcludeClipRect(Canvas, inner.Left, inner.Top, inner.Right, inner.Bottom);
  PaintGradient(Canvas, R, Direction, StartColor, StopColor, 1);
  RestoreDC(Canvas, saved);
}

int SmallerOf(int A, int B) { return A < B ? A : B; }
int LargerOf(int A, int B) { return A > B ? A : B; }
