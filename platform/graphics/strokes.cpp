// Wide and geometric pens (caps, joins, dashes) and the arc family: Arc,
// ArcTo, AngleArc, Chord and Pie.
#include <cmath>
#include <map>

#include "platform/graphics/internal.h"

namespace vep::gfx::detail {
namespace {

// Turns paths of device points into painted strokes and builds the arc shapes on top of that. The
// arc functions reduce their curve to a polyline, and penPath then draws it line by line for a
// one-pixel pen or hands it to strokePath for a wider one. strokePath cuts the path into pieces,
// gathers the quads, joins and caps of each piece in a Coverage, and paints its rows only at the
// end. The arc calls read origin, pen and arc direction from the context's state, and ArcTo and
// AngleArc also move its pen position.
constexpr double kPi = 3.14159265358979323846;
// GDI's default miter limit: a miter longer than 10 half-widths becomes a bevel.
constexpr double kMiterLimit = 10.0;

// Pixel (x, y) stands for the point (x, y), as one-pixel lines through whole
// coordinates light it; a shape covers the pixels whose points lie in it, left
// and top edges included, right and bottom ones excluded.
class Coverage {
 public:
  Coverage(int width, int height) : width_(width), height_(height) {}

  // Intersects each row with all edges and keeps only the outermost two crossings, so the polygon
  // must be convex, while its winding doesn't matter. The square (1,1) to (4,4) gives rows 1 to 3,
  // each with the span [1, 4).
  void convex(const std::vector<PointF>& poly) {
    if (poly.size() < 3) return;
    double top = poly[0].y, bottom = poly[0].y;
    for (const PointF& p : poly) {
      top = std::min(top, p.y);
      bottom = std::max(bottom, p.y);
    }
    // Rounding both limits up includes the top and excludes the bottom: 1.5 to 3.5 covers rows 2
    // and 3, and so does 2 to 4.
    const int y0 = std::max(int(std::ceil(top)), 0), y1 = std::min(int(std::ceil(bottom)), height_);
    for (int y = y0; y < y1; ++y) {
      double lo = 1e300, hi = -1e300;
      for (size_t i = 0; i < poly.size(); ++i) {
        const PointF& a = poly[i];
        const PointF& b = poly[(i + 1) % poly.size()];
        // A horizontal edge has no single crossing and would divide by zero below, so it gives
        // both its ends when it lies on the row.
        if (a.y == b.y) {
          if (a.y == y) {
            lo = std::min({lo, a.x, b.x});
            hi = std::max({hi, a.x, b.x});
          }
          continue;
        }
        if ((y < a.y && y < b.y) || (y > a.y && y > b.y)) continue;
        const double x = a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y);
        lo = std::min(lo, x);
        hi = std::max(hi, x);
      }
      add(y, lo, hi);
    }
  }

  // Each row gets the chord at its height. With r = 2.5 at (5, 5), row 3 has dy = -2 and half =
  // 1.5, so 3.5 to 6.5 lights pixels 4 to 6. The clamp to zero keeps rounding near the rim from
  // reaching sqrt as a negative.
  void disc(double cx, double cy, double r) {
    if (r <= 0) return;
    const int y0 = std::max(int(std::ceil(cy - r)), 0), y1 = std::min(int(std::ceil(cy + r)), height_);
    for (int y = y0; y < y1; ++y) {
      const double dy = y - cy, half = std::sqrt(std::max(0.0, r * r - dy * dy));
      add(y, cx - half, cx + half);
    }
  }

  const std::map<int, SpanList>& rows() const { return rows_; }

 private:
  // The negated test drops empty spans, rows no edge crossed (lo still 1e300) and NaN alike.
  void add(int y, double lo, double hi) {
    if (!(lo < hi)) return;
    // Clamping happens on doubles, before the casts, so huge coordinates can't overflow int. A
    // span may still stick out one pixel on either side of the width.
    const double a = std::max(std::ceil(lo), -1.0), b = std::min(std::ceil(hi), double(width_) + 1);
    if (a < b) rows_[y].push_back({int(a), int(b)});
  }
  int width_, height_;
  std::map<int, SpanList> rows_;
};

PointF minus(PointF a, PointF b) { return {a.x - b.x, a.y - b.y}; }
PointF plus(PointF a, PointF b) { return {a.x + b.x, a.y + b.y}; }
PointF scaled(PointF a, double k) { return {a.x * k, a.y * k}; }
double length(PointF a) { return std::hypot(a.x, a.y); }
// The unit normal of direction d, half a pen wide.
PointF normalOf(PointF d, double half) {
  const double n = length(d);
  // A quarter turn of d: (1, 0) with half 2 gives (0, 2), which is downwards on screen. A zero
  // direction gives a zero normal, and the shapes built from it cover nothing.
  return n == 0 ? PointF{} : PointF{-d.y / n * half, d.x / n * half};
}

struct StrokeShape {
  double half;
  UINT cap;
  UINT join;
};

// `direction` must point out of the path; its length doesn't matter. A flat cap adds nothing,
// since the segment's quad already ends square at the point.
void addCap(Coverage& cover, const StrokeShape& k, PointF end, PointF direction) {
  if (k.cap == PS_ENDCAP_ROUND) {
    cover.disc(end.x, end.y, k.half);
  } else if (k.cap == PS_ENDCAP_SQUARE) {
    const double n = length(direction);
    if (n == 0) return;
    const PointF out = scaled(direction, k.half / n), side = normalOf(direction, k.half);
    const PointF far = plus(end, out);
    cover.convex({plus(end, side), plus(far, side), minus(far, side), minus(end, side)});
  }
}

// Fills the wedge that the quads of two meeting segments leave open on the outer side of a corner.
// `in` and `out` both follow the direction of travel.
void addJoin(Coverage& cover, const StrokeShape& k, PointF at, PointF in, PointF out) {
  if (k.join == PS_JOIN_ROUND) {
    cover.disc(at.x, at.y, k.half);
    return;
  }
  const PointF n1 = normalOf(in, k.half), n2 = normalOf(out, k.half);
  const double turn = in.x * out.y - in.y * out.x;
  // Straight on or straight back leaves no wedge to fill, and returning here also keeps `det`, the
  // same cross product, from being zero in the division below.
  if (turn == 0) return;
  // The outer side of the corner is the one the path turns away from.
  const double sign = turn > 0 ? -1 : 1;
  const PointF a = plus(at, scaled(n1, sign)), b = plus(at, scaled(n2, sign));
  if (k.join == PS_JOIN_MITER) {
    // The miter tip: where the two outer edges meet.
    const PointF d1 = in, d2 = out;
    const double det = d1.x * d2.y - d1.y * d2.x;
    const PointF ab = minus(b, a);
    // Solves for the point on the first outer edge that also lies on the second. For half 2, in
    // (1, 0) and out (0, 1) at the origin, a is (0, -2), b is (2, 0), t is 2 and the tip is (2,
    // -2).
    const double t = (ab.x * d2.y - ab.y * d2.x) / det;
    const PointF tip = plus(a, scaled(d1, t));
    if (length(minus(tip, at)) <= kMiterLimit * k.half) {
      cover.convex({at, a, tip, b});
      return;
    }
  }
  // The bevel, which also serves miters beyond the limit.
  cover.convex({at, a, b});
}

// One piece of the path (a dash or the whole path) with its joins and caps.
void addPiece(Coverage& cover, const StrokeShape& k, const std::vector<PointF>& pts, bool closed) {
  if (pts.empty()) return;
  if (pts.size() == 1) {
    // A dot: a round or square pen still marks it.
    if (k.cap == PS_ENDCAP_ROUND) cover.disc(pts[0].x, pts[0].y, k.half);
    // With a single point there is no direction to follow, so the square lies along the axes. A
    // flat cap draws no dot.
    if (k.cap == PS_ENDCAP_SQUARE)
      cover.convex({{pts[0].x - k.half, pts[0].y - k.half}, {pts[0].x + k.half, pts[0].y - k.half},
                    {pts[0].x + k.half, pts[0].y + k.half}, {pts[0].x - k.half, pts[0].y + k.half}});
    return;
  }
  // A closed path has one more segment, from the last point back to the first.
  const size_t n = pts.size(), segments = closed ? n : n - 1;
  for (size_t i = 0; i < segments; ++i) {
    const PointF a = pts[i], b = pts[(i + 1) % n];
    const PointF side = normalOf(minus(b, a), k.half);
    cover.convex({plus(a, side), plus(b, side), minus(b, side), minus(a, side)});
  }
  // Closed paths have a join at every point, open ones only at inner points. Adding n before
  // subtracting 1 keeps the unsigned index from wrapping below zero.
  for (size_t i = closed ? 0 : 1; i < (closed ? n : n - 1); ++i) {
    const PointF prev = pts[(i + n - 1) % n], at = pts[i], next = pts[(i + 1) % n];
    addJoin(cover, k, at, minus(at, prev), minus(next, at));
  }
  if (!closed) {
    addCap(cover, k, pts[0], minus(pts[0], pts[1]));
    addCap(cover, k, pts[n - 1], minus(pts[n - 1], pts[n - 2]));
  }
}

// Dash and gap lengths of a geometric pen, scaled by its width; empty = solid.
std::vector<double> dashesOf(const LOGPEN& pen, double width) {
  if ((pen.lopnStyle & PS_TYPE_MASK) != PS_GEOMETRIC) return {};  // wide cosmetic pens are solid
  // Entries at even positions are ink, those at odd positions gaps. A dashed pen 4 wide draws 12
  // and skips 4.
  switch (pen.lopnStyle & PS_STYLE_MASK) {
    case PS_DASH: return {3 * width, width};
    case PS_DOT: return {width, width};
    case PS_DASHDOT: return {3 * width, width, width, width};
    case PS_DASHDOTDOT: return {3 * width, width, width, width, width, width};
    case PS_USERSTYLE: {
      // The caller's lengths are taken as they are, without the width factor. If they add up to
      // zero the pen counts as solid, because a period of zero would never move the walk in
      // strokePath forward.
      std::vector<double> v;
      for (DWORD d : pen.lopnDashes) v.push_back(double(d));
      double total = 0;
      for (double d : v) total += d;
      return total > 0 ? v : std::vector<double>{};
    }
    default: return {};
  }
}

}  // namespace

void Painter::strokePath(const std::vector<PointF>& input, bool closed, const LOGPEN& pen) {
  if (!t_ || (pen.lopnStyle & PS_STYLE_MASK) == PS_NULL || input.empty()) return;
  // Repeated points are dropped because a segment without length has no direction for its normal,
  // joins or caps.
  std::vector<PointF> pts;
  for (const PointF& p : input)
    if (pts.empty() || p.x != pts.back().x || p.y != pts.back().y) pts.push_back(p);
  if (closed && pts.size() > 1 && pts.front().x == pts.back().x && pts.front().y == pts.back().y) pts.pop_back();
  // Two points can't enclose anything, so they are drawn as an open line with caps.
  if (closed && pts.size() < 3) closed = false;
  const double width = std::max(pen.lopnWidth.X, 1);
  StrokeShape k{width / 2, pen.lopnStyle & PS_ENDCAP_MASK, pen.lopnStyle & PS_JOIN_MASK};
  // One coverage collects the whole stroke before painting. Filling shape by shape would apply the
  // raster operation several times where segments, joins and caps overlap, and an XOR pen would
  // cancel itself there.
  Coverage cover(width_, height_);
  const std::vector<double> dashes = dashesOf(pen, width);
  if (dashes.empty()) {
    addPiece(cover, k, pts, closed);
  } else {
    // Walk the path, cutting it into dashes; each dash has its own caps. Parts of the path
    // out of sight only move the dash pattern on, arithmetically: a path of huge
    // coordinates costs what its visible part costs.
    if (closed) pts.push_back(pts.front());
    // `dash` is the current pattern entry and `left` what remains of it. Both carry over from
    // segment to segment, so the pattern runs on around corners.
    size_t dash = 0;
    double left = dashes[0];
    double period = 0;
    for (double d : dashes) period += d;
    std::vector<PointF> piece{pts[0]};
    // Segment bodies and caps reach less than a full pen width from the path, so dashes outside
    // this margin can't touch the target.
    const double margin = width + 2;
    const double box[4] = {-margin, -margin, width_ + margin, height_ + margin};
    // Moves the pattern on by `distance` without drawing and restarts the piece at `to`. A zero
    // distance must change nothing: otherwise a dash running through a visible corner would be cut
    // in two.
    auto skip = [&](double distance, PointF to) {
      if (!(distance > 0)) return;
      if (dash % 2 == 0 && piece.size() > 1) addPiece(cover, k, piece, false);
      if (distance < left) {
        left -= distance;
      } else {
        distance -= left;
        dash = (dash + 1) % dashes.size();
        left = dashes[dash];
        // Whole periods change nothing, so the loop below makes at most about one round of the
        // pattern. With {12, 4} at its start and distance 45, 33 remain after the first dash, 33
        // mod 16 is 1, and the gap has 3 left.
        distance = std::fmod(distance, period);
        while (distance >= left) {
          distance -= left;
          dash = (dash + 1) % dashes.size();
          left = dashes[dash];
        }
        left -= distance;
      }
      piece.assign(1, to);
    };
    for (size_t i = 0; i + 1 < pts.size(); ++i) {
      const PointF from = pts[i], to = pts[i + 1], d = minus(to, from);
      const double total = length(d);
      // The part of the segment inside the box (Liang-Barsky).
      double t0 = 0, t1 = 1;
      // One entry for each side: left, top, right, bottom. A negative p means the segment enters
      // across that side and raises t0, a positive one means it leaves and lowers t1.
      const double p[4] = {-d.x, -d.y, d.x, d.y};
      const double q[4] = {from.x - box[0], from.y - box[1], box[2] - from.x, box[3] - from.y};
      for (int e = 0; e < 4 && t0 <= t1; ++e) {
        // Parallel to this side: outside it, no part is visible, and t1 = -1 forces the rejection.
        if (p[e] == 0) {
          if (q[e] < 0) t1 = -1;
        } else {
          const double r = q[e] / p[e];
          if (p[e] < 0)
            t0 = std::max(t0, r);
          else
            t1 = std::min(t1, r);
        }
      }
      if (t0 > t1) {
        skip(total, to);
        continue;
      }
      PointF a = plus(from, scaled(d, t0));
      const PointF b = plus(from, scaled(d, t1));
      skip(total * t0, a);
      double remaining = length(minus(b, a));
      while (remaining > 0) {
        // Goes to the end of the dash or of the segment, whichever comes first, so one of the two
        // counters reaches exactly zero in each round.
        const double step = std::min(left, remaining);
        const PointF dd = minus(b, a);
        const PointF c = plus(a, scaled(dd, step / length(dd)));
        // At the end of a segment the corner stays in the piece, so a dash bent around it gets a
        // join there.
        if (dash % 2 == 0) piece.push_back(c);
        a = c;
        remaining -= step;
        left -= step;
        if (left <= 0) {
          if (dash % 2 == 0) addPiece(cover, k, piece, false);
          dash = (dash + 1) % dashes.size();
          left = dashes[dash];
          piece.assign(1, a);
        }
      }
      skip(total * (1 - t1), to);
    }
    // The path ended within a dash. A piece of one point is only a start that was never drawn on,
    // and would otherwise appear as a dot.
    if (dash % 2 == 0 && piece.size() > 1) addPiece(cover, k, piece, false);
  }
  const BrushState ink = solidBrush(pen.lopnColor);
  for (const auto& [y, spans] : cover.rows())
    for (const Span& s : normalize(spans)) fillSpan(y, s.x0, s.x1, ink, s_.rop2);
}

}  // namespace vep::gfx::detail

using namespace vep::gfx::detail;

// Returns null for a missing brush, an unknown style, too great a width or a style array that
// doesn't fit the style. The array is copied, so the caller may free it afterwards.
HPEN ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* brush, DWORD styleCount, const DWORD* styles) {
  const UINT kind = style & PS_STYLE_MASK;
  if (!brush || kind > PS_ALTERNATE || width > (1u << 20)) return nullptr;
  if (kind == PS_USERSTYLE && (styleCount == 0 || styleCount > 16 || !styles)) return nullptr;
  if (kind != PS_USERSTYLE && styleCount != 0) return nullptr;
  // A cosmetic pen is one pixel wide.
  if ((style & PS_TYPE_MASK) == PS_COSMETIC && width != 1) return nullptr;
  LOGPEN lp = penOf(brush->lbColor, int(width), style);
  if (kind == PS_USERSTYLE) lp.lopnDashes.assign(styles, styles + styleCount);
  // A hollow brush makes the pen invisible, while its type, cap and join bits are kept.
  if (brush->lbStyle == BS_NULL) lp.lopnStyle = (style & ~PS_STYLE_MASK) | PS_NULL;
  return CreatePenIndirect(lp);
}

namespace {

// Points of an arc of the ellipse inscribed in device box r, from the radial
// through `from` to the radial through `to` in the context's direction.
std::vector<PointF> arcPoints(const TRect& r, PointF from, PointF to, bool clockwise) {
  // Right and bottom are exclusive, so the curve runs through the last pixel inside: a box from 0
  // to 11 has centre 5 and radius 5 and reaches from 0 to 10.
  const double cx = (r.Left + r.Right - 1) / 2.0, cy = (r.Top + r.Bottom - 1) / 2.0;
  const double rx = (r.Right - r.Left - 1) / 2.0, ry = (r.Bottom - r.Top - 1) / 2.0;
  // Angles grow counter-clockwise on screen, where y points down.
  const double start = std::atan2(-(from.y - cy), from.x - cx);
  const double end = std::atan2(-(to.y - cy), to.x - cx);
  // Brought to the wanted sign by whole turns: from 90 to 0 degrees is -90 clockwise but 270
  // counter-clockwise. Equal radials give a full ellipse, as both loops also move a sweep of zero.
  double sweep = end - start;
  if (clockwise) {
    while (sweep >= 0) sweep -= 2 * kPi;
  } else {
    while (sweep <= 0) sweep += 2 * kPi;
  }
  // Chords of about 1.5 pixels on the larger radius: a full circle of radius 50 takes 210 steps.
  // The limits keep tiny arcs round and huge ones affordable.
  const int steps = std::clamp(int(std::ceil(std::abs(sweep) * std::max({rx, ry, 1.0}) / 1.5)), 4, 4096);
  std::vector<PointF> pts;
  for (int i = 0; i <= steps; ++i) {
    const double a = start + sweep * i / steps;
    pts.push_back({cx + rx * std::cos(a), cy - ry * std::sin(a)});
  }
  return pts;
}

// The corners may come in any order; sorting them keeps the width and height from being negative.
TRect deviceBox(HDC dc, int l, int t, int r, int b) {
  const TPoint o = dc->State().origin;
  return TRect(std::min(l, r) + o.X, std::min(t, b) + o.Y, std::max(l, r) + o.X, std::max(t, b) + o.Y);
}

PointF devicePoint(HDC dc, int x, int y) {
  const TPoint o = dc->State().origin;
  return {double(x) + o.X, double(y) + o.Y};
}

TPoint rounded(PointF p) { return {int(std::lround(p.x)), int(std::lround(p.y))}; }

// Draws a path of device points with the context's pen: one-pixel pens along
// the rounded points (each end excluded, as LineTo), wide pens as a stroke.
void penPath(Painter& p, const std::vector<PointF>& pts, bool closed) {
  const LOGPEN& pen = p.state().pen;
  if (pen.lopnWidth.X > 1) {
    p.strokePath(pts, closed, pen);
    return;
  }
  int phase = 0;
  // Neighbouring points that round to the same pixel are merged, so they make no lines without
  // length.
  std::vector<TPoint> q;
  for (const PointF& f : pts) {
    const TPoint r = rounded(f);
    if (q.empty() || r != q.back()) q.push_back(r);
  }
  if (closed && q.size() > 1) q.push_back(q.front());
  for (size_t i = 0; i + 1 < q.size(); ++i) p.penLine(q[i], q[i + 1], pen, phase);
}

// Open is the bare curve. Chord joins its ends directly and Pie through the centre, and these two
// are also filled.
enum class ArcKind { Open, Chord, Pie };

// The start and end points only give directions from the centre and needn't lie on the ellipse. An
// empty box fails before anything is drawn or moved.
bool drawArc(HDC dc, int l, int t, int r, int b, int xs, int ys, int xe, int ye, ArcKind kind, bool moveTo) {
  if (!dc) return false;
  DcState& s = dc->State();
  const TRect box = deviceBox(dc, l, t, r, b);
  if (box.Width() <= 0 || box.Height() <= 0) return false;
  std::vector<PointF> pts =
      arcPoints(box, devicePoint(dc, xs, ys), devicePoint(dc, xe, ye), s.arcDirection == AD_CLOCKWISE);
  Painter p(*dc);
  if (moveTo) {
    const PointF from = devicePoint(dc, s.penPos.X, s.penPos.Y);
    // ArcTo's line from the pen position to the start of the arc becomes the first segment, so a
    // wide pen joins the two.
    pts.insert(pts.begin(), from);
  }
  if (p.ok()) {
    if (kind != ArcKind::Open) {
      std::vector<PointF> outline = pts;
      // Placed after the arc's end, the centre makes the closed outline run from the end to the
      // centre and back to the start.
      if (kind == ArcKind::Pie) outline.push_back({(box.Left + box.Right - 1) / 2.0, (box.Top + box.Bottom - 1) / 2.0});
      std::vector<TPoint> poly;
      for (const PointF& f : outline) poly.push_back(rounded(f));
      // The fill comes first so that the outline lies on top of it.
      p.fillRegion(polygonRegion(poly.data(), int(poly.size()), ALTERNATE, 0, p.target().Height()), s.brush, s.rop2);
      penPath(p, outline, true);
    } else {
      penPath(p, pts, false);
    }
  }
  // The pen position is kept in logical coordinates, so the origin is taken off again. It moves
  // even when the painter has nothing to draw on.
  if (moveTo) {
    const TPoint end = rounded(pts.back());
    s.penPos = TPoint(end.X - s.origin.X, end.Y - s.origin.Y);
  }
  return true;
}

}  // namespace

// Returns the previous direction; 0 means the call was refused and nothing changed.
int SetArcDirection(HDC dc, int direction) {
  if (!dc || (direction != AD_COUNTERCLOCKWISE && direction != AD_CLOCKWISE)) return 0;
  const int old = dc->State().arcDirection;
  dc->State().arcDirection = direction;
  return old;
}

int GetArcDirection(HDC dc) { return dc ? dc->State().arcDirection : 0; }

bool Arc(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd) {
  return drawArc(dc, left, top, right, bottom, xStart, yStart, xEnd, yEnd, ArcKind::Open, false);
}

bool ArcTo(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd) {
  return drawArc(dc, left, top, right, bottom, xStart, yStart, xEnd, yEnd, ArcKind::Open, true);
}

bool Chord(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd) {
  return drawArc(dc, left, top, right, bottom, xStart, yStart, xEnd, yEnd, ArcKind::Chord, false);
}

bool Pie(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd) {
  return drawArc(dc, left, top, right, bottom, xStart, yStart, xEnd, yEnd, ArcKind::Pie, false);
}

// The path starts at the pen position, so a line leads to the arc. The sweep isn't reduced to one
// turn: 720 degrees goes around twice.
bool AngleArc(HDC dc, int x, int y, DWORD radius, float startAngle, float sweepAngle) {
  if (!dc || radius > (1u << 24)) return false;
  DcState& s = dc->State();
  const double r = radius, a0 = startAngle * kPi / 180, sweep = sweepAngle * kPi / 180;
  const PointF c = devicePoint(dc, x, y);
  std::vector<PointF> pts{devicePoint(dc, s.penPos.X, s.penPos.Y)};
  // At least one step, so that a zero sweep or radius still yields an end point for the pen
  // position.
  const int steps = std::clamp(int(std::ceil(std::abs(sweep) * std::max(r, 1.0) / 1.5)), 1, 4096);
  // A positive sweep turns counter-clockwise whatever the arc direction.
  for (int i = 0; i <= steps; ++i) {
    const double a = a0 + sweep * i / steps;
    pts.push_back({c.x + r * std::cos(a), c.y - r * std::sin(a)});
  }
  {
    Painter p(*dc);
    if (p.ok()) penPath(p, pts, false);
  }
  const TPoint end = rounded(pts.back());
  s.penPos = TPoint(end.X - s.origin.X, end.Y - s.origin.Y);
  return true;
}
