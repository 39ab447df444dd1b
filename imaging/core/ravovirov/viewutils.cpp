// Helpers of the displays: geometry tests, rotation and snapping of points,
// the input state, scroll-bar wrappers, frames, hint boxes, shadows and the
// grey backgrounds of the parameters-dialog preview.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include "imaging/core/iegdiplus.h"
#include "imaging/core/ravovirov.h"
#include "platform/gdi.h"
#include "platform/windows.h"

namespace ie::detail {
// Hook called by IEDrawSoftShadow with an 8-bit mask, corner coordinates and a radius. It starts
// out null, and while it is null the soft shadow is skipped entirely.
void (*softShadowBlur)(TIEBitmap* Bitmap, int X1, int Y1, int X2, int Y2, double Radius) = nullptr;
}  // namespace ie::detail

// ---------------------------------------------------------------------------
// Geometry

bool IEPointInRect(int32_t X, int32_t Y, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  // All four edges count as inside, and the corners must already be in order: with X1 > X2 no
  // point can pass.
  return X >= X1 && X <= X2 && Y >= Y1 && Y <= Y2;
}

bool IEPointInRectNormalized(int32_t X, int32_t Y, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  // The corners are by-value parameters, so putting them in order here does not change the
  // caller's variables.
  IENormalizeRect(X1, Y1, X2, Y2);
  return IEPointInRect(X, Y, X1, Y1, X2, Y2);
}

bool IERectsOverlap(int32_t AX1, int32_t AY1, int32_t AX2, int32_t AY2, int32_t BLeft, int32_t BTop, int32_t BRight,
                    int32_t BBottom) {
  // Only rectangle A is put in order; B must arrive with BLeft <= BRight and BTop <= BBottom.
  // Edges are inclusive, so A ending at x = 10 overlaps B starting at x = 10.
  IENormalizeRect(AX1, AY1, AX2, AY2);
  return !(AX2 < BLeft || AX1 > BRight || AY2 < BTop || AY1 > BBottom);
}

// Turns the points in place around (CX, CY) by Angle degrees. LastIndex is the index of the last
// point, not a count. With centre (0, 0) and Angle 90, (10, 0) becomes (0, -10), which is straight
// up on screen.
void IERotatePoints(TPoint* Points, int32_t LastIndex, int32_t CX, int32_t CY, double Angle) {
  if (!Points) return;
  // Screen y grows downwards, so a counter-clockwise turn on screen is a
  // negative angle in the usual formulas.
  const double r = -Angle * std::numbers::pi / 180;
  const double c = std::cos(r), s = std::sin(r);
  for (int32_t i = 0; i <= LastIndex; ++i) {
    // Both differences are taken before X is overwritten, because the new Y needs the old X as
    // well.
    const double dx = double(Points[i].X) - CX, dy = double(Points[i].Y) - CY;
    // The offset from the centre is truncated, not rounded, so fractions are lost towards the
    // centre: 7.07 becomes 7 and -7.07 becomes -7. Repeated small turns of the same array
    // therefore pull the points inwards.
    Points[i].X = CX + int32_t(std::trunc(c * dx - s * dy));
    Points[i].Y = CY + int32_t(std::trunc(s * dx + c * dy));
  }
}

namespace {
// Even-odd test shared by both polygon functions: each edge crossed to the right of (x, y) flips
// the result. The accessor returns vertex i as a pair of doubles, so callers can scale vertices on
// the fly without building a second array.
template <class At>
bool evenOdd(double x, double y, int32_t count, At at) {
  bool inside = false;
  // j trails i by one and starts at the last vertex, so the closing edge is included and the first
  // point need not be repeated at the end.
  for (int32_t i = 0, j = count - 1; i < count; j = i++) {
    const auto [xi, yi] = at(i);
    const auto [xj, yj] = at(j);
    // Half-open in y: a vertex shared by two edges counts once, and a point on
    // a bottom edge falls outside.
    if ((yi <= y && y < yj) || (yj <= y && y < yi)) {
      // The half-open test above rules out yi == yj, so the division never sees a horizontal edge.
      // For the edge (0, 0)-(10, 10) and y = 4 the crossing is at x = 4: a point at x = 3 flips,
      // one at x = 4 does not.
      if (x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
    }
  }
  return inside;
}
}  // namespace

bool IEPointInPolygon(int32_t X, int32_t Y, const TPoint* Points, int32_t LastIndex) {
  // This variant takes the index of the last point, while IEPointInPolygonScaled takes the number
  // of points.
  if (!Points || LastIndex < 0) return false;
  return evenOdd(X, Y, LastIndex + 1, [&](int32_t i) { return std::pair<double, double>(Points[i].X, Points[i].Y); });
}

bool IEPointInPolygonScaled(int32_t X, int32_t Y, const TPoint* Points, int32_t Count, double ScaleX, int32_t OriginX,
                            int32_t OffsetX, double ScaleY, int32_t OriginY, int32_t OffsetY) {
  if (!Points || Count < 1) return false;
  return evenOdd(X, Y, Count, [&](int32_t i) {
    // Vertices are mapped into the space of (X, Y) and stay unrounded. With origin 10, scale 2 and
    // offset 5, a vertex at 20 is tested at 25.
    return std::pair<double, double>((double(Points[i].X) - OriginX) * ScaleX + OffsetX,
                                     (double(Points[i].Y) - OriginY) * ScaleY + OffsetY);
  });
}

// Moves the end (X, Y) so that the line from (X0, Y0) becomes vertical, horizontal or diagonal.
// One axis must lead by more than 30 for a straight snap: from (0, 0), the end (10, 50) becomes
// (0, 50) because 50 > 10 + 30.
void IESnapLineEnd(int32_t X0, int32_t Y0, int32_t& X, int32_t& Y) {
  const int64_t dx = std::llabs(int64_t(X0) - X), dy = std::llabs(int64_t(Y0) - Y);
  if (dy > dx + 30) {
    X = X0;
    return;
  }
  if (dx > dy + 30) {
    Y = Y0;
    return;
  }
  // Within the 30 margin, e is what one side lacks to equal the other. From (0, 0), (100, 80)
  // gives e = 20 and Y grows to 100. Towards the upper left the longer side shrinks instead:
  // (-100, -80) becomes (-80, -80).
  const int32_t e = int32_t(std::llabs(dx - dy));
  const bool wide = dx >= dy;
  if (X > X0 && Y > Y0) {
    (wide ? Y : X) += e;
  } else if (X < X0 && Y < Y0) {
    (wide ? X : Y) += e;
  } else if (X < X0 && Y >= Y0) {
    if (wide)
      Y += e;
    else
      X -= e;
  } else if (X >= X0 && Y < Y0) {
    if (wide)
      Y -= e;
    else
      X += e;
  }
}

// ---------------------------------------------------------------------------
// Input state

bool IEIsMouseButtonDown() {
  // The toolkit reports the primary button as the left one whatever the
  // user's hand setting, so there is no swap to look up.
  return GetKeyState(VK_LBUTTON) < 0;
}

// ---------------------------------------------------------------------------
// Scroll bars

int IESetScrollInfo(TWinControl* Wnd, int Bar, const SCROLLINFO& Info, bool Flat, bool Redraw) {
  // Flat selects the FlatSB_ family of calls; the range and position wrappers below all pass
  // through here.
  return Flat ? FlatSB_SetScrollInfo(Wnd, Bar, Info, Redraw) : SetScrollInfo(Wnd, Bar, Info, Redraw);
}

int IESetScrollRange(TWinControl* Wnd, int Bar, int Min, int Max, int Pos, int Page, bool Flat, bool Redraw) {
  SCROLLINFO si;
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  si.nMin = Min;
  si.nMax = Max;
  // nPage is unsigned, so a negative page would wrap to a huge value; it is raised to 0 first.
  si.nPage = UINT(std::max(Page, 0));
  si.nPos = Pos;
  return IESetScrollInfo(Wnd, Bar, si, Flat, Redraw);
}

int IESetScrollRangeOnly(TWinControl* Wnd, int Bar, int Min, int Max, bool Flat, bool Redraw) {
  SCROLLINFO si;
  // Only the range is flagged, so the call leaves the page size and position fields out of the
  // update.
  si.fMask = SIF_RANGE;
  si.nMin = Min;
  si.nMax = Max;
  IESetScrollInfo(Wnd, Bar, si, Flat, Redraw);
  // The result of the call is dropped; callers get -1 in every case and must not read it as a
  // position.
  return -1;
}

int IESetScrollPos(TWinControl* Wnd, int Bar, int Pos, bool Flat, bool Redraw) {
  SCROLLINFO si;
  si.fMask = SIF_POS;
  si.nPos = Pos;
  return IESetScrollInfo(Wnd, Bar, si, Flat, Redraw);
}

bool IEEnableScrollBar(TWinControl* Wnd, int Bar, unsigned Arrows, bool Flat) {
  return Flat ? FlatSB_EnableScrollBar(Wnd, Bar, Arrows) : EnableScrollBar(Wnd, Bar, Arrows);
}

bool IEShowScrollBar(TWinControl* Wnd, int Bar, bool Show, bool Flat) {
  return Flat ? FlatSB_ShowScrollBar(Wnd, Bar, Show) : ShowScrollBar(Wnd, Bar, Show);
}

// ---------------------------------------------------------------------------
// Frames and hint boxes

void IEDraw3DFrame(TCanvas* Canvas, int X1, int Y1, int X2, int Y2, TColor LightColor, TColor DarkColor) {
  if (!Canvas) return;
  // The pen's style, mode, width and colour are changed on the caller's canvas and not put back.
  TPen* pen = Canvas->Pen();
  pen->SetStyle(psSolid);
  pen->SetMode(pmCopy);
  pen->SetWidth(1);
  pen->SetColor(LightColor);
  // Light goes up the left side and along the top, dark along the bottom and up the right. Passing
  // the two colours swapped makes the frame look sunken instead of raised.
  Canvas->MoveTo(X1, Y2);
  Canvas->LineTo(X1, Y1);
  Canvas->LineTo(X2, Y1);
  pen->SetColor(DarkColor);
  Canvas->MoveTo(X1, Y2);
  Canvas->LineTo(X2, Y2);
  Canvas->LineTo(X2, Y1);
}

void IEDraw3DFrameIE(TIECanvas* Canvas, int X1, int Y1, int X2, int Y2, TColor LightColor, TColor DarkColor) {
  if (!Canvas) return;
  TIEPen& pen = *Canvas->Pen;
  pen.SetStyle(psSolid);
  pen.SetMode(pmCopy);
  pen.SetWidth(1);
  pen.SetColor(LightColor);
  Canvas->MoveTo(X1, Y2);
  Canvas->LineTo(X1, Y1);
  Canvas->LineTo(X2, Y1);
  pen.SetColor(DarkColor);
  Canvas->MoveTo(X1, Y2);
  Canvas->LineTo(X2, Y2);
  Canvas->LineTo(X2, Y1);
}

void IEDrawMeasureHint(TCanvas* Canvas, int& X, int& Y, int AreaHeight, int AreaWidth, TColor LightColor,
                       TColor DarkColor, TBitmap*& SaveBitmap, const TBrush* Brush, const TFont* Font,
                       const std::string& Text) {
  // X and Y are in-out: they return the corner really used, which the caller needs to put the
  // saved pixels back. SaveBitmap is created here when null and stays with the caller, who can
  // pass it in again.
  if (!Canvas) return;
  if (Font) Canvas->SetFont(Font);
  if (Brush) Canvas->SetBrush(Brush);
  const TSize extent = Canvas->TextExtent(Text);
  // The 12 is a 6-pixel offset of the box plus 3 pixels of padding on both sides. A text 50 wide
  // gives w = 62: the box runs from X + 6 to X + 62 and the text from X + 9 to X + 59.
  const int w = extent.cx + 12, h = extent.cy + 12;
  X = std::max(X, 0);
  Y = std::max(Y, 0);
  // With AreaWidth 200, w = 62 and X = 150, the right end 212 is too far, so X becomes 137 and the
  // box ends at 199.
  if (X + w >= AreaWidth) X = AreaWidth - w - 1;
  if (Y + h >= AreaHeight) Y = AreaHeight - h - 1;
  if (!SaveBitmap) SaveBitmap = new TBitmap();
  SaveBitmap->SetPixelFormat(pf24bit);
  SaveBitmap->SetSize(w, h);
  // The background must be copied after X and Y are final and before the fill, or the saved
  // picture would contain the hint itself.
  BitBlt(SaveBitmap->Canvas(), 0, 0, w, h, Canvas, X, Y, SRCCOPY);
  Canvas->FillRect(TRect(X + 6, Y + 6, X + w, Y + h));
  IEDraw3DFrame(Canvas, X + 6, Y + 6, X + w, Y + h, LightColor, DarkColor);
  Canvas->TextOut(X + 9, Y + 9, Text);
}

void IEDrawInteractionHint(TCanvas* Canvas, int& X, int& Y, const std::string& Template, const std::string& Text) {
  if (!Canvas) return;
  TFont font;
  font.SetName("Arial");
  font.SetSize(9);
  font.SetColor(clBlack);
  Canvas->SetFont(&font);
  // Template sets a minimum width, so the box keeps its size while a changing Text stays no wider
  // than it.
  const int w = std::max(Canvas->TextWidth(Template), Canvas->TextWidth(Text)) + 12;
  const int h = Canvas->TextHeight(Text) + 12;
  X = std::max(X, 0);
  Y = std::max(Y, 0);
  {
    // The block ends this canvas's life before the text is drawn through the plain canvas on top
    // of it.
    TIECanvas box(Canvas, TIEHighQuality(true), TIEAntialias(true));
    box.Brush->SetColor(TColor(0x60FFFF));
    box.Brush->SetStyle(bsSolid);
    box.Brush->SetTransparency(128);
    box.FillRect(TRect(X + 6, Y + 6, X + w, Y + h));
    IEDraw3DFrameIE(&box, X + 6, Y + 6, X + w, Y + h, TColor(0xFFFFFF), TColor(0x808080));
  }
  // A clear brush keeps TextOut from painting an opaque background over the translucent box.
  // Afterwards the style is set to solid, whatever it was before.
  Canvas->Brush()->SetStyle(bsClear);
  Canvas->TextOut(X + 9, Y + 9, Text);
  Canvas->Brush()->SetStyle(bsSolid);
}

void IEShadeOutsideRect(TCanvas* Canvas, int X, int Y, int Width, int Height, int X1, int Y1, int X2, int Y2) {
  // An empty or reversed inner rectangle shades nothing, not the whole area.
  if (!Canvas || X1 >= X2 || Y1 >= Y2) return;
  // Translucent, without smoothing, straight through the painter: the strips
  // must meet edge to edge, with no row or column left between them.
  vep::gfx::SmoothPainter painter(Canvas);
  painter.SetAntialias(false);
  vep::gfx::SmoothBrush shade;
  shade.Color = vep::gfx::MakeARGB(150, 0);
  const int right = X + Width, bottom = Y + Height;
  auto fill = [&](int l, int t, int r, int b) {
    if (r > l && b > t) painter.FillRectangle(shade, l, t, r - l, b - t);
  };
  // The strips must not overlap either, since a translucent fill laid twice is darker. For an area
  // 0..100 and an inner rectangle (20, 30)-(60, 70), the sides take x 0..20 and 60..100 at full
  // height, and top and bottom take only x 20..60.
  fill(X, Y, X1, bottom);       // left strip, full height
  fill(X2, Y, right, bottom);   // right strip
  fill(X1, Y, X2, Y1);          // top, between the strips
  fill(X1, Y2, X2, bottom);     // bottom
}

// ---------------------------------------------------------------------------
// Shadows

namespace {
// One pixel darkened by Factor: in the bitmap's rows when it lies inside it,
// else through the canvas.
void darken(TCanvas* canvas, TBitmap* bitmap, int x, int y, double factor) {
  if (bitmap && bitmap->PixelFormat() == pf24bit && x >= 0 && y >= 0 && x < bitmap->Width() &&
      y < bitmap->Height()) {
    // The same factor applies to all three bytes, so their channel order does not matter.
    uint8_t* p = bitmap->ScanLine(y) + 3 * size_t(x);
    for (int c = 0; c < 3; ++c) p[c] = uint8_t(std::trunc(p[c] * factor));
    return;
  }
  if (!canvas) return;
  TColor c = canvas->Pixels(x, y);
  if (c < 0) return;  // outside the canvas
  const TColorRef rgb = ColorToRGB(c);
  canvas->SetPixels(x, y, RGB(int(std::trunc(GetRValue(rgb) * factor)), int(std::trunc(GetGValue(rgb) * factor)),
                              int(std::trunc(GetBValue(rgb) * factor))));
}

constexpr int kCropBand = 6;
constexpr double kCropSpread = kCropBand / 3.0;
// The distance is squared, so its sign is irrelevant and the two callers may subtract in opposite
// orders. Nearest the image l is 3 and the factor about 0.20; at the outer pixel l is 0.5 and the
// factor about 0.87.
double cropFactor(double l) { return std::exp(-0.1 - l * l / 6); }
}  // namespace

void IEDrawCropShadowRight(TCanvas* Canvas, TBitmap* Bitmap, [[maybe_unused]] int X1, int Y1, int X2, int Y2) {
  for (int f = 0; f < kCropBand; ++f) {
    const double factor = cropFactor((kCropBand - f) / kCropSpread);
    // Each column further out is one row longer, which slants the lower end. For Y1 = 0 and Y2 =
    // 100, the first column covers rows 6..97 and the sixth 6..102.
    for (int y = Y1 + kCropBand; y <= Y2 + f - kCropBand + 3; ++y) darken(Canvas, Bitmap, X2 + f, y, factor);
  }
}

void IEDrawCropShadowBottom(TCanvas* Canvas, TBitmap* Bitmap, int X1, [[maybe_unused]] int Y1, int X2, int Y2) {
  for (int c = 0; c < kCropBand; ++c) {
    const double factor = cropFactor((c - kCropBand) / kCropSpread);
    // The rows lengthen the same way but stop at X2 at the latest, so with the same rectangle no
    // pixel is darkened by both the right and the bottom band.
    for (int x = X1 + kCropBand; x <= X2 + c - kCropBand + 1; ++x) darken(Canvas, Bitmap, x, Y2 + c, factor);
  }
}

void IEDrawSoftShadow(TBitmap* Bitmap, int Left, int Top, int Right, int Bottom) {
  if (!Bitmap || Bitmap->PixelFormat() != pf24bit || !ie::detail::softShadowBlur) return;
  // Right and Bottom are exclusive here.
  const int iw = Right - Left, ih = Bottom - Top;
  if (iw <= 0 || ih <= 0) return;
  TIEBitmap mask;
  mask.Location = ieMemory;
  if (!mask.Allocate(iw + 11, ih + 11, ie8g)) return;
  mask.Fill(0);
  // In the mask the image starts at (5, 5). The block starts there too but reaches further right
  // and down, so the shadow falls towards the lower right.
  mask.FillRect(5, 5, iw + 6, ih + 6, 255);  // up to iw + 7 exclusive: 2 pixels beyond the image
  ie::detail::softShadowBlur(&mask, 0, 0, mask.GetWidth() - 1, mask.GetHeight() - 1, 2.5);
  // The shadow reaches 5 pixels around the image, cut to the bitmap so that no row or pixel
  // outside it is addressed.
  const int x0 = std::max(Left - 5, 0), x1 = std::min(Right + 5, Bitmap->Width());
  const int y0 = std::max(Top - 5, 0), y1 = std::min(Bottom + 5, Bitmap->Height());
  for (int y = y0; y < y1; ++y) {
    uint8_t* row = Bitmap->ScanLine(y);
    for (int x = x0; x < x1; ++x) {
      // Pixels of the image itself stay untouched; only the surroundings are darkened.
      if (x >= Left && x < Right && y >= Top && y < Bottom) continue;
      const int mx = x - Left + 5, my = y - Top + 5;
      if (mx < 0 || my < 0 || mx >= mask.GetWidth() || my >= mask.GetHeight()) continue;
      // Mask 0 leaves a pixel unchanged and 255 makes it black; mask 51 keeps 0.8, so a byte of
      // 100 becomes 80.
      const double keep = 1 - mask.GetPixel8(mx, my) / 255.0;
      uint8_t* p = row + 3 * size_t(x);
      for (int c = 0; c < 3; ++c) p[c] = uint8_t(std::trunc(p[c] * keep));
    }
  }
}

// ---------------------------------------------------------------------------
// Grey backgrounds

void IEGaussianRamp(int N, double Low, double High, std::vector<double>& Values, double Sigma) {
  // Fills Values with N samples of a bell curve whose peak lies at index N / 2 for even N. A
  // larger Sigma makes the bell narrower.
  Values.assign(size_t(std::max(N, 0)), 0.0);
  if (N <= 0) return;
  const double norm = Sigma * std::sqrt(2 * std::numbers::pi);
  double top = 0;
  for (int k = 0; k < N; ++k) {
    const double t = 2.0 * k / N - 1;
    Values[size_t(k)] = std::exp(-0.5 * Sigma * Sigma * t * t) / norm;
    top = std::max(top, Values[size_t(k)]);
  }
  // Dividing by the largest sample cancels norm and puts the peak exactly at High. The ends stay
  // above Low, because the curve does not fall to zero there.
  for (double& v : Values) v = (top > 0 ? v / top : 0) * (High - Low) + Low;
}

namespace {
void make24Bit(TBitmap* Bitmap, int Width, int Height) {
  Bitmap->SetPixelFormat(pf24bit);
  // Negative sizes become 0, so the painters' row loops then have nothing to do.
  Bitmap->SetSize(std::max(Width, 0), std::max(Height, 0));
}
}  // namespace

void IEPaintStripedBackground(TBitmap* Bitmap, int Width, int Height) {
  if (!Bitmap) return;
  make24Bit(Bitmap, Width, Height);
  std::vector<double> ramp;
  // The samples sit at -1, -0.5, 0 and 0.5, which gives row greys of 240, 251, 255 and 251,
  // repeated every four rows.
  IEGaussianRamp(4, 130, 255, ramp, 0.5);
  for (int y = 0; y < Bitmap->Height(); ++y) {
    uint8_t* row = Bitmap->ScanLine(y);
    std::fill(row, row + 3 * size_t(Bitmap->Width()), uint8_t(std::trunc(ramp[size_t(y % 4)])));
  }
}

void IEPaintNoiseBackground(TBitmap* Bitmap, int Width, int Height) {
  if (!Bitmap) return;
  make24Bit(Bitmap, Width, Height);
  const int w = Bitmap->Width(), h = Bitmap->Height();
  if (w == 0 || h == 0) return;
  std::vector<double> ramp;
  // The ramp runs across the width, from about 160 at the left edge to 208 in the middle; the
  // offset below adds 0 to 10.
  IEGaussianRamp(w, 160, 208, ramp, 3);
  // The toolkit has no shared generator; one seeded per call keeps the pattern
  // different from call to call, as the picture intends.
  std::minstd_rand random(std::random_device{}());
  auto below = [&](int n) { return n > 0 ? int(random() % unsigned(n)) : 0; };
  int offset = 0, counter = 0;
  for (int y = 0; y < h; ++y) {
    uint8_t* row = Bitmap->ScanLine(y);
    for (int x = 0; x < w; ++x) {
      // The limit is drawn anew for each pixel, so the offset changes at the earliest when counter
      // is 101 and at the latest at 100 + w. The counter is not reset at row ends, so runs of one
      // offset carry on into the next row.
      if (++counter > 100 + below(w)) {
        offset = below(11);
        counter = 0;
      }
      const uint8_t v = IEClampByte(int32_t(std::trunc(ramp[size_t(x)])) + offset);
      row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = v;
    }
  }
}
