// Gradient fills: linear strips widened by repeated blits, boxes mirrored from one quarter,
// and diagonal sweeps of polygons.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "controls/RzGrafx.h"

namespace {

// A run of colours in 16.16 fixed point per channel from one colour to another in a number of
// steps; the drawn colour is the integer parts. Step n is worked out from the first colour
// (first + total x n / steps) rather than by adding a truncated increment n times: summed, the
// truncation leaves the last step short of its colour, and a white end came out $FEFEFE.
class ColorRamp {
 public:
  ColorRamp(TColor from, TColor to, int64_t steps) : from_(channels(from)), steps_(steps) {
    const Channels t = channels(to);
    for (int i = 0; i < 3; ++i) total_[i] = t[i] - from_[i];
  }
  TColor at(int64_t n) const {
    Channels v = from_;
    if (steps_ > 0)
      for (int i = 0; i < 3; ++i) v[i] += total_[i] * n / steps_;
    auto channel = [](int64_t x) { return int(std::clamp<int64_t>(x >> 16, 0, 255)); };
    return RGB(channel(v[0]), channel(v[1]), channel(v[2]));
  }

 private:
  using Channels = std::array<int64_t, 3>;
  static Channels channels(TColor c) {
    const TColorRef rgb = ColorToRGB(c);
    return {int64_t(GetRValue(rgb)) << 16, int64_t(GetGValue(rgb)) << 16, int64_t(GetBValue(rgb)) << 16};
  }
  Channels from_;
  Channels total_{};
  int64_t steps_;
};

// ColorBands B merges neighbouring steps: a band lasts at least k + 1 steps.
int bandMerge(int bands, bool boxStyle) {
  int k = bands <= 8 ? bands - 1 : (boxStyle ? 256 : 255) / bands;
  return std::max(k, 0);
}

void fillSolid(HDC dc, const TRect& r, TColor color) {
  if (r.IsEmpty()) return;
  dc->Brush()->SetStyle(bsSolid);
  dc->Brush()->SetColor(color);
  dc->FillRect(r);
}

// One pass of a strip: positions from `farPos` down to `nearPos` (inclusive), the colour moving
// from farColor at farPos towards nearColor in `steps` steps. Position p stands for the pixel
// row (or column) p - 1; a band takes the colour at its far edge.
void stripPass(HDC dc, bool alongX, int farPos, int nearPos, TColor farColor, TColor nearColor, int64_t steps,
               int k) {
  if (farPos < nearPos) return;
  const ColorRamp ramp(farColor, nearColor, steps);
  int pos = farPos;
  while (pos >= nearPos) {
    const TColor c = ramp.at(farPos - pos);
    int n = 1;
    while (pos - n >= nearPos && (n < k + 1 || ramp.at(farPos - (pos - n)) == c)) ++n;
    const int lo = pos - n, hi = pos;  // pixels lo .. hi - 1
    fillSolid(dc, alongX ? TRect(lo, 0, hi, 8) : TRect(0, lo, 8, hi), c);
    pos -= n;
  }
}

struct DiagonalLine {
  TPoint a, b;
};

}  // namespace

void FillLinearGradientStrip(HDC DC, int N, int N2, int Length, TColor StartColor, TColor StopColor,
                             int ColorBands) {
  if (!DC || Length <= 0) return;
  const bool alongX = N != 0;
  // A zero centre (both arguments 0) is the centre style at position 0: in a one-pixel strip
  // that pixel still gets its colour instead of being left unpainted.
  const int centre = alongX ? N : N2;
  const int k = bandMerge(ColorBands, false);
  if (centre < 0) {
    stripPass(DC, alongX, Length, 1, StopColor, StartColor, Length, k);
    return;
  }
  // Both ends show StartColor, the centre StopColor: the first pass reaches StartColor exactly
  // at position 1, the second at position Length.
  const int c = std::clamp(centre, 0, Length - 1);
  stripPass(DC, alongX, c + 1, 1, StopColor, StartColor, c, k);
  stripPass(DC, alongX, Length, c + 2, StartColor, StopColor, Length - (c + 1), k);
}

void FillBoxGradient(HDC DC, int Width, int Height, int F, int E, TColor StartColor, TColor StopColor,
                     int ColorBands) {
  if (!DC) return;
  if (StartColor == StopColor || Width < 5 || Height <= 4) {
    fillSolid(DC, TRect(0, 0, Width + 1, Height + 1), StartColor);
    return;
  }
  const int hx = (Width - 1) / 2, hy = (Height - 1) / 2;
  const int cx = std::max(hx - F, 0), cy = std::max(hy - E, 0);
  const int steps = std::max(cx, cy) + 1;
  const int k = bandMerge(ColorBands, true);
  // The inner corner walks from (cx, cy) to (0, 0) while the colour walks from StopColor at the
  // centre to StartColor at the outside, both in `steps` steps.
  const int64_t moves = std::max(steps - 1, 1);
  const int64_t dx = (int64_t(cx) << 16) / moves, dy = (int64_t(cy) << 16) / moves;
  const ColorRamp ramp(StopColor, StartColor, moves);
  auto cornerAt = [&](int i) {
    return TPoint(int(((int64_t(cx) << 16) - dx * i) >> 16), int(((int64_t(cy) << 16) - dy * i) >> 16));
  };
  TPoint prev(hx + 1, hy + 1);
  int i = 0;
  while (i < steps) {
    const TColor c = ramp.at(i);
    int n = 1;
    while (i + n < steps && (n < k + 1 || ramp.at(i + n) == c)) ++n;
    const TPoint corner = cornerAt(i + n - 1);
    fillSolid(DC, TRect(corner.X, corner.Y, hx + 1, prev.Y), c);
    fillSolid(DC, TRect(corner.X, prev.Y, prev.X, hy + 1), c);
    prev = corner;
    i += n;
  }
}

void FillDiagonalGradient(HDC DC, int Width, int Height, TColor StartColor, TColor StopColor, int ColorBands) {
  if (!DC || Width == 0 || Height <= 0) return;
  const bool down = Width < 0;
  const int w = std::abs(Width), h = Height;
  const TColor first = down ? StopColor : StartColor, last = down ? StartColor : StopColor;
  const int n = int(std::sqrt(double(w) * w + double(h) * h)) + 1;
  const int half = std::max(n / 2, 1);
  const int k = bandMerge(ColorBands, false);
  const ColorRamp ramp(first, last, n);
  // Work with the near side at x = 0; diagonal down mirrors onto the right-hand side.
  auto place = [&](TPoint p) { return down ? TPoint(w - p.X, p.Y) : p; };
  auto lineAt = [&](int phase, int i) -> DiagonalLine {
    if (phase == 0) return {TPoint(0, h - int(int64_t(h) * i / half)), TPoint(int(int64_t(w) * i / half), h)};
    return {TPoint(int(int64_t(w) * i / half), 0), TPoint(w, h - int(int64_t(h) * i / half))};
  };
  DC->Pen()->SetStyle(psClear);
  DC->Brush()->SetStyle(bsSolid);
  int step = 0;
  for (int phase = 0; phase < 2; ++phase) {
    DiagonalLine prev = lineAt(phase, 0);
    TColor bandColor = ramp.at(step);
    int bandSteps = 0;
    for (int i = 1; i <= half; ++i) {
      const DiagonalLine cur = lineAt(phase, i);
      ++step;
      ++bandSteps;
      const TColor next = ramp.at(step);
      const bool moved = std::abs(cur.a.X - prev.a.X) >= 1 || std::abs(cur.a.Y - prev.a.Y) >= 1 ||
                         std::abs(cur.b.X - prev.b.X) >= 1 || std::abs(cur.b.Y - prev.b.Y) >= 1;
      // The last band of a phase closes on the corner even when it is short.
      if (i == half || (moved && bandSteps >= k + 1 && next != bandColor)) {
        if (moved || i == half) {
          DC->Brush()->SetColor(bandColor);
          DC->Polygon({place(prev.a), place(prev.b), place(cur.b), place(cur.a)});
        }
        prev = cur;
        bandColor = next;
        bandSteps = 0;
      }
    }
  }
}

void RepeatBlitFill(HDC DC, int X0, int Y0, int TotalWidth, int TotalHeight, int StartWidth, int StartHeight,
                    DWORD ROP) {
  // An empty start block could never grow: stop instead of looping.
  if (!DC || StartWidth <= 0 || StartHeight <= 0) return;
  int w = StartWidth, h = StartHeight;
  bool lastDown = false;
  while (h < TotalHeight || w < TotalWidth) {
    const bool goDown = h < TotalHeight && !(lastDown && w < TotalWidth);
    if (goDown) {
      const int ch = std::min(h, TotalHeight - h);
      BitBlt(DC, X0, Y0 + h, w, ch, DC, X0, Y0, ROP);
      h += ch;
    } else {
      const int cw = std::min(w, TotalWidth - w);
      BitBlt(DC, X0 + w, Y0, cw, h, DC, X0, Y0, ROP);
      w += cw;
    }
    lastDown = goDown;
  }
}

void MirrorBoxBlit(HDC DC, int X0, int Y0, int Width, int Height, DWORD ROP) {
  if (!DC) return;
  const int half = Width / 2;
  // The quarter is copied half + 1 columns wide, as wide as it lands: for an odd width that is
  // the quarter the box fills drew (columns 0 .. (Width - 1) / 2), and stretching only half of
  // them into that room would shift the lower half against the upper one by a column.
  StretchBlt(DC, X0, Y0 + Height - 1, half + 1, -(Height / 2), DC, X0, Y0, half + 1, Height / 2, ROP);
  // The right part is the mirror of the left one column for column: half columns onto half.
  // Taking half - 1 columns into half + 1 whenever half is odd (widths 22, 23, 150, ...)
  // stretched them, so such a box doubled two columns and lost its symmetry and its centre.
  StretchBlt(DC, X0 + Width - 1, Y0, -half, Height, DC, X0, Y0, half, Height, ROP);
}

void PaintGradient(TCanvas* Canvas, const TRect& Rect, TGradientDirection Direction, TColor StartColor,
                   TColor StopColor, int ColorBands) {
  if (!Canvas) return;
  if (Direction == gdHorizontalEnd) {
    GradientFillCanvas(Canvas, StartColor, StopColor, Rect, GRADIENT_FILL_RECT_V);
  } else if (Direction == gdVerticalEnd) {
    GradientFillCanvas(Canvas, StartColor, StopColor, Rect, GRADIENT_FILL_RECT_H);
  } else {
    PaintGradientBitmap(Canvas, Rect, Direction, StartColor, StopColor, ColorBands);
  }
}

void PaintGradientBitmap(TCanvas* Canvas, const TRect& Rect, TGradientDirection Direction, TColor StartColor,
                         TColor StopColor, int ColorBands) {
  if (!Canvas) return;
  const int W = std::abs(Rect.Width()), H = std::abs(Rect.Height());
  if (W == 0 || H == 0) return;
  auto bmp = std::make_unique<TBitmap>(W, H);
  TCanvas* dc = bmp->Canvas();
  dc->Pen()->SetWidth(1);
  dc->Pen()->SetStyle(psClear);
  dc->Pen()->SetMode(pmCopy);
  dc->Brush()->SetStyle(bsSolid);
  switch (Direction) {
    case gdDiagonalUp:
    case gdDiagonalDown:
      if (StartColor == StopColor)
        fillSolid(dc, TRect(0, 0, W, H), StartColor);
      else
        FillDiagonalGradient(dc, Direction == gdDiagonalUp ? W : -W, H, StartColor, StopColor, ColorBands);
      break;
    case gdHorizontalEnd:
    case gdHorizontalCenter:
      FillLinearGradientStrip(dc, 0, Direction == gdHorizontalEnd ? -1 : H / 2, H, StartColor, StopColor,
                              ColorBands);
      RepeatBlitFill(dc, 0, 0, W, H, std::min(8, W), H, SRCCOPY);
      break;
    case gdVerticalEnd:
    case gdVerticalCenter:
      // A centre of 0 could not choose the horizontal strip, so a one-pixel-wide box uses 1,
      // which the strip clamps back to its only pixel.
      FillLinearGradientStrip(dc, Direction == gdVerticalEnd ? -1 : std::max(W / 2, 1), 0, W, StartColor,
                              StopColor, ColorBands);
      RepeatBlitFill(dc, 0, 0, W, H, W, std::min(8, H), SRCCOPY);
      break;
    case gdHorizontalBox:
      fillSolid(dc, TRect(0, 0, W, H), StartColor);
      FillBoxGradient(dc, W, H, W / 4, 0, StartColor, StopColor, ColorBands);
      MirrorBoxBlit(dc, 0, 0, W, H, SRCCOPY);
      break;
    case gdVerticalBox:
      FillBoxGradient(dc, W, H, 0, H / 4, StartColor, StopColor, ColorBands);
      MirrorBoxBlit(dc, 0, 0, W, H, SRCCOPY);
      break;
    case gdSquareBox:
      fillSolid(dc, TRect(0, 0, W, H), StartColor);
      FillBoxGradient(dc, W, H, 0, 0, StartColor, StopColor, ColorBands);
      MirrorBoxBlit(dc, 0, 0, W, H, SRCCOPY);
      break;
    case gdBigSquareBox:
      FillBoxGradient(dc, W, H, W / 4, H / 4, StartColor, StopColor, ColorBands);
      MirrorBoxBlit(dc, 0, 0, W, H, SRCCOPY);
      break;
  }
  Canvas->Draw(Rect.Left, Rect.Top, bmp.get());
}
