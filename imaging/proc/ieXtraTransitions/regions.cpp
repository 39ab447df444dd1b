// The region builders and geometry helpers of the table effects.
#include <climits>
#include <cmath>
#include <cstring>

#include "imaging/proc/ieXtraTransitions.h"
#include "platform/gdi.h"
#include "platform/numerics.h"

namespace {
// Builds the GDI regions through which the target is revealed, plus the size, rotation and
// mirrored drawing helpers. The bar, shred and speckle builders collect rectangles in a
// TComplexRegion, which keeps them in one buffer laid out for ExtCreateRegion and turns them into
// a single region at the end. The fan, polygon and triangle builders pass points to
// CreatePolygonRgn. The returned region belongs to the caller, who has to delete it. Shreds and
// speckles draw random numbers, so two calls with equal arguments can give different shapes.
constexpr int32_t kGrowth = 500;
constexpr size_t kHeaderBytes = sizeof(RGNDATAHEADER);
// Inverted bounds: the first rectangle added replaces all four sides through IntMin and IntMax,
// with no special case for an empty list.
constexpr TRect kNoBounds{INT_MAX, INT_MAX, -INT_MAX, -INT_MAX};

// An empty region, for builders whose loops add nothing.
HRGN emptyRegion() { return CreateRectRgn(0, 0, 0, 0); }

// CreateRegion gives null for a list without rectangles; the builders return a real, empty region
// in its place.
HRGN regionOf(TComplexRegion& list) {
  HRGN r = list.CreateRegion();
  return r ? r : emptyRegion();
}
}  // namespace

int IntMin(int A, int B) { return A < B ? A : B; }
int IntMax(int A, int B) { return A > B ? A : B; }

// ---------------------------------------------------------------------------
TComplexRegion::TComplexRegion() { Clear(); }

TComplexRegion::~TComplexRegion() = default;

// Buffer, capacity_ and count_ have to be reset together: AddRect grows the buffer when the two
// counts meet, and CreateRegion takes an empty buffer to mean no rectangles.
void TComplexRegion::Clear() {
  data_.clear();
  data_.shrink_to_fit();
  capacity_ = 0;
  count_ = 0;
  bounds_ = kNoBounds;
}

void TComplexRegion::AddRect(int Left, int Top, int Right, int Bottom) {
  if (count_ == capacity_) {
    // Capacity counts rectangles, not bytes. The first call also reserves the header space at the
    // front; later ones keep the rectangles already stored.
    capacity_ += kGrowth;
    data_.resize(size_t(capacity_) * sizeof(TRect) + kHeaderBytes + 4);
  }
  const TRect r(Left, Top, Right, Bottom);
  std::memcpy(data_.data() + kHeaderBytes + size_t(count_) * sizeof(TRect), &r, sizeof r);
  ++count_;
  bounds_.Left = IntMin(bounds_.Left, Left);
  bounds_.Top = IntMin(bounds_.Top, Top);
  bounds_.Right = IntMax(bounds_.Right, Right);
  bounds_.Bottom = IntMax(bounds_.Bottom, Bottom);
}

// Leaves the list as it is, so more rectangles can be added and another region made.
HRGN TComplexRegion::CreateRegion() {
  if (data_.empty()) return nullptr;
  RGNDATAHEADER header;
  header.dwSize = kHeaderBytes;
  header.iType = RDH_RECTANGLES;
  header.nCount = DWORD(count_);
  header.nRgnSize = sizeof(TRect);
  header.rcBound = bounds_;
  // The header is written at this point because count and bounds are not final before. It fills
  // the space AddRect left free at the front.
  std::memcpy(data_.data(), &header, sizeof header);
  return ExtCreateRegion(nullptr, DWORD(size_t(count_) * sizeof(TRect) + kHeaderBytes + 4),
                         reinterpret_cast<const RGNDATA*>(data_.data()));
}

// ---------------------------------------------------------------------------
void ScaledSize(const TRect& Rect, int Percent, int& W, int& H, int& SW, int& SH) {
  W = Rect.Right - Rect.Left;
  H = Rect.Bottom - Rect.Top;
  // A frame without pixels scales to nothing (MulDiv would give -1 for its
  // zero divisor, a negative size every effect would have to guard against).
  if (W <= 0 || H <= 0) {
    SW = SH = 0;
    return;
  }
  // The longer side is scaled first and the shorter one derived from it, which keeps the
  // proportion with less rounding error. 100 x 300 at 50 percent gives SH 150 and then SW 50.
  if (W >= H) {
    SW = MulDiv(W, Percent, 100);
    SH = MulDiv(SW, H, W);
  } else {
    SH = MulDiv(H, Percent, 100);
    SW = MulDiv(SH, W, H);
  }
}

// Bars grow in two phases: as X goes to W the even bars fill, and from W to 2 * W the odd ones.
// Kinds 1 and 2 keep to the right or left side, 4 starts left and ends right, 5 the reverse. Kind
// 3 grows even bars from the right and odd ones from the left at once, so it is complete at X = W.
// VKind does the same with bottom for right and top for left.
HRGN CreateBarRegion(int X, int Y, int W, int H, int HKind, int VKind) {
  // The added 1 keeps the loops advancing for frames under 50 pixels. A 400 x 300 frame gets bars
  // of 7.
  const int e = IntMin(W, H) / 50 + 1;
  TComplexRegion list;
  if (HKind != 0) {
    if (X <= W) {
      for (int f = 0; f < H + e; f += 2 * e) {
        switch (HKind) {
          case 1:
          case 5: list.AddRect(W - X, f, W, f + e); break;
          case 2:
          case 4: list.AddRect(0, f, X, f + e); break;
          case 3:
            list.AddRect(W - X, f, W, f + e);
            list.AddRect(0, f + e, X, f + 2 * e);
            break;
          default: break;
        }
      }
    } else {
      for (int f = e; f < H + e; f += 2 * e) {
        // The even bar above is full by now, and the odd one at f has grown by X - W. With W =
        // 200, X = 250 and kind 1 it covers 150 to 200.
        list.AddRect(0, f - e, W, f);
        if (HKind == 1 || HKind == 4) list.AddRect(2 * W - X, f, W, f + e);
        if (HKind == 2 || HKind == 5) list.AddRect(0, f, X - W, f + e);
      }
    }
  }
  if (VKind != 0) {
    if (Y <= H) {
      for (int h = 0; h < W + e; h += 2 * e) {
        switch (VKind) {
          case 1:
          case 5: list.AddRect(h, H - Y, h + e, H); break;
          case 2:
          case 4: list.AddRect(h, 0, h + e, Y); break;
          case 3:
            list.AddRect(h, H - Y, h + e, H);
            list.AddRect(h + e, 0, h + 2 * e, Y);
            break;
          default: break;
        }
      }
    } else {
      for (int h = e; h < W + e; h += 2 * e) {
        list.AddRect(h - e, 0, h, H);
        if (VKind == 1 || VKind == 4) list.AddRect(h, 2 * H - Y, h + e, H);
        if (VKind == 2 || VKind == 5) list.AddRect(h, 0, h + e, Y - H);
      }
    }
  }
  return regionOf(list);
}

HRGN CreateShredRegion(int X, int Y, int W, int H, int HKind, int VKind) {
  const int e = IntMin(W, H) / 200 + 1;
  TComplexRegion list;
  // A strip whose random length came out negative is empty, not reversed.
  auto add = [&list](int l, int t, int r, int b) {
    if (l < r && t < b) list.AddRect(l, t, r, b);
  };
  if (HKind != 0) {
    // The ragged edge reaches a tenth of the width either way and is dropped once X reaches W, so
    // the last step has straight ends.
    const int a = X < W ? W / 10 : 0;
    for (int o = 0; o < H; o += e) {
      // With W = 200 and X = 100, a is 20 and the strip's length falls between 80 and 119.
      int r = Random(2 * a) + X - a;
      // Strips are H % e taller than the loop's step and overlap the next by that much: with H =
      // 301 and e = 2 the first covers rows 0 to 3 and the second starts at 2.
      const int b = o + e + H % e;
      switch (HKind) {
        case 1: add(W - r, o, W, b); break;
        case 2: add(0, o, r, b); break;
        case 3:
          r /= 2;
          add(W / 2 - r, o, W / 2, b);
          add(W / 2, o, W / 2 + r, b);
          break;
        default:
          // The length is shared between both sides, which therefore meet in the middle when r
          // reaches W.
          r /= 2;
          add(W - r, o, W, b);
          add(0, o, r, b);
          break;
      }
    }
  }
  if (VKind != 0) {
    const int a = Y < H ? H / 10 : 0;
    for (int o = 0; o < W; o += e) {
      int r = Random(2 * a) + Y - a;
      const int right = o + e + W % e;
      switch (VKind) {
        case 1: add(o, H - r, right, H); break;
        case 2: add(o, 0, right, r); break;
        case 3:
          r /= 2;
          add(o, H / 2 - r, right, H / 2);
          add(o, H / 2, right, H / 2 + r);
          break;
        default:
          r /= 2;
          add(o, H - r, right, H);
          add(o, 0, right, r);
          break;
      }
    }
  }
  return regionOf(list);
}

HRGN CreateSpeckleRegion(int X, int Y, int W, int H, int HKind, int VKind) {
  TComplexRegion list;
  // Squares near the solid edge (small k) are the likeliest: chance 2/k within
  // the first three quarters of the fringe, 1/k beyond.
  auto chosen = [](int k, int l) { return Random(k) <= (k <= l ? 1 : 0); };
  if (HKind != 0) {
    const int g = X < W ? W / 10 : 0;
    // At least 2, because the loop steps by h / 2 and would never advance with 1. With W = 800 the
    // fringe g is 80, giving squares of 4, n = 20 per row and l = 15. Once X reaches W, n is 0 and
    // the solid part remains alone.
    const int h = IntMax(g / 20, 2), n = g / h, l = (3 * g) / (4 * h);
    // Rows advance by half a square, so neighbouring rows overlap and the speckles look less like
    // a grid.
    for (int sum = 0; sum < H; sum += h / 2) {
      if (HKind == 1) {
        list.AddRect(W - X, sum, W, sum + h);
        // k counts outwards from the solid edge, and the square for k = 1 touches it. Random(k) is
        // below 2 for k of 1 or 2, so within l those squares are always there.
        for (int k = n; k >= 1; --k)
          if (chosen(k, l)) list.AddRect(W - X - k * h, sum, W - X - k * h + h, sum + h);
      } else {
        list.AddRect(0, sum, X, sum + h);
        for (int k = n; k >= 1; --k)
          if (chosen(k, l)) list.AddRect(X + (k - 1) * h, sum, X + k * h, sum + h);
      }
    }
  }
  if (VKind != 0) {
    const int g = Y < H ? H / 10 : 0;
    const int h = IntMax(g / 20, 2), n = g / h, l = (3 * g) / (4 * h);
    for (int sum = 0; sum < W; sum += h / 2) {
      if (VKind == 1) {
        list.AddRect(sum, H - Y, sum + h, H);
        for (int k = n; k >= 1; --k)
          if (chosen(k, l)) list.AddRect(sum, H - Y - k * h, sum + h, H - Y - k * h + h);
      } else {
        list.AddRect(sum, 0, sum + h, Y);
        for (int k = n; k >= 1; --k)
          if (chosen(k, l)) list.AddRect(sum, Y + (k - 1) * h, sum + h, Y + k * h);
      }
    }
  }
  return regionOf(list);
}

HRGN CreateFanRegion(int CX, int CY, int Radius, double StartAngle, double EndAngle, int Steps) {
  if (Steps <= 0) return emptyRegion();
  std::vector<TPoint> points;
  points.reserve(size_t(Steps) + 1);
  points.emplace_back(CX, CY);
  for (int k = 0; k < Steps; ++k) {
    // The arc stops one step short of EndAngle: four steps from 0 to 1 give 0, 0.25, 0.5 and 0.75.
    // The polygon is closed by GDI, from the last point back to the centre.
    const double a = StartAngle + k * (EndAngle - StartAngle) / Steps;
    points.emplace_back(CX + int(std::nearbyint(std::cos(a) * Radius)),
                        CY + int(std::nearbyint(std::sin(a) * Radius)));
  }
  return CreatePolygonRgn(points.data(), int(points.size()), WINDING);
}

HRGN CreatePolygonRegion(const std::vector<int>& Coordinates) {
  std::vector<TPoint> points;
  points.reserve(Coordinates.size() / 2);
  // Coordinates are x, y pairs in outline order; a single value left at the end is ignored.
  for (size_t i = 0; i + 1 < Coordinates.size(); i += 2) points.emplace_back(Coordinates[i], Coordinates[i + 1]);
  return CreatePolygonRgn(points.data(), int(points.size()), WINDING);
}

HRGN CreateTriangleRegion(int X0, int Y0, int X1, int Y1, int X2, int Y2) {
  const TPoint points[3] = {{X0, Y0}, {X1, Y1}, {X2, Y2}};
  return CreatePolygonRgn(points, 3, WINDING);
}

// High is the last index to turn, inclusive, and is cut to the list, so an empty list is left
// alone. Angle is in radians and sits between CX and CY, an order the compiler won't check because
// int and double convert. With y growing downwards a positive angle turns clockwise.
void RotatePoints(std::vector<TPoint>& Points, int High, int CX, double Angle, int CY) {
  const double c = std::cos(Angle), s = std::sin(Angle);
  const int last = IntMin(High, int(Points.size()) - 1);
  for (int i = 0; i <= last; ++i) {
    TPoint& p = Points[size_t(i)];
    const double dx = double(p.X) - CX, dy = double(p.Y) - CY;
    // Results are rounded to whole pixels in place, so turning the same points repeatedly adds up
    // errors; start from the unrotated points for each angle.
    p = TPoint(CX + int(std::nearbyint(c * dx - s * dy)), CY + int(std::nearbyint(s * dx + c * dy)));
  }
}

void MirroredStretchDraw(TCanvas* Canvas, TRect DestRect, TBitmap* Bitmap, TRect SourceRect, bool MirrorX,
                         bool MirrorY) {
  if (!Canvas || !Bitmap) return;
  TRect source;
  // The source is cut to the bitmap but the destination is not reduced to match, so a source
  // partly outside is stretched over the full destination.
  if (!IntersectRect(source, SourceRect, TRect(0, 0, Bitmap->Width(), Bitmap->Height()))) return;
  if (MirrorX) {
    const int left = DestRect.Left;
    // Swapped edges give StretchBlt a negative width, which mirrors the picture. Both ends also
    // move out by one: 100 to 120 becomes 121 to 99.
    DestRect.Left = DestRect.Right + 1;
    DestRect.Right = left - 1;
  }
  if (MirrorY) {
    const int top = DestRect.Top;
    DestRect.Top = DestRect.Bottom + 1;
    DestRect.Bottom = top - 1;
  }
  // HALFTONE averages pixels when shrinking. The mode stays set on the canvas for later stretches.
  SetStretchBltMode(Canvas, HALFTONE);
  StretchBlt(Canvas, DestRect.Left, DestRect.Top, DestRect.Width(), DestRect.Height(), Bitmap->Canvas(),
             source.Left, source.Top, source.Width(), source.Height(), SRCCOPY);
}
