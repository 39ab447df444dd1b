// Selection by colour: the region of pixels like a clicked one, as a mask
// (connected or anywhere in the image) or as the outline polygon along the
// pixel borders of the connected region.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "imaging/core/ravovirov/lists.h"
#include "imaging/proc/varadivproc.h"
#include "imaging/proc/varadivproc/internal.h"

namespace ie::detail {
int64_t magicWandGridLimit = -1;
}

namespace {
bool like(const TIERGB& a, const TIERGB& b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// The 4-connected region of pixels like the seed, found by a scan-line seed
// fill over a stack of row segments; the visited map keeps one bit per pixel.
class SeedFill {
 public:
  SeedFill(TIEBitmap& bitmap, int x, int y, int tolerance)
      : b_(bitmap), w_(bitmap.GetWidth()), h_(bitmap.GetHeight()), tolerance_(tolerance),
        rowBytes_(size_t(w_ / 8 + 1)), visited_(rowBytes_ * size_t(h_)) {
    seed_ = b_.GetPixelAsRGB(x, y);
    run(x, y);
  }

  bool visited(int x, int y) const { return IEGetBit(&visited_[size_t(y) * rowBytes_], x) != 0; }
  int left = 0, top = 0, right = -1, bottom = -1;  // bounding box of the region

 private:
  struct Segment {
    int32_t y, xl, xr, dy;
  };

  bool fills(int x, int y) { return !visited(x, y) && like(b_.GetPixelAsRGB(x, y), seed_, tolerance_); }

  void mark(int x, int y) {
    IESetBit(&visited_[size_t(y) * rowBytes_], x, 1);
    if (right < left) {
      left = right = x;
      top = bottom = y;
      return;
    }
    left = std::min(left, x);
    right = std::max(right, x);
    top = std::min(top, y);
    bottom = std::max(bottom, y);
  }

  // The stack of row segments is the library's record list of 16-byte records, made with room for
  // 2 x width of them. It grows as the record list grows (at least doubling), not by 2 x width at a
  // time: a region of many short runs would otherwise copy the stack over and over.
  void run(int X, int Y) {
    static_assert(sizeof(Segment) == 16);
    TIERecordList stack(sizeof(Segment));
    stack.SetCount(std::max(2 * w_, 2));
    stack.SetCount(0);
    auto push = [&](int32_t y, int32_t xl, int32_t xr, int32_t dy) {
      const Segment s{y, xl, xr, dy};
      stack.AddRecord(&s);
    };
    push(Y, X, X, 1);
    push(Y + 1, X, X, -1);
    while (stack.Count > 0) {
      Segment s;
      std::memcpy(&s, stack.GetRecordPtr(stack.Count - 1), sizeof s);
      stack.SetCount(stack.Count - 1);
      const int y = s.y + s.dy, x1 = s.xl, x2 = s.xr;
      if (y < 0 || y >= h_) continue;
      int x = x1;
      for (; x >= 0 && fills(x, y); --x) mark(x, y);
      int l = x + 1;
      bool skip = x >= x1;
      if (!skip) {
        if (l < x1) push(y, l, x1 - 1, -s.dy);
        x = x1 + 1;
      }
      do {
        if (!skip) {
          for (; x < w_ && fills(x, y); ++x) mark(x, y);
          push(y, l, x - 1, s.dy);
          if (x > x2 + 1) push(y, x2 + 1, x - 1, -s.dy);
        }
        skip = false;
        for (++x; x <= x2 && !fills(x, y); ++x) {
        }
        l = x;
      } while (x <= x2);
    }
  }

  TIEBitmap& b_;
  int w_, h_, tolerance_;
  size_t rowBytes_;
  std::vector<uint8_t> visited_;
  TIERGB seed_;
};

bool inside(TIEBitmap* b, int x, int y) { return x >= 0 && y >= 0 && x < b->GetWidth() && y < b->GetHeight(); }

// Directions of the outline walk in the order they are tried, with the chain
// code of each (0 east, counter-clockwise in steps of 45 degrees; y grows down).
constexpr int kDx[8] = {1, 0, -1, 0, 1, -1, -1, 1};
constexpr int kDy[8] = {0, -1, 0, 1, -1, -1, 1, 1};
constexpr uint8_t kCode[8] = {0, 2, 4, 6, 1, 3, 5, 7};
constexpr int kCodeDx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
constexpr int kCodeDy[8] = {0, -1, -1, -1, 0, 1, 1, 1};

constexpr uint8_t kRegion = 1, kVisited = 2, kBorder = 3;
}  // namespace

void IEMagicWandFill(TIEBitmap* Bitmap, int X, int Y, int MaskValue, TIEMask* Mask, int Tolerance, bool Dilate) {
  if (!Bitmap || !Mask || !inside(Bitmap, X, Y)) return;
  SeedFill fill(*Bitmap, X, Y, Tolerance);
  const int w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
  for (int y = fill.top; y <= fill.bottom; ++y)
    for (int x = fill.left; x <= fill.right; ++x) {
      if (!fill.visited(x, y)) continue;
      if (!Dilate) {
        Mask->SetPixel(x, y, MaskValue);
        continue;
      }
      for (int yy = std::max(y - 1, 0); yy <= std::min(y + 1, h - 1); ++yy)
        for (int xx = std::max(x - 1, 0); xx <= std::min(x + 1, w - 1); ++xx) Mask->SetPixel(xx, yy, MaskValue);
    }
}

void IEMagicWandGlobal(TIEBitmap* Bitmap, int X, int Y, int MaskValue, TIEMask* Mask, int Tolerance) {
  if (!Bitmap || !Mask || !inside(Bitmap, X, Y)) return;
  const TIERGB seed = Bitmap->GetPixelAsRGB(X, Y);
  for (int y = 0; y < Bitmap->GetHeight(); ++y)
    for (int x = 0; x < Bitmap->GetWidth(); ++x)
      if (like(Bitmap->GetPixelAsRGB(x, y), seed, Tolerance)) Mask->SetPixel(x, y, MaskValue);
}

std::unique_ptr<TPoint[]> IEMagicWandOutline(TIEBitmap* Bitmap, int X, int Y, int& Count, int Tolerance, bool Dilate) {
  Count = 0;
  if (!Bitmap || !inside(Bitmap, X, Y)) return nullptr;
  SeedFill fill(*Bitmap, X, Y, Tolerance);
  const int bw = fill.right - fill.left + 1, bh = fill.bottom - fill.top + 1;

  // The region on a grid four times finer with a margin of two cells, so that
  // the border runs through cells of its own around every region pixel.
  const int64_t gw = int64_t(bw) * 4 + 4, gh = int64_t(bh) * 4 + 4;
  const int64_t cells = gw * gh;
  int64_t limit = ie::detail::magicWandGridLimit >= 0 ? ie::detail::magicWandGridLimit : IEGetPhysicalMemory(false);
  if (limit > 0 && cells > limit) return nullptr;
  std::vector<uint8_t> grid;
  try {
    grid.assign(size_t(cells), 0);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  auto at = [&](int64_t cx, int64_t cy) -> uint8_t& { return grid[size_t(cy * gw + cx)]; };
  auto setBlock = [&](int x, int y) {
    for (int64_t cy = int64_t(y) * 4 + 2; cy < int64_t(y) * 4 + 6; ++cy)
      std::fill_n(&at(int64_t(x) * 4 + 2, cy), 4, kRegion);
  };
  for (int y = 0; y < bh; ++y)
    for (int x = 0; x < bw; ++x) {
      if (!fill.visited(fill.left + x, fill.top + y)) continue;
      if (!Dilate) {
        setBlock(x, y);
        continue;
      }
      for (int yy = std::max(y - 1, 0); yy <= std::min(y + 1, bh - 1); ++yy)
        for (int xx = std::max(x - 1, 0); xx <= std::min(x + 1, bw - 1); ++xx) setBlock(xx, yy);
    }

  // Border cells: the cell just outside each end of every run, across and down.
  for (int64_t cy = 0; cy < gh; ++cy) {
    for (int64_t cx = 1; cx < gw; ++cx)
      if (at(cx, cy) == kRegion && at(cx - 1, cy) != kRegion) at(cx - 1, cy) = kBorder;
    for (int64_t cx = gw - 2; cx >= 0; --cx)
      if (at(cx, cy) == kRegion && at(cx + 1, cy) != kRegion) at(cx + 1, cy) = kBorder;
  }
  for (int64_t cx = 0; cx < gw; ++cx) {
    for (int64_t cy = 1; cy < gh; ++cy)
      if (at(cx, cy) == kRegion && at(cx, cy - 1) != kRegion) at(cx, cy - 1) = kBorder;
    for (int64_t cy = gh - 2; cy >= 0; --cy)
      if (at(cx, cy) == kRegion && at(cx, cy + 1) != kRegion) at(cx, cy + 1) = kBorder;
  }

  // Start at the border cell nearest the top-left corner of all border cells.
  int64_t minX = gw, minY = gh;
  for (int64_t cy = 0; cy < gh; ++cy)
    for (int64_t cx = 0; cx < gw; ++cx)
      if (at(cx, cy) == kBorder) {
        minX = std::min(minX, cx);
        minY = std::min(minY, cy);
      }
  if (minX == gw) return nullptr;
  int64_t sx = 0, sy = 0, best = -1;
  for (int64_t cy = minY; cy < gh; ++cy)
    for (int64_t cx = minX; cx < gw; ++cx)
      if (at(cx, cy) == kBorder) {
        int64_t d = (cx - minX) * (cx - minX) + (cy - minY) * (cy - minY);
        if (best < 0 || d < best) {
          best = d;
          sx = cx;
          sy = cy;
        }
      }
  at(sx, sy) = kVisited;

  // The walk: on in the current direction while it leads along the border,
  // else the first direction of the table that does.
  std::vector<uint8_t> codes;
  int64_t cx = sx, cy = sy;
  int dir = 4;
  auto border = [&](int64_t x, int64_t y) { return x >= 0 && y >= 0 && x < gw && y < gh && at(x, y) == kBorder; };
  auto step = [&](int d) {
    cx += kDx[d];
    cy += kDy[d];
    at(cx, cy) = kVisited;
    codes.push_back(kCode[d]);
  };
  for (;;) {
    if (border(cx + kDx[dir], cy + kDy[dir])) step(dir);
    int next = -1;
    for (int d = 0; d < 8 && next < 0; ++d)
      if (border(cx + kDx[d], cy + kDy[d])) next = d;
    if (next < 0) break;
    step(next);
    dir = next;
  }
  for (int d = 0; d < 8; ++d)
    if (cx + kDx[d] == sx && cy + kDy[d] == sy) {
      codes.push_back(kCode[d]);
      break;
    }

  // Corners only: a point wherever the chain code changes. The position is
  // walked in 64 bits rather than as a TPoint through IEPointAdd: on the grid
  // four times finer, a bitmap wider than 536 million pixels passes the int range.
  std::vector<TPoint> points;
  int64_t px = sx + 4 * int64_t(fill.left) - 1, py = sy + 4 * int64_t(fill.top) - 1;
  points.emplace_back(int(px), int(py));
  uint8_t previous = codes.empty() ? 0 : codes[0];
  for (uint8_t code : codes) {
    if (code != previous) points.emplace_back(int(px), int(py));
    previous = code;
    px += kCodeDx[code];
    py += kCodeDy[code];
  }
  auto result = std::make_unique<TPoint[]>(points.size());
  for (size_t i = 0; i < points.size(); ++i)
    result[i] = TPoint(int(uint32_t(points[i].X) >> 2), int(uint32_t(points[i].Y) >> 2));
  Count = int(points.size());
  return result;
}
