// Region-revealed effects: each builds the shape that shows the target at this
// percentage; revealThrough copies the target through it.
#include <cmath>
#include <numbers>
#include <utility>

#include "imaging/proc/ieXtraTransitions/internal.h"
#include "platform/gdi.h"
#include "platform/numerics.h"

namespace ie::detail {

namespace {

// Turns the numbers of one EffectFrame into a GDI region that marks where the target picture
// shows, one function per effect. The helpers above the effects build polygons and join regions;
// unite and combine use up the regions passed to them and hand back one that the caller must
// delete. revealThrough ends that chain: it takes the finished region, clips the canvas to it,
// copies the target and deletes the region. A null region stands for nothing to draw. No shape is
// kept between frames, so a frame depends on its EffectFrame alone; the random boxes borrow the
// shared random seed and put it back.
constexpr double kPi = std::numbers::pi;

// Deletes a region when its scope ends, also when an exception passes.
class OwnedRegion {
 public:
  explicit OwnedRegion(HRGN h = nullptr) : h_(h) {}
  ~OwnedRegion() {
    if (h_) DeleteObject(h_);
  }
  // Copying is barred because two owners of one handle would both delete it.
  OwnedRegion(const OwnedRegion&) = delete;
  OwnedRegion& operator=(const OwnedRegion&) = delete;
  HRGN get() const { return h_; }
  HRGN release() { return std::exchange(h_, nullptr); }

 private:
  HRGN h_;
};

HRGN triangle(TPoint a, TPoint b, TPoint c) { return CreateTriangleRegion(a.X, a.Y, b.X, b.Y, c.X, c.Y); }

HRGN polygon(const std::vector<TPoint>& points) {
  // GDI closes the outline from the last point back to the first. WINDING also fills parts where a
  // turned or jagged outline crosses itself in the same direction.
  return CreatePolygonRgn(points.data(), int(points.size()), WINDING);
}

// The corners must follow the outline in this order; with two neighbours swapped the shape becomes
// a bow tie.
HRGN diamond(TPoint left, TPoint top, TPoint right, TPoint bottom) { return polygon({left, top, right, bottom}); }

// The union of the parts, joined pairwise so that many small shapes cost
// about n log n instead of growing one region n times.
HRGN unite(std::vector<HRGN> parts) {
  // An empty list gives an empty region, not null, and keeps front() below from reading an element
  // that does not exist.
  if (parts.empty()) return CreateRectRgn(0, 0, 0, 0);
  while (parts.size() > 1) {
    std::vector<HRGN> joined;
    joined.reserve((parts.size() + 1) / 2);
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
      // CombineRgn may write into one of its own inputs, so the left part of the pair takes the
      // union and the right one can be deleted at once.
      CombineRgn(parts[i], parts[i], parts[i + 1], RGN_OR);
      DeleteObject(parts[i + 1]);
      joined.push_back(parts[i]);
    }
    // An odd part out moves on to the next round unchanged: five parts become three, then two,
    // then one.
    if (parts.size() % 2) joined.push_back(parts.back());
    parts.swap(joined);
  }
  return parts.front();
}

// a := a op b; b is deleted.
HRGN combine(HRGN a, HRGN b, int mode) {
  // The guard deletes b on return, after CombineRgn has read it; a stays alive and goes back to
  // the caller.
  OwnedRegion gone(b);
  CombineRgn(a, a, b, mode);
  return a;
}

// The frame outside Shape (frame XOR shape).
HRGN outside(const EffectFrame& F, HRGN shape) { return combine(CreateRectRgn(0, 0, F.W, F.H), shape, RGN_XOR); }

// Centres of the grid effects: n, 3n, 5n, ... while centre - n < extent.
template <class Fn>
void forGrid(int n, int W, int H, Fn&& fn) {
  // n must be at least 1 or the loops would not end; the callers add 1 after their division for
  // that reason. With n = 11 and W = 100 the centres are 11, 33, 55, 77 and 99, and cells 2n wide
  // lie edge to edge.
  for (int y = n; y - n < H; y += 2 * n)
    for (int x = n; x - n < W; x += 2 * n) fn(x, y);
}

HRGN listRegion(TComplexRegion& list) {
  HRGN r = list.CreateRegion();
  return r ? r : CreateRectRgn(0, 0, 0, 0);
}

// The rectangle of the rotational effects, its corners around the centre,
// turned about (ox, oy).
HRGN turnedRectangle(const EffectFrame& F, double angle, int ox, int oy) {
  // Half sizes round down, so SW = 101 gives a rectangle 100 wide. The corners go round the
  // outline, as polygon needs.
  std::vector<TPoint> p = {{F.cx - F.SW / 2, F.cy - F.SH / 2},
                           {F.cx + F.SW / 2, F.cy - F.SH / 2},
                           {F.cx + F.SW / 2, F.cy + F.SH / 2},
                           {F.cx - F.SW / 2, F.cy + F.SH / 2}};
  // The second argument is one less than the number of points, and the angle stands between the
  // two pivot coordinates.
  RotatePoints(p, 3, ox, angle, oy);
  return polygon(p);
}

HRGN turnedStar(const EffectFrame& F, double angle) {
  const int cx = F.cx, cy = F.cy, SW = F.SW, SH = F.SH;
  // Eight points in outline order, long tips alternating with inner corners. With SW = W and SH =
  // H the inner corners fall on the frame's own corners, so the full-grown star covers it.
  std::vector<TPoint> p = {{cx - 2 * SW, cy},          {cx - SW / 2, cy - SH / 2}, {cx, cy - 2 * SH},
                           {cx + SW / 2, cy - SH / 2}, {cx + 2 * SW, cy},          {cx + SW / 2, cy + SH / 2},
                           {cx, cy + 2 * SH},          {cx - SW / 2, cy + SH / 2}};
  RotatePoints(p, 7, cx, angle, cy);
  return polygon(p);
}

// The four triangles of the diagonal crosses, pointing in from the edges.
std::vector<HRGN> crossTriangles(const EffectFrame& F, int a, int b) {
  const int W = F.W, H = F.H, cx = F.cx, cy = F.cy;
  // a is the depth of the side triangles and half the base of the upper and lower ones; b is the
  // reverse. With a = W / 2 and b = H / 2 the four tips meet in the middle and the triangles fill
  // the frame without overlapping. The caller owns the four regions.
  return {triangle({0, cy - b}, {a, cy}, {0, cy + b}), triangle({W, cy - b}, {W - a, cy}, {W, cy + b}),
          triangle({cx - a, 0}, {cx, b}, {cx + a, 0}), triangle({cx - a, H}, {cx, H - b}, {cx + a, H})};
}

HRGN zigzag(int step, int m, int b, int centre, bool horizontal) {
  std::vector<TPoint> p;
  p.reserve(24);
  auto at = [&](int k, int across) { p.push_back(horizontal ? TPoint(k * step, across) : TPoint(across, k * step)); };
  // One jagged edge runs forward and the same edge, shifted by 2b, runs back, which closes a band
  // of 24 points. With centre 100, m = 20 and b = 30 the first edge swings between 90 and 50, the
  // second between 150 and 110. Eleven steps make up for a step that was rounded down: W = 205
  // gives step 20, so ten steps end at 200 and the eleventh at 220.
  for (int k = 0; k <= 11; ++k) at(k, k % 2 == 0 ? centre + m - b : centre - m - b);
  for (int k = 11; k >= 0; --k) at(k, k % 2 == 0 ? centre + m + b : centre - m + b);
  return polygon(p);
}

// A seed that stays the same for every frame of one transition: the target
// bitmap lives as long as the transition does.
uint32_t seedOf(const TBitmap* b) {
  const uint64_t v = uint64_t(reinterpret_cast<uintptr_t>(b));
  // Folding the upper half in lets the whole 64-bit address count; a 32-bit address passes through
  // unchanged.
  return uint32_t(v ^ (v >> 32));
}

}  // namespace

// One copy for every row: drawing the 24-bit target at its own size through the
// canvas (as "Wipe diagonal from Bottom Right" and "Triangular Wipe" might) puts
// the same pixels there as this blit.
void revealThrough(TCanvas* Canvas, TBitmap* NextBitmap, HRGN Shape) {
  // Ownership is taken before the checks, so the region is deleted on the early return too.
  OwnedRegion shape(Shape);
  if (!Canvas || !NextBitmap || !shape.get()) return;
  // GDI clips with its own copy of the region, so deleting the handle afterwards does not disturb
  // the canvas.
  SelectClipRgn(Canvas, shape.get());
  BitBlt(Canvas, 0, 0, NextBitmap->Width(), NextBitmap->Height(), NextBitmap->Canvas(), 0, 0, SRCCOPY);
  // Without this, later drawing on the same canvas would stay cut to this shape. It removes the
  // clip altogether and does not bring back an earlier one.
  SelectClipRgn(Canvas, nullptr);
}

// --- curved wipes -----------------------------------------------------------------
HRGN CurvedWipeFromLeft(const EffectFrame& F) {
  // The left end lies far outside the frame, so just the bulging right end is seen. With W = 100
  // and SW = 50 the bulge touches x = 100 at its foremost point; with SW = W the edge is at 2W and
  // its corners start to bend at x = W, so the frame is full. H + 1 keeps the region's excluded
  // bottom edge off the last row.
  return CreateRoundRectRgn(-2 * F.W, 0, 2 * F.SW, F.H + 1, 2 * F.W, 2 * F.W);
}
HRGN CurvedWipeFromRight(const EffectFrame& F) {
  return CreateRoundRectRgn(F.W - 2 * F.SW, 0, 3 * F.W, F.H + 1, 2 * F.W, 2 * F.W);
}
HRGN CurvedWipeFromTop(const EffectFrame& F) {
  // The left wipe turned on its side: H now sets the travel and the corner size, and the spare
  // pixel moves to the width.
  return CreateRoundRectRgn(0, -2 * F.H, F.W + 1, 2 * F.SH, 2 * F.H, 2 * F.H);
}
HRGN CurvedWipeFromBottom(const EffectFrame& F) {
  return CreateRoundRectRgn(0, F.H - 2 * F.SH, F.W + 1, 3 * F.H, 2 * F.H, 2 * F.H);
}
HRGN CurvedWipeFromTopLeft(const EffectFrame& F) {
  // The factor 3 / 2 is enough to finish: with SW = W and SH = H the corner ellipse is centred on
  // (W / 2, H / 2) with radii W and H. The frame's far corner then gives 0.25 + 0.25 = 0.5, below
  // 1, so it lies inside.
  return CreateRoundRectRgn(-F.W, -F.H, (3 * F.SW) / 2, (3 * F.SH) / 2, 2 * F.W, 2 * F.H);
}
HRGN CurvedWipeFromTopRight(const EffectFrame& F) {
  return CreateRoundRectRgn(F.W - (3 * F.SW) / 2, -F.H, 2 * F.W, (3 * F.SH) / 2, 2 * F.W, 2 * F.H);
}
HRGN CurvedWipeFromBottomLeft(const EffectFrame& F) {
  return CreateRoundRectRgn(-F.W, F.H - (3 * F.SH) / 2, (3 * F.SW) / 2, 2 * F.H, 2 * F.W, 2 * F.H);
}
HRGN CurvedWipeFromBottomRight(const EffectFrame& F) {
  // The moving corner is counted back from (W, H). The fixed one at (2W, 2H) starts to bend just
  // at the frame's edge, so its rounding does not show.
  return CreateRoundRectRgn(F.W - (3 * F.SW) / 2, F.H - (3 * F.SH) / 2, 2 * F.W, 2 * F.H, 2 * F.W, 2 * F.H);
}

// --- grids of growing shapes --------------------------------------------------------
HRGN ExpandingRectangles(const EffectFrame& F) {
  // n is half a cell and a half a square, so at P = 100 the squares touch and fill the frame. The
  // + 1 keeps n above zero for frames under 10 pixels.
  const int n = IntMin(F.W, F.H) / 10 + 1, a = MulDiv(n, F.P, 100);
  TComplexRegion list;
  forGrid(n, F.W, F.H, [&](int x, int y) { list.AddRect(x - a, y - a, x + a, y + a); });
  return listRegion(list);
}
HRGN ExpandingTriangles(const EffectFrame& F) {
  const int cw = F.W / 10 + 1, ch = F.H / 10 + 1;
  const int tw = MulDiv(cw, F.P, 50), th = MulDiv(ch, F.P, 50);
  std::vector<HRGN> parts;
  // One more row than forGrid may be needed: at P = 100 a triangle narrows below its centre, and
  // the gaps beside its tip are filled by the wide tops of the next row. With ch = 11 and H = 100
  // the centres run on from 99 to 121.
  for (int y = ch; y - ch < F.H + ch; y += 2 * ch)
    for (int x = cw; x - cw < F.W; x += 2 * cw)
      parts.push_back(triangle({x - tw, y - th}, {x, y + th}, {x + tw, y - th}));
  return unite(std::move(parts));
}
HRGN ExpandingCircles(const EffectFrame& F) {
  // At P = 100 the radius is 1.5 n, just past the cell's corner at about 1.41 n. For n = 20 that
  // is 30 against 28.3, so no gaps remain between the circles.
  const int n = IntMin(F.W, F.H) / 10 + 1, r = MulDiv(3 * n, F.P, 200);
  std::vector<HRGN> parts;
  forGrid(n, F.W, F.H, [&](int x, int y) { parts.push_back(CreateEllipticRgn(x - r, y - r, x + r, y + r)); });
  return unite(std::move(parts));
}
HRGN ExpandingDiamonds(const EffectFrame& F) {
  // At P = 100 a is 2n, because a diamond reaches the cell's corner at n + n.
  const int n = IntMin(F.W, F.H) / 10 + 1, a = MulDiv(n, F.P, 50);
  std::vector<HRGN> parts;
  forGrid(n, F.W, F.H, [&](int x, int y) { parts.push_back(diamond({x - a, y}, {x, y - a}, {x + a, y}, {x, y + a})); });
  return unite(std::move(parts));
}

// --- circles ------------------------------------------------------------------------
HRGN CircularWipeFromCenter(const EffectFrame& F) {
  // The corner ellipses are slightly smaller than the box, which leaves short straight sides: SW =
  // 100 gives a box 200 wide, 180 of it rounded and 20 straight.
  return CreateRoundRectRgn(F.cx - F.SW, F.cy - F.SH, F.cx + F.SW, F.cy + F.SH, F.SW * 9 / 5, F.SH * 9 / 5);
}
HRGN CircularWipeToCenter(const EffectFrame& F) {
  // The hole is centred on cx with half width 2 * cx - SW. With W = 200, cx = 100 and SW = 50 it
  // spans -50 to 250; with SW = 200 it has closed.
  return outside(F, CreateRoundRectRgn(F.SW - F.cx, F.SH - F.cy, 3 * F.cx - F.SW, 3 * F.cy - F.SH,
                                       (F.W - F.SW) * 9 / 5, (F.H - F.SH) * 9 / 5));
}

// --- crisscross ------------------------------------------------------------------------
HRGN CrisscrossBottomLeftTopRight(const EffectFrame& F) {
  // AND keeps the pixels that lie in both bar patterns. combine reuses the first region for the
  // result and deletes the second.
  return combine(CreateBarRegion(2 * F.SW, 2 * F.SH, F.W, F.H, 1, 1),
                 CreateBarRegion(2 * F.SW, 2 * F.SH, F.W, F.H, 2, 2), RGN_AND);
}

// --- diagonals and sweeps ------------------------------------------------------------
HRGN WipeDiagonalFromTopLeft(const EffectFrame& F) { return triangle({0, 0}, {2 * F.SW, 0}, {0, 2 * F.SH}); }
HRGN WipeDiagonalFromTopRight(const EffectFrame& F) {
  return triangle({F.W, 0}, {F.W - 2 * F.SW, 0}, {F.W, 2 * F.SH});
}
HRGN WipeDiagonalFromBottomLeft(const EffectFrame& F) {
  return triangle({0, F.H}, {2 * F.SW, F.H}, {0, F.H - 2 * F.SH});
}
HRGN WipeDiagonalFromBottomRight(const EffectFrame& F) {
  return triangle({F.W, F.H}, {F.W - 2 * F.SW, F.H}, {F.W, F.H - 2 * F.SH});
}
HRGN DiagonalSweepClockwise(const EffectFrame& F) {
  // Two triangles hinge on the top left and bottom right corners while their free corners slide
  // down the right edge and up the left one. With SH = H they meet along the diagonal between the
  // hinges.
  return unite({triangle({F.W, 0}, {0, 0}, {F.W, F.SH}), triangle({F.W, F.H}, {0, F.H}, {0, F.H - F.SH})});
}
HRGN DiagonalSweepCounterClockwise(const EffectFrame& F) {
  // Same hinges as the clockwise sweep, but the free corners slide along the bottom and top edges,
  // so the diagonal is closed from the other side.
  return unite({triangle({0, F.H}, {0, 0}, {F.SW, F.H}), triangle({F.W, F.H}, {F.W, 0}, {F.W - F.SW, 0})});
}
HRGN SweepClockwise(const EffectFrame& F) {
  // Half the diagonal, rounded up, so that the fan reaches the frame's corners: cx = 200 and cy =
  // 150 give 250.
  const int radius = int(std::ceil(std::hypot(double(F.cy), double(F.cx))));
  // P * kPi / 50 is a full turn at P = 100, added to a start of -kPi / 2; P = 25 ends at angle 0.
  return CreateFanRegion(F.cx, F.cy, radius, -kPi / 2, F.P * kPi / 50 - kPi / 2, F.P);
}
HRGN SweepCounterClockwise(const EffectFrame& F) {
  const int radius = int(std::ceil(std::hypot(double(F.cy), double(F.cx))));
  return CreateFanRegion(F.cx, F.cy, radius, -kPi / 2, -F.P * kPi / 50 - kPi / 2, F.P);
}
HRGN StarburstClockwise(const EffectFrame& F) {
  const TPoint c(F.cx, F.cy);
  // The triangles share the centre, and each opens from its own frame corner along the next edge.
  // With SW = W and SH = H each spans a whole edge, so together they fill the frame.
  return unite({triangle(c, {0, 0}, {F.SW, 0}), triangle(c, {0, F.H}, {0, F.H - F.SH}),
                triangle(c, {F.W, F.H}, {F.W - F.SW, F.H}), triangle(c, {F.W, 0}, {F.W, F.SH})});
}
HRGN StarburstCounterClockwise(const EffectFrame& F) {
  const TPoint c(F.cx, F.cy);
  return unite({triangle(c, {0, 0}, {0, F.SH}), triangle(c, {0, F.H}, {F.SW, F.H}),
                triangle(c, {F.W, F.H}, {F.W, F.H - F.SH}), triangle(c, {F.W, 0}, {F.W - F.SW, 0})});
}

// --- rotating shapes -----------------------------------------------------------------
HRGN RotationalRectangleClockwise(const EffectFrame& F) { return turnedRectangle(F, F.P * kPi / 50, F.cx, F.cy); }
HRGN RotationalRectangleCounterClockwise(const EffectFrame& F) {
  return turnedRectangle(F, -F.P * kPi / 50, F.cx, F.cy);
}
HRGN RotationalStarClockwise(const EffectFrame& F) { return turnedStar(F, F.P * kPi / 50); }
HRGN RotationalStarCounterClockwise(const EffectFrame& F) { return turnedStar(F, -F.P * kPi / 50); }
// The pivot is (SW, SH) instead of the centre, so the rectangle swings round a moving point. The
// full turn at P = 100 still puts it back in the middle, wherever the pivot is.
HRGN SpirallingRectangleClockwise(const EffectFrame& F) { return turnedRectangle(F, F.P * kPi / 50, F.SW, F.SH); }
HRGN SpirallingRectangleCounterClockwise(const EffectFrame& F) {
  return turnedRectangle(F, -F.P * kPi / 50, F.SW, F.SH);
}

// --- blinds and rectangles -------------------------------------------------------------
HRGN HorizontalBlinds(const EffectFrame& F) {
  // forGrid's scheme in one direction: stripes 2n apart grow from their middle lines and touch at
  // P = 100. H = 400 gives n = 11 and stripes 22 pixels high.
  const int n = F.H / 40 + 1, a = MulDiv(n, F.P, 100);
  TComplexRegion list;
  for (int y = n; y - n < F.H; y += 2 * n) list.AddRect(0, y - a, F.W, y + a);
  return listRegion(list);
}
HRGN VerticalBlinds(const EffectFrame& F) {
  const int n = F.W / 40 + 1, a = MulDiv(n, F.P, 100);
  TComplexRegion list;
  for (int x = n; x - n < F.W; x += 2 * n) list.AddRect(x - a, 0, x + a, F.H);
  return listRegion(list);
}
HRGN UnevenBlindsFromLeft(const EffectFrame& F) {
  // A spacing of zero would keep the loop below from ending; null makes revealThrough draw
  // nothing.
  if (F.SW <= 0) return nullptr;
  // Spacing and stripe width grow together, so stripes become fewer as well as wider. With W =
  // 200, SW = 100 and P = 50 they cover 0 to 50 and 100 to 150; with SW = W and P = 100 a single
  // stripe fills the frame.
  const int a = MulDiv(F.SW, F.P, 100);
  TComplexRegion list;
  for (int x = 0; x < F.W; x += F.SW) list.AddRect(x, 0, x + a, F.H);
  return listRegion(list);
}
HRGN UnevenBlindsFromRight(const EffectFrame& F) {
  if (F.SW <= 0) return nullptr;
  const int a = MulDiv(F.SW, F.P, 100);
  TComplexRegion list;
  // Stripes are counted from the right edge, so a cut-off stripe falls on the left.
  for (int x = F.W; x > 0; x -= F.SW) list.AddRect(x - a, 0, x, F.H);
  return listRegion(list);
}
HRGN UnevenBlindsFromTop(const EffectFrame& F) {
  if (F.SH <= 0) return nullptr;
  const int a = MulDiv(F.SH, F.P, 100);
  TComplexRegion list;
  for (int y = 0; y < F.H; y += F.SH) list.AddRect(0, y, F.W, y + a);
  return listRegion(list);
}
HRGN UnevenBlindsFromBottom(const EffectFrame& F) {
  if (F.SH <= 0) return nullptr;
  const int a = MulDiv(F.SH, F.P, 100);
  TComplexRegion list;
  for (int y = F.H; y > 0; y -= F.SH) list.AddRect(0, y - a, F.W, y);
  return listRegion(list);
}

namespace {
// The rows of the "Rectangles from the Left / Right" effects (m = H div 20).
void crossRows(const EffectFrame& F, TComplexRegion& list, int m) {
  // Rows grow to 2m high but stand 3m apart, so a third stays open for the caller's stripes to
  // close. With m = 10 and P = 100 the rows cover 10 to 30 and 40 to 60. m must be above zero or
  // the loop would not end.
  const int a = MulDiv(m, F.P, 100);
  for (int y = -m; y < F.H; y += 3 * m) list.AddRect(0, y - a, F.W, y + a);
}
// The columns of the "Rectangles from the Top / Bottom" effects (m = W div 20).
void crossColumns(const EffectFrame& F, TComplexRegion& list, int m) {
  const int a = MulDiv(m, F.P, 100);
  for (int x = -m; x < F.W; x += 3 * m) list.AddRect(x - a, 0, x + a, F.H);
}
}  // namespace

HRGN RectanglesFromTheLeft(const EffectFrame& F) {
  const int m = F.H / 20;
  // m is 0 for frames under 20 pixels high, and crossRows could not advance with it; SW is the
  // step of the loop below.
  if (F.SW <= 0 || m == 0) return nullptr;
  TComplexRegion list;
  crossRows(F, list, m);
  const int b = MulDiv(F.SW, F.P, 100);
  for (int x = 0; x < F.W; x += F.SW) list.AddRect(x, 0, x + b, F.H);
  return listRegion(list);
}
HRGN RectanglesFromTheRight(const EffectFrame& F) {
  const int m = F.H / 20;
  if (F.SW <= 0 || m == 0) return nullptr;
  TComplexRegion list;
  crossRows(F, list, m);
  const int b = MulDiv(F.SW, F.P, 100);
  for (int x = F.W; x > 0; x -= F.SW) list.AddRect(x - b, 0, x, F.H);
  return listRegion(list);
}
HRGN RectanglesFromTheTop(const EffectFrame& F) {
  const int m = F.W / 20;
  // The same two guards with the axes exchanged: crossColumns steps by 3m and the loop below by
  // SH.
  if (m == 0 || F.SH <= 0) return nullptr;
  TComplexRegion list;
  crossColumns(F, list, m);
  const int b = MulDiv(F.SH, F.P, 100);
  for (int y = 0; y < F.H; y += F.SH) list.AddRect(0, y, F.W, y + b);
  return listRegion(list);
}
HRGN RectanglesFromTheBottom(const EffectFrame& F) {
  const int m = F.W / 20;
  if (m == 0 || F.SH <= 0) return nullptr;
  TComplexRegion list;
  crossColumns(F, list, m);
  const int b = MulDiv(F.SH, F.P, 100);
  for (int y = F.H; y > 0; y -= F.SH) list.AddRect(0, y - b, F.W, y);
  return listRegion(list);
}

// --- arrows, bow ties, crosses and zigzags ----------------------------------------------
HRGN ArrowWipeFromLeft(const EffectFrame& F) {
  // The tip goes to 2 * SW so that the frame's far edge gets covered: with SW = W and SH = H the
  // arrow is still H / 2 to either side of the middle at x = W.
  return triangle({0, F.cy - F.SH}, {2 * F.SW, F.cy}, {0, F.cy + F.SH});
}
HRGN ArrowWipeFromRight(const EffectFrame& F) {
  return triangle({F.W, F.cy - F.SH}, {F.W - 2 * F.SW, F.cy}, {F.W, F.cy + F.SH});
}
HRGN ArrowWipeFromTop(const EffectFrame& F) {
  return triangle({F.cx - F.SW, 0}, {F.cx, 2 * F.SH}, {F.cx + F.SW, 0});
}
HRGN ArrowWipeFromBottom(const EffectFrame& F) {
  return triangle({F.cx - F.SW, F.H}, {F.cx, F.H - 2 * F.SH}, {F.cx + F.SW, F.H});
}
HRGN HorizontalBowTieWipe(const EffectFrame& F) {
  return unite({triangle({0, F.cy - F.SH}, {F.SW, F.cy}, {0, F.cy + F.SH}),
                triangle({F.W, F.cy - F.SH}, {F.W - F.SW, F.cy}, {F.W, F.cy + F.SH})});
}
HRGN VerticalBowTieWipe(const EffectFrame& F) {
  // The tips meet at SH = H / 4 and overlap from there on, so the parts must be united; XOR would
  // cut the overlap out again.
  return unite({triangle({F.cx - F.SW, 0}, {F.cx, 2 * F.SH}, {F.cx + F.SW, 0}),
                triangle({F.cx - F.SW, F.H}, {F.cx, F.H - 2 * F.SH}, {F.cx + F.SW, F.H})});
}
HRGN DiagonalCrossFromCenter(const EffectFrame& F) {
  HRGN r = CreateRectRgn(0, 0, F.W, F.H);
  // XOR works as subtraction here because the triangles lie inside the frame and do not overlap.
  // With SW = 0 and SH = 0 they take up the whole frame, and as they shrink the cross widens.
  for (HRGN t : crossTriangles(F, (F.W - F.SW) / 2, (F.H - F.SH) / 2)) r = combine(r, t, RGN_XOR);
  return r;
}
HRGN DiagonalCrossToCenter(const EffectFrame& F) { return unite(crossTriangles(F, F.SW / 2, F.SH / 2)); }
HRGN ZigzagWipeFromHorizon(const EffectFrame& F) {
  const int m = F.H / 10;
  // The share of m pushes the teeth out of the frame at the end: with P = 100 and SH = H, b is m +
  // H / 2, so the tooth tips that reach furthest inwards lie on the top and bottom edges. With b =
  // 0 both edges coincide and the band is empty.
  return zigzag(F.W / 10, m, MulDiv(m, F.P, 100) + F.SH / 2, F.cy, true);
}
HRGN ZigzagWipeFromVerticalCenter(const EffectFrame& F) {
  const int m = F.W / 10;
  return zigzag(F.H / 10, m, MulDiv(m, F.P, 100) + F.SW / 2, F.cx, false);
}

// --- diamonds -----------------------------------------------------------------------------
HRGN DiamondWipeFromCenter(const EffectFrame& F) {
  return diamond({F.cx - F.SW, F.cy}, {F.cx, F.cy - F.SH}, {F.cx + F.SW, F.cy}, {F.cx, F.cy + F.SH});
}
HRGN DiamondWipeToCenter(const EffectFrame& F) {
  return outside(F, diamond({F.SW - F.cx, F.cy}, {F.cx, F.SH - F.cy}, {3 * F.cx - F.SW, F.cy},
                            {F.cx, 3 * F.cy - F.SH}));
}
HRGN DiagonalBoxWipe(const EffectFrame& F) {
  const int cx = F.cx, cy = F.cy, hw = F.SW / 2, hh = F.SH / 2;
  // The smaller diamond lies within the larger, so XOR leaves a ring that grows both ways. With cx
  // = 100 and SW = 100 the outer one spans -50 to 250 and the inner one 50 to 150; with SW = 0
  // they are equal and nothing shows.
  return combine(diamond({-hw, cy}, {cx, -hh}, {2 * cx + hw, cy}, {cx, 2 * cy + hh}),
                 diamond({hw, cy}, {cx, hh}, {2 * cx - hw, cy}, {cx, 2 * cy - hh}), RGN_XOR);
}

// --- triangles and random boxes ---------------------------------------------------------------
HRGN TriangularWipe(const EffectFrame& F) {
  int c = MulDiv(IntMax(F.W, F.H), F.Density, 90);
  // c divides below, so it must not fall under 1. With W = 400, H = 300 and Density = 9 it is 40
  // here and 20 after halving.
  if (c < 1)
    c = 1;
  else if (c > 1)
    c /= 2;
  // Cells narrower than a pixel show nothing more; a caller's huge density must
  // not turn into millions of triangles.
  c = IntMin(c, IntMax(IntMax(F.W, F.H), 1));
  const int cw = F.W / c, ch = F.H / c, tw = F.SW / c, th = F.SH / c;
  std::vector<HRGN> parts;
  // c + 1 grid points each way, because the triangles are set around the cell corners, both ends
  // included. Widening before the product keeps it out of int range limits.
  parts.reserve(size_t(c + 1) * size_t(c + 1));
  for (int n = c; n >= 0; --n)
    for (int m = c; m >= 0; --m)
      parts.push_back(triangle({m * cw - tw, n * ch - th}, {m * cw + tw, n * ch - th}, {m * cw - tw, n * ch + th}));
  return unite(std::move(parts));
}

HRGN RandomBigBoxes(const EffectFrame& F) {
  // The same seed on every frame draws the same sequence, so a box that has
  // appeared stays as the percentage grows; the caller's sequence is put back.
  struct KeepSeed {
    uint32_t saved = RandSeed();
    ~KeepSeed() { SetRandSeed(saved); }
  } keep;
  // Must come after keep has saved the old seed and before the first Random call.
  SetRandSeed(seedOf(F.Next));
  const int n = IntMin(F.W, F.H) / 20 + 1;
  TComplexRegion list;
  forGrid(n, F.W, F.H, [&](int x, int y) {
    // One number is drawn per box whether or not it shows; skipping a draw would shift the numbers
    // of the boxes after it. A box that draws 37 appears from P = 38 on.
    if (Random(100) < F.P) list.AddRect(x - n, y - n, x + n, y + n);
  });
  return listRegion(list);
}

}  // namespace ie::detail
