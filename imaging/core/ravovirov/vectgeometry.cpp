// Plane geometry of the vector-object layer. Every difference of two Int32
// coordinates is formed in 64 bits and every product of two such differences
// in 128 bits or in Double, so stored extremes (coordinates near ±2^31) give
// large distances, never overflow.
#include "imaging/core/ravovirov/vectgeometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "platform/sysutils.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kFar = 1000000;
constexpr int64_t kNearAxis = 45001;
// Wide pens are tried at every offset up to half their width; beyond this many
// pixels more offsets change nothing a user could point at, and a stored
// width of 2^31 - 1 must not turn a hit test into billions of segment tests.
constexpr int64_t kMaxPenOffset = 64;
// The same for the vertices of an ellipse of a stored extreme size.
constexpr int64_t kMaxEllipseVertices = 8192;

double length(double dx, double dy) { return std::sqrt(dx * dx + dy * dy); }

// Distance from (x, y) to the segment (x1, y1)-(x2, y2) on 64-bit coordinates.
double segmentDistance(int64_t x, int64_t y, int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
  const double dx = double(x2 - x1), dy = double(y2 - y1);
  if (x1 == x2 && y1 == y2) return length(double(x - x1), double(y - y1));
  const double t = (double(x - x1) * dx + double(y - y1) * dy) / (dx * dx + dy * dy);
  double d;
  if (t > 1) {
    d = (std::llabs(x - x2) < kNearAxis && std::llabs(y - y2) < kNearAxis) ? length(double(x - x2), double(y - y2))
                                                                            : kFar;
  } else if (t >= 0) {
    d = std::fabs(double(x - x1) * dy - double(y - y1) * dx) / length(dx, dy);
  } else {
    d = (std::llabs(x - x1) < kNearAxis && std::llabs(y - y1) < kNearAxis) ? length(double(x - x1), double(y - y1))
                                                                            : kFar;
  }
  return std::isfinite(d) ? d : kFar;
}

int64_t roundToInt64(double v) {
  if (!(v == v)) return 0;
  return int64_t(std::clamp(std::nearbyint(v), -9.0e15, 9.0e15));
}

int64_t penHalf(int32_t penWidth) { return std::min<int64_t>(penWidth / 2, kMaxPenOffset); }

}  // namespace

std::string TIEVFontRec::GetFaceName() const {
  const auto end = std::find(FaceName.begin(), FaceName.end(), uint8_t(0));
  return Cp1252ToUtf8(std::string_view(reinterpret_cast<const char*>(FaceName.data()), size_t(end - FaceName.begin())));
}

void TIEVFontRec::SetFaceName(const std::string& Name) {
  const std::string bytes = Utf8ToCp1252(Name);
  FaceName.fill(0);
  std::memcpy(FaceName.data(), bytes.data(), std::min<size_t>(bytes.size(), FaceName.size() - 1));
}

double IEDistance(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  return length(double(int64_t(X2) - X1), double(int64_t(Y2) - Y1));
}

double IEDistancePointLine(int32_t X, int32_t Y, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  const double dx = double(int64_t(X2) - X1), dy = double(int64_t(Y2) - Y1);
  const double d = std::fabs(double(int64_t(X) - X1) * dy - double(int64_t(Y) - Y1) * dx) / length(dx, dy);
  return std::isfinite(d) ? d : kFar;
}

double IEDistancePointSegment(int32_t X, int32_t Y, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  return segmentDistance(X, Y, X1, Y1, X2, Y2);
}

double IEDistancePointPolyline(int32_t X, int32_t Y, const TPoint* Points, int32_t Count, int32_t BaseX, int32_t BaseY,
                               int32_t OffsetX, int32_t OffsetY, double ScaleX, double ScaleY, int32_t PenWidth,
                               bool Closed) {
  double result = kFar;
  if (!Points || Count <= 0) return result;
  auto mapped = [&](int i) {
    return std::pair<int64_t, int64_t>{roundToInt64(ScaleX * double(int64_t(Points[i].X) - BaseX) + OffsetX),
                                       roundToInt64(ScaleY * double(int64_t(Points[i].Y) - BaseY) + OffsetY)};
  };
  const int64_t half = PenWidth > 1 ? penHalf(PenWidth) : 0;
  auto segment = [&](std::pair<int64_t, int64_t> a, std::pair<int64_t, int64_t> b) {
    result = std::min(result, segmentDistance(X, Y, a.first, a.second, b.first, b.second));
    // The wide pen's offsets start at dy 2: the design tests the pen's body
    // from there, so the rows just beside a thin line stay as before.
    for (int64_t dx = -half; dx <= half; ++dx)
      for (int64_t dy = 2; dy <= half; ++dy)
        result = std::min(result, segmentDistance(X, Y, a.first + dx, a.second + dy, b.first + dx, b.second + dy));
  };
  // An open line of one point has no segment and is never near (it draws
  // nothing); closed, its closing segment is the point itself.
  std::pair<int64_t, int64_t> previous = mapped(0);
  const std::pair<int64_t, int64_t> first = previous;
  for (int i = 1; i < Count; ++i) {
    const auto current = mapped(i);
    segment(previous, current);
    previous = current;
  }
  if (Closed) segment(previous, first);
  return result;
}

double IEDistanceToEllipse(int32_t X, int32_t Y, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, bool Filled,
                           int32_t PenWidth) {
  double result = 2147483647;
  const int64_t w = int64_t(X2) - X1, h = int64_t(Y2) - Y1;
  const int64_t px = int64_t(X) - X1 - w / 2, py = int64_t(Y) - Y1 - h / 2;
  const int64_t half = penHalf(PenWidth);
  for (int64_t k = -half; k <= half; ++k) {
    const int64_t rx = w / 2 + k, ry = h / 2 + k;
    const double u = double(std::min(rx, ry));
    const double turn = std::clamp(std::trunc(2 * kPi * u), -1e12, 1e12);
    int64_t v = Filled ? int64_t(turn) : int64_t(turn) / 8;
    v = std::clamp<int64_t>(v, 2, kMaxEllipseVertices);
    int64_t ex = rx, ey = 0;
    for (int64_t i = 1; i < v; ++i) {
      const double a = 2 * kPi * double(i) / double(v);
      const int64_t nx = int64_t(std::trunc(double(rx) * std::cos(a)));
      const int64_t ny = int64_t(std::trunc(double(ry) * std::sin(a)));
      if (Filled)
        result = std::min(result, std::trunc(segmentDistance(px, py, 0, 0, nx, ny)));
      else
        result = std::min(result, segmentDistance(px, py, ex, ey, nx, ny));
      ex = nx;
      ey = ny;
    }
  }
  return result;
}

double IEDistanceToRectOutline(int32_t X, int32_t Y, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, bool Filled,
                               int32_t PenWidth) {
  double result = 2147483647;
  const int64_t half = penHalf(PenWidth);
  for (int64_t k = -half; k <= half; ++k) {
    const int64_t l = int64_t(X1) + k, t = int64_t(Y1) + k, r = int64_t(X2) + k, b = int64_t(Y2) + k;
    if (Filled && X >= l && X <= r && Y >= t && Y <= b) return 0;
    result = std::min({result, segmentDistance(X, Y, l, t, r, t), segmentDistance(X, Y, r, t, r, b),
                       segmentDistance(X, Y, r, b, l, b), segmentDistance(X, Y, l, b, l, t)});
  }
  return result;
}

void IEExtendRect(TRect& Rect, int32_t X, int32_t Y) {
  Rect.Left = std::min(Rect.Left, X);
  Rect.Right = std::max(Rect.Right, X);
  Rect.Top = std::min(Rect.Top, Y);
  Rect.Bottom = std::max(Rect.Bottom, Y);
}

double IEArcTan2(double X, double Y) { return std::atan2(Y, X); }

double IEArcCos(double V) {
  // -1 gives 0, not π: the angle readers rely on it (straight angles are
  // handled where they are measured).
  if (V == 1 || V == -1) return 0;
  return IEArcTan2(V, std::sqrt(1 - V * V));
}

double IEAngleOfVertex(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3) {
  const double ax = double(int64_t(X2) - X1), ay = double(int64_t(Y2) - Y1);
  const double bx = double(int64_t(X3) - X2), by = double(int64_t(Y3) - Y2);
  const double a = length(ax, ay), b = length(bx, by);
  if (a == 0 || b == 0) return 0;
  const double c = (bx * ax + ay * by) / (a * b);
  return std::fabs(c) <= 1 ? IEArcCos(c) : 0;
}

double IELineAngle(int X1, int Y1, int X2, int Y2) {
  const int64_t dx = int64_t(X2) - X1, dy = int64_t(Y1) - Y2;  // "up" is positive
  if (dx == 0) return dy > 0 ? kPi / 2 : dy < 0 ? 3 * kPi / 2 : 0;
  if (dy == 0) return dx < 0 ? kPi : 0;
  double a = std::atan2(double(dy), double(dx));
  if (a < 0) a += 2 * kPi;
  return a;
}

int32_t IEPointSide(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3) {
  const __int128 d1x = int64_t(X2) - X1, d1y = int64_t(Y2) - Y1;
  const __int128 d2x = int64_t(X3) - X1, d2y = int64_t(Y3) - Y1;
  const __int128 l = d1x * d2y, r = d1y * d2x;
  if (l > r) return 1;
  if (l < r) return -1;
  if (d1x * d2x < 0 || d1y * d2y < 0) return -1;
  return d1x * d1x + d1y * d1y < d2x * d2x + d2y * d2y ? 1 : 0;
}

double IEThreePointAngle(int X1, int Y1, int X2, int Y2, int X3, int Y3) {
  auto side = [](int64_t dx, int64_t dy) {
    const double l = length(double(dx), double(dy));
    return l == 0 ? 1.0 : l;
  };
  const double a = side(int64_t(X3) - X2, int64_t(Y3) - Y2);
  const double b = side(int64_t(X3) - X1, int64_t(Y3) - Y1);
  const double c = side(int64_t(X2) - X1, int64_t(Y2) - Y1);
  const double v = (c * c + a * a - b * b) / (2 * a * c);
  // The arccosine of -1 reads 0; a straight angle is π.
  double angle = !(v > -1) ? kPi : v >= 1 ? 0 : IEArcCos(v);
  if (IEPointSide(X1, Y1, X2, Y2, X3, Y3) == -1) angle = 2 * kPi - angle;
  return angle;
}

TFontStyles IEFontRecStyle(const TIEVFontRec* Rec) {
  TFontStyles s;
  if (!Rec) return s;
  if (Rec->Weight >= 700) s.Include(fsBold);
  if (Rec->Italic) s.Include(fsItalic);
  if (Rec->Underline) s.Include(fsUnderline);
  if (Rec->StrikeOut) s.Include(fsStrikeOut);
  return s;
}
