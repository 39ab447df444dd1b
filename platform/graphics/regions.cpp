// Regions: the band representation, shape rasterisation, the HRGN functions and
// clipping of device contexts.
#include "platform/regions.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/internal.h"

namespace vep::gfx::detail {

// Holds a region as bands ordered from top to bottom, each a half-open run of rows that share one
// sorted list of half-open x spans. Shapes are rasterised row by row into span lists, which
// fromRows and appendBand fold into bands, and combine merges two regions in a sweep over their
// edges. The HRGN functions look up the region behind a handle and work on it, and the drawing
// ones move a copy by the context's origin before a Painter fills it. The context's clip is kept
// in device coordinates, and having none means the whole target.
SpanList normalize(SpanList spans) {
  spans.erase(std::remove_if(spans.begin(), spans.end(), [](const Span& s) { return s.x1 <= s.x0; }), spans.end());
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.x0 < b.x0; });
  SpanList out;
  for (const Span& s : spans) {
    // Touching spans merge as well as overlapping ones: {0,5} and {5,9} become {0,9}, so equal
    // pixel sets get equal lists, which appendBand's comparison relies on. The max matters when a
    // later span ends inside an earlier one, as {2,4} does in {0,10}.
    if (!out.empty() && s.x0 <= out.back().x1)
      out.back().x1 = std::max(out.back().x1, s.x1);
    else
      out.push_back(s);
  }
  return out;
}

namespace {

bool applyMode(bool a, bool b, int mode) {
  switch (mode) {
    case RGN_AND: return a && b;
    case RGN_OR: return a || b;
    case RGN_XOR: return a != b;
    case RGN_DIFF: return a && !b;
    default: return a;  // RGN_COPY
  }
}

// Whether x lies in a span of `list`, walking index i forward (x only grows).
bool inside(const SpanList& list, size_t& i, int x) {
  while (i < list.size() && list[i].x1 <= x) ++i;
  return i < list.size() && list[i].x0 <= x;
}

}  // namespace

// Cuts the x axis at the span ends of both lists. Membership cannot change between two cuts, so a
// test at the left end decides the whole piece. For {0,10} and {5,15} the cuts are 0, 5, 10, 15,
// and RGN_XOR keeps {0,5} and {10,15}. Both lists must be sorted, because the indices only walk
// forward.
SpanList combineSpans(const SpanList& a, const SpanList& b, int mode) {
  std::vector<int> xs;
  xs.reserve(2 * (a.size() + b.size()));
  for (const Span& s : a) xs.insert(xs.end(), {s.x0, s.x1});
  for (const Span& s : b) xs.insert(xs.end(), {s.x0, s.x1});
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  SpanList out;
  size_t ia = 0, ib = 0;
  for (size_t k = 0; k + 1 < xs.size(); ++k) {
    int x = xs[k], x2 = xs[k + 1];
    bool ina = inside(a, ia, x), inb = inside(b, ib, x);
    if (!applyMode(ina, inb, mode)) continue;
    // Joins pieces that meet at a cut; RGN_OR of the spans above would otherwise give three pieces
    // instead of {0,15}.
    if (!out.empty() && out.back().x1 == x)
      out.back().x1 = x2;
    else
      out.push_back({x, x2});
  }
  return out;
}

// Bands must be appended from top to bottom with normalised spans; rowSpans searches them by that
// order. An empty span list adds nothing and so leaves a gap.
void Region::appendBand(int top, int bottom, SpanList spans) {
  if (spans.empty() || bottom <= top) return;
  // Extending the last band when the spans match keeps one form for one area, so kind can judge a
  // region by counting.
  if (!bands_.empty() && bands_.back().bottom == top && bands_.back().spans == spans) {
    bands_.back().bottom = bottom;
    return;
  }
  bands_.push_back({top, bottom, std::move(spans)});
}

Region Region::fromRect(const TRect& r) {
  Region g;
  auto limited = [](int v) { return std::clamp(v, -kRegionCoordLimit, kRegionCoordLimit); };
  const int left = limited(r.Left), top = limited(r.Top), right = limited(r.Right), bottom = limited(r.Bottom);
  // A rectangle that lies wholly beyond the limit collapses in the clamp and gives an empty
  // region.
  if (left < right && top < bottom) g.appendBand(top, bottom, {{left, right}});
  return g;
}

Region Region::fromRows(int top, std::vector<SpanList> rows) {
  Region g;
  for (size_t i = 0; i < rows.size(); ++i) g.appendBand(top + int(i), top + int(i) + 1, normalize(std::move(rows[i])));
  return g;
}

// The same sweep as combineSpans, along y. The cuts include the band edges of both regions, so
// within one strip each side has a fixed span list. The result is built apart from a and b.
Region Region::combine(const Region& a, const Region& b, int mode) {
  if (mode == RGN_COPY) return a;
  std::vector<int> ys;
  for (const Band& x : a.bands_) ys.insert(ys.end(), {x.top, x.bottom});
  for (const Band& x : b.bands_) ys.insert(ys.end(), {x.top, x.bottom});
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  static const SpanList kNone;
  Region out;
  size_t ia = 0, ib = 0;
  for (size_t k = 0; k + 1 < ys.size(); ++k) {
    int y = ys[k];
    while (ia < a.bands_.size() && a.bands_[ia].bottom <= y) ++ia;
    while (ib < b.bands_.size() && b.bands_[ib].bottom <= y) ++ib;
    // A strip that falls in a gap between bands still has to be combined, with kNone for the
    // missing side: RGN_OR and RGN_DIFF can keep spans of a where b has none.
    const SpanList& sa = ia < a.bands_.size() && a.bands_[ia].top <= y ? a.bands_[ia].spans : kNone;
    const SpanList& sb = ib < b.bands_.size() && b.bands_[ib].top <= y ? b.bands_[ib].spans : kNone;
    out.appendBand(y, ys[k + 1], combineSpans(sa, sb, mode));
  }
  return out;
}

TRect Region::box() const {
  if (bands_.empty()) return {};
  // The first and last band give the vertical extent outright. The horizontal one has to be
  // searched, but sorted spans mean that only the two ends of a band count.
  TRect r(bands_.front().spans.front().x0, bands_.front().top, bands_.front().spans.back().x1,
          bands_.back().bottom);
  for (const Band& b : bands_) {
    r.Left = std::min(r.Left, b.spans.front().x0);
    r.Right = std::max(r.Right, b.spans.back().x1);
  }
  return r;
}

int Region::kind() const {
  if (bands_.empty()) return NULLREGION;
  return bands_.size() == 1 && bands_[0].spans.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

const SpanList* Region::rowSpans(int y) const {
  // Finds the first band whose bottom is greater than y. Bottoms are exclusive, so with bands 0..5
  // and 5..9, y = 5 finds the second. If the band found starts below y, the row lies in a gap.
  auto it = std::upper_bound(bands_.begin(), bands_.end(), y, [](int v, const Band& b) { return v < b.bottom; });
  if (it == bands_.end() || it->top > y) return nullptr;
  return &it->spans;
}

bool Region::contains(int x, int y) const {
  const SpanList* row = rowSpans(y);
  if (!row) return false;
  for (const Span& s : *row)
    if (x >= s.x0 && x < s.x1) return true;
  return false;
}

bool Region::intersects(const TRect& r) const {
  if (r.IsEmpty()) return false;
  return !combine(*this, fromRect(r), RGN_AND).empty();
}

void Region::offset(int dx, int dy) {
  // Coordinates saturate at the region limit, far outside any drawing surface;
  // what collapses there is dropped and the bands are joined again.
  auto moved = [](int v, int d) {
    return int(std::clamp<int64_t>(int64_t(v) + d, -kRegionCoordLimit, kRegionCoordLimit));
  };
  std::vector<Band> old;
  // Empties bands_ so that appendBand can rebuild it; clamping cannot reverse the order of the
  // bands. What was clamped is lost, so moving back by the opposite offset need not restore the
  // region.
  old.swap(bands_);
  for (Band& b : old) {
    SpanList spans;
    for (const Span& s : b.spans) {
      const Span m{moved(s.x0, dx), moved(s.x1, dx)};
      if (m.x0 < m.x1) spans.push_back(m);
    }
    appendBand(moved(b.top, dy), moved(b.bottom, dy), std::move(spans));
  }
}

// ---------------------------------------------------------------------------
// Shapes: a pixel belongs to a shape when its centre (x + 0.5, y + 0.5) lies
// inside, so a rectangle's right and bottom edges are excluded as in GDI.

namespace {

// The first pixel whose centre is at or right of x (kept within int range).
int firstPixelFrom(double x) {
  constexpr double kLimit = 1 << 30;
  // Pixel p has its centre at p + 0.5, so the smallest p that qualifies is ceil(x - 0.5): 2.5
  // gives 2 and 2.6 gives 3. Using this for both ends of a span makes the right end exclusive, so
  // shapes that share an edge neither overlap nor leave a gap there.
  return int(std::ceil(std::clamp(x, -kLimit, kLimit) - 0.5));
}

}  // namespace

Region polygonRegion(const TPoint* points, int count, int mode, int rowsFrom, int rowsTo) {
  if (!points || count < 3) return {};
  return polyPolygonRegion(points, &count, 1, mode, rowsFrom, rowsTo);
}

// A scanline fill: edges sorted by first row join the active list when y reaches them and leave at
// their y1, and the sorted crossings of a row are turned into spans. The polygons share these
// crossings, so one inside another cuts a hole under ALTERNATE. The points array must hold the sum
// of counts; a polygon with fewer than three points is skipped, but its points are still stepped
// over.
Region polyPolygonRegion(const TPoint* points, const int* counts, int polygons, int mode, int rowsFrom, int rowsTo) {
  if (!points || !counts || polygons <= 0) return {};
  // Every polygon closes on itself; an edge crosses the rows whose centres lie in [y0, y1).
  struct Edge {
    TPoint a, b;
    int y0, y1;
  };
  std::vector<Edge> edges;
  size_t at = 0;
  for (int k = 0; k < polygons; ++k) {
    const int n = counts[k];
    if (n < 0) return {};
    for (int i = 0; n >= 3 && i < n; ++i) {
      const TPoint& a = points[at + size_t(i)];
      const TPoint& b = points[at + size_t((i + 1) % n)];
      // A horizontal edge crosses no row centre and would divide by zero in the crossing formula.
      if (a.Y == b.Y) continue;
      // Only the row range is clipped to rowsFrom and rowsTo; a and b stay whole, so the slope is
      // unaffected. An edge outside the range ends up with y1 <= y0 and is removed.
      edges.push_back({a, b, std::max(std::min(a.Y, b.Y), rowsFrom), std::min(std::max(a.Y, b.Y), rowsTo)});
      if (edges.back().y1 <= edges.back().y0) edges.pop_back();
    }
    at += size_t(n);
  }
  if (edges.empty()) return {};
  std::sort(edges.begin(), edges.end(), [](const Edge& p, const Edge& q) { return p.y0 < q.y0; });
  int minY = edges.front().y0, maxY = minY;
  for (const Edge& e : edges) maxY = std::max(maxY, e.y1);
  struct Crossing {
    double x;
    int dir;
  };
  std::vector<SpanList> rows(size_t(maxY - minY));
  std::vector<Crossing> xs;
  std::vector<const Edge*> active;
  size_t next = 0;
  for (int y = minY; y < maxY; ++y) {
    while (next < edges.size() && edges[next].y0 <= y) active.push_back(&edges[next++]);
    std::erase_if(active, [y](const Edge* e) { return e->y1 <= y; });
    const double yc = y + 0.5;
    xs.clear();
    for (const Edge* e : active) {
      const TPoint& a = e->a;
      const TPoint& b = e->b;
      const double y0 = std::min(a.Y, b.Y), y1 = std::max(a.Y, b.Y);
      if (yc < y0 || yc >= y1) continue;
      // For an edge from (0,0) to (10,4), row 1 has yc = 1.5 and x = 1.5 * 10 / 4 = 3.75, so a
      // span that starts there begins at pixel 4.
      const double x = a.X + (yc - a.Y) * (double(b.X) - a.X) / (double(b.Y) - a.Y);
      xs.push_back({x, b.Y > a.Y ? 1 : -1});
    }
    std::sort(xs.begin(), xs.end(), [](const Crossing& p, const Crossing& q) { return p.x < q.x; });
    SpanList& row = rows[size_t(y - minY)];
    if (mode == WINDING) {
      // The running sum of edge directions is nonzero inside the shape. Two nested squares drawn
      // the same way round give 1, 2, 1 across a row, so the middle is filled too; the pairs taken
      // in the other branch would leave it open. Touching spans are joined later by normalize.
      int w = 0;
      for (size_t k = 0; k + 1 < xs.size(); ++k) {
        w += xs[k].dir;
        if (w != 0) row.push_back({firstPixelFrom(xs[k].x), firstPixelFrom(xs[k + 1].x)});
      }
    } else {
      for (size_t k = 0; k + 1 < xs.size(); k += 2)
        row.push_back({firstPixelFrom(xs[k].x), firstPixelFrom(xs[k + 1].x)});
    }
  }
  return Region::fromRows(minY, std::move(rows));
}

Region ellipseRegion(int left, int top, int right, int bottom, int rowsFrom, int rowsTo) {
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  if (right == left || bottom == top) return {};
  double cx = (double(left) + right) / 2.0, cy = (double(top) + bottom) / 2.0;
  double a = (double(right) - left) / 2.0, b = (double(bottom) - top) / 2.0;
  const int y0 = std::max(top, rowsFrom), y1 = std::min(bottom, rowsTo);
  if (y1 <= y0) return {};
  // The centre and radii were taken from the full box before this, so limiting the rows does not
  // reshape the ellipse.
  top = y0;
  std::vector<SpanList> rows(size_t(y1 - y0));
  for (int y = y0; y < y1; ++y) {
    double dy = (y + 0.5 - cy) / b;
    double q = 1.0 - dy * dy;
    if (q <= 0) continue;
    // In a 4 x 4 box at the origin, a = b = 2. Row 0 has dy = -0.75 and half = 1.32, giving the
    // span {1,3}; row 1 has half = 1.94 and gives {0,4}, so only the corners are missing.
    double half = a * std::sqrt(q);
    rows[size_t(y - top)].push_back({firstPixelFrom(cx - half), firstPixelFrom(cx + half)});
  }
  return Region::fromRows(top, std::move(rows));
}

Region roundRectRegion(int left, int top, int right, int bottom, int width, int height, int rowsFrom,
                       int rowsTo) {
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  const double boxW = double(right) - left, boxH = double(bottom) - top;
  // The corner ellipse is never larger than the box; at full box size the shape becomes a plain
  // ellipse. A negative width or height counts by its magnitude.
  double a = std::min(std::abs(double(width)), boxW) / 2.0, b = std::min(std::abs(double(height)), boxH) / 2.0;
  const int y0 = std::max(top, rowsFrom), y1 = std::min(bottom, rowsTo);
  // Corners with a radius below one pixel are left square. The max stops the rectangle from
  // reversing when the row range misses the box; it then has no height and gives an empty region.
  if (a < 1 || b < 1) return Region::fromRect(TRect(left, y0, right, std::max(y0, y1)));
  if (y1 <= y0) return {};
  std::vector<SpanList> rows(size_t(y1 - y0));
  for (int y = y0; y < y1; ++y) {
    double yc = y + 0.5;
    // Distance into the corner ellipse: from the top or the bottom corner's centre.
    double dy = 0;
    if (yc < top + b)
      dy = (top + b - yc) / b;
    else if (yc > bottom - b)
      dy = (yc - (bottom - b)) / b;
    double q = 1.0 - dy * dy;
    if (q <= 0) continue;
    // Rows between the corners have dy = 0, hence no inset. With a = b = 4, the top row has dy =
    // 0.875 and an inset of about 2.06, so it starts two pixels in.
    double inset = a - a * std::sqrt(q);
    rows[size_t(y - y0)].push_back({firstPixelFrom(left + inset), firstPixelFrom(right - inset)});
  }
  return Region::fromRows(y0, std::move(rows));
}

}  // namespace vep::gfx::detail

using namespace vep::gfx::detail;

namespace {

HRGN newRegion(Region r) {
  GdiObject* o = newObject(ObjectKind::Region);
  o->region = std::move(r);
  return o->handle;
}

// Gives null when the handle finds no region object, which callers turn into their own error
// value. The pointer refers to the object's own region, so writing through it changes what the
// handle stands for.
Region* regionOf(HRGN h) {
  GdiObject* o = findObject(h, ObjectKind::Region);
  return o ? &o->region : nullptr;
}

}  // namespace

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  return newRegion(Region::fromRect(TRect(left, top, right, bottom)));
}

HRGN CreateRectRgnIndirect(const TRect& r) { return CreateRectRgn(r.Left, r.Top, r.Right, r.Bottom); }

HRGN CreatePolygonRgn(const TPoint* points, int count, int fillMode) {
  if (fillMode != ALTERNATE && fillMode != WINDING) return nullptr;
  // Too few points give a handle to an empty region, not a null handle.
  return newRegion(polygonRegion(points, count, fillMode));
}

HRGN CreateEllipticRgn(int left, int top, int right, int bottom) {
  return newRegion(ellipseRegion(left, top, right, bottom));
}

HRGN CreateEllipticRgnIndirect(const TRect& r) { return CreateEllipticRgn(r.Left, r.Top, r.Right, r.Bottom); }

HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int width, int height) {
  return newRegion(roundRectRegion(left, top, right, bottom, width, height));
}

// The destination may also be a source, because combine finishes its result before the assignment.
// With RGN_COPY the handle b is never looked up, so it may be null.
int CombineRgn(HRGN dst, HRGN a, HRGN b, int mode) {
  Region* d = regionOf(dst);
  Region* ra = regionOf(a);
  Region* rb = mode == RGN_COPY ? ra : regionOf(b);
  if (!d || !ra || !rb || mode < RGN_AND || mode > RGN_COPY) return RGN_ERROR;
  *d = Region::combine(*ra, *rb, mode);
  return d->kind();
}

bool SetRectRgn(HRGN rgn, int left, int top, int right, int bottom) {
  Region* r = regionOf(rgn);
  if (!r) return false;
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  *r = Region::fromRect(TRect(left, top, right, bottom));
  return true;
}

int OffsetRgn(HRGN rgn, int dx, int dy) {
  Region* r = regionOf(rgn);
  if (!r) return RGN_ERROR;
  r->offset(dx, dy);
  return r->kind();
}

int GetRgnBox(HRGN rgn, TRect& box) {
  Region* r = regionOf(rgn);
  if (!r) return RGN_ERROR;
  box = r->box();
  return r->kind();
}

bool PtInRegion(HRGN rgn, int x, int y) {
  Region* r = regionOf(rgn);
  return r && r->contains(x, y);
}

bool RectInRegion(HRGN rgn, const TRect& rect) {
  Region* r = regionOf(rgn);
  return r && r->intersects(rect);
}

bool EqualRgn(HRGN a, HRGN b) {
  Region* ra = regionOf(a);
  Region* rb = regionOf(b);
  return ra && rb && *ra == *rb;
}

// ---------------------------------------------------------------------------
namespace {

// The region moved from logical to device coordinates of dc.
Region toDevice(HDC dc, const Region& r) {
  // Moves a copy, so the region behind the handle keeps its logical coordinates.
  Region d = r;
  d.offset(dc->State().origin.X, dc->State().origin.Y);
  return d;
}

const BrushState* brushOf(HBRUSH h) {
  GdiObject* o = findObject(h, ObjectKind::Brush);
  return o ? &o->brush : nullptr;
}

}  // namespace

bool FillRgn(HDC dc, HRGN rgn, HBRUSH brush) {
  Region* r = regionOf(rgn);
  const BrushState* b = brushOf(brush);
  if (!dc || !r || !b) return false;
  // The painter's destructor calls OnChange at most once, after the whole region is filled. True
  // is returned even when ok() fails and nothing is drawn.
  Painter p(*dc);
  if (p.ok()) p.fillRegion(toDevice(dc, *r), *b, R2_COPYPEN);
  return true;
}

namespace {

// The pixels p of r whose run of n pixels p, p+1, ... (along x or y) lies in r.
// Runs double in length with each intersection, so the cost grows with log n.
Region runsOf(const Region& r, int64_t n, bool alongX) {
  auto shifted = [&](Region g, int64_t by) {
    g.offset(alongX ? int(-by) : 0, alongX ? 0 : int(-by));
    return g;
  };
  // power marks the starts of runs of powerLen pixels, result those of resultLen. For n = 5, the
  // low bit sets result to runs of 1, power doubles to 2 and then 4, and the top bit intersects
  // result with power shifted back by 1, which leaves the starts of runs of 1 + 4 = 5.
  Region power = r, result;
  int64_t powerLen = 1, resultLen = 0;
  while (n > 0 && !power.empty()) {
    if (n & 1) {
      result = resultLen == 0 ? power : Region::combine(result, shifted(power, resultLen), RGN_AND);
      resultLen += powerLen;
    }
    n >>= 1;
    if (n > 0) {
      power = Region::combine(power, shifted(power, powerLen), RGN_AND);
      powerLen *= 2;
    }
  }
  // If n is still above zero, power ran empty first: no run is that long.
  return n > 0 ? Region() : result;
}

}  // namespace

bool FrameRgn(HDC dc, HRGN rgn, HBRUSH brush, int width, int height) {
  Region* r = regionOf(rgn);
  const BrushState* b = brushOf(brush);
  if (!dc || !r || !b || width < 1 || height < 1) return false;
  // The frame is the region less its inner part: the pixels whose neighbours up
  // to width across and height down all belong to the region (an erosion by a
  // rectangle, done along x and then along y).
  const TRect box = r->box();
  const int64_t w = std::min<int64_t>(width, int64_t(box.Right) - box.Left);
  const int64_t h = std::min<int64_t>(height, int64_t(box.Bottom) - box.Top);
  Region inner;
  // An inner pixel needs w neighbours on both sides, a run of 2w + 1. If the box is too small for
  // that, inner stays empty and the whole region is painted as frame.
  if (2 * w + 1 <= int64_t(box.Right) - box.Left && 2 * h + 1 <= int64_t(box.Bottom) - box.Top) {
    inner = runsOf(*r, 2 * w + 1, true);
    // runsOf marks the first pixel of a run, and this shift moves the mark to the middle one. For
    // a region 10 wide and w = 2, runs of 5 start at 0..5, so the inner columns are 2..7 and two
    // remain on either side.
    inner.offset(int(w), 0);
    inner = runsOf(inner, 2 * h + 1, false);
    inner.offset(0, int(h));
  }
  Painter p(*dc);
  if (p.ok()) p.fillRegion(toDevice(dc, Region::combine(*r, inner, RGN_DIFF)), *b, R2_COPYPEN);
  return true;
}

bool InvertRgn(HDC dc, HRGN rgn) {
  Region* r = regionOf(rgn);
  if (!dc || !r) return false;
  Painter p(*dc);
  // R2_NOT inverts the destination whatever the brush colour, so the 0 has no effect. The spans of
  // a region do not overlap, which matters here: a pixel visited twice would be flipped back.
  if (p.ok()) p.fillRegion(toDevice(dc, *r), solidBrush(0), R2_NOT);
  return true;
}

int SelectClipRgn(HDC dc, HRGN rgn) {
  if (!dc) return RGN_ERROR;
  DcState& s = dc->State();
  if (!rgn) {
    s.clip.reset();
    return SIMPLEREGION;
  }
  Region* r = regionOf(rgn);
  if (!r) return RGN_ERROR;
  // The clip is a copy, so later changes to rgn do not reach it. It is taken as device
  // coordinates, without adding the origin.
  s.clip = *r;
  return r->kind();
}

int GetClipRgn(HDC dc, HRGN rgn) {
  Region* r = regionOf(rgn);
  if (!dc || !r) return -1;
  const DcState& s = dc->State();
  // With no clip set, rgn keeps its old contents, so callers must see 1 before they use it.
  if (!s.clip) return 0;
  *r = *s.clip;
  return 1;
}

namespace {

// The clip region as it stands (the whole target when nothing clips).
Region currentClip(HDC dc) {
  const DcState& s = dc->State();
  if (s.clip) return *s.clip;
  TBitmap* t = dc->Target();
  // Without a target the rectangle is 0 x 0, which fromRect turns into an empty region.
  return Region::fromRect(TRect(0, 0, t ? t->Width() : 0, t ? t->Height() : 0));
}

int combineClip(HDC dc, int left, int top, int right, int bottom, int mode) {
  if (!dc) return RGN_ERROR;
  DcState& s = dc->State();
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  // The rectangle comes in logical coordinates and the clip is in device ones, so the origin is
  // applied before they are combined.
  TRect r(Painter::shift(left, s.origin.X), Painter::shift(top, s.origin.Y), Painter::shift(right, s.origin.X),
          Painter::shift(bottom, s.origin.Y));
  // On an unclipped context this starts from the target's rectangle. An empty result is still
  // stored as a clip and hides everything, unlike having no clip.
  s.clip = Region::combine(currentClip(dc), Region::fromRect(r), mode);
  return s.clip->kind();
}

}  // namespace

int IntersectClipRect(HDC dc, int left, int top, int right, int bottom) {
  return combineClip(dc, left, top, right, bottom, RGN_AND);
}

int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom) {
  return combineClip(dc, left, top, right, bottom, RGN_DIFF);
}

int GetClipBox(HDC dc, TRect& box) {
  if (!dc) return RGN_ERROR;
  Region visible = currentClip(dc);
  // A selected clip may reach beyond the target, so it is cut to it here; without a clip,
  // currentClip has already returned the target's rectangle.
  if (dc->State().clip) {
    TBitmap* t = dc->Target();
    visible = Region::combine(visible, Region::fromRect(TRect(0, 0, t ? t->Width() : 0, t ? t->Height() : 0)),
                              RGN_AND);
  }
  box = visible.box();
  // An empty box stays as box() returned it instead of being shifted by the origin.
  if (!visible.empty()) {
    // Back to logical coordinates, within the int range whatever the origin.
    const TPoint o = dc->State().origin;
    auto logical = [](int v, int origin) {
      return int(std::clamp<int64_t>(int64_t(v) - origin, INT32_MIN, INT32_MAX));
    };
    box = TRect(logical(box.Left, o.X), logical(box.Top, o.Y), logical(box.Right, o.X), logical(box.Bottom, o.Y));
  }
  return visible.kind();
}
