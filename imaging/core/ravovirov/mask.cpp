// The selection mask: storage, pixels, spans, bounding box, polygon fills,
// moves, copies of the selected pixels between bitmaps, and the exchange of
// mask planes with TIEBitmap.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "imaging/core/ravovirov.h"
#include "imaging/core/ravovirov/helpers.h"
#include "imaging/core/ravovirov/mask_scaled.h"
#include "imaging/proc/varadivproc.h"

TIEMask::TIEMask() = default;

TIEMask::~TIEMask() { FreeBits(); }

// The old bits go first, so after any refusal or failed allocation the mask has null Bits, zero
// sizes and an empty box. On success each pixel starts at 0, unselected.
void TIEMask::AllocateBits(int Width_, int Height_, int BitsPerPixel_) {
  FreeBits();
  setEmptyBox();
  Full = false;
  if (Width_ <= 0 || Height_ <= 0 || (BitsPerPixel_ != 1 && BitsPerPixel_ != 8)) return;
  int32_t rowLen = IEBitmapRowLen(Width_, BitsPerPixel_, 32);
  if (rowLen <= 0) return;
  try {
    bits_.assign(size_t(rowLen) * size_t(Height_), 0);
  } catch (const std::bad_alloc&) {
    return;  // no room: the mask stays without bits
  }
  Width = Width_;
  Height = Height_;
  BitsPerPixel = BitsPerPixel_;
  RowLen = rowLen;
  Bits = bits_.data();
}

// Null Bits is the sign of a mask without storage that the other methods test. The box and Full
// are left to the caller.
void TIEMask::FreeBits() {
  scaled_.reset();
  // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
  std::vector<uint8_t>().swap(bits_);
  Bits = nullptr;
  Width = Height = BitsPerPixel = RowLen = 0;
}

uint8_t* TIEMask::GetScanline(int Row) {
  if (!Bits || Row < 0 || Row >= Height) return nullptr;
  // Rows are stored bottom up: with Height 10 and RowLen 4, row 0 starts at byte 36 and row 9 at
  // byte 0.
  return Bits + size_t(RowLen) * size_t(Height - Row - 1);
}

void TIEMask::Resize(int NewWidth, int NewHeight) {
  if (!Bits) return;
  std::vector<uint8_t> old;
  // The pixels are taken out before AllocateBits, which frees whatever bits_ holds. If the new
  // size is refused, they are dropped and the mask ends up without bits.
  old.swap(bits_);
  const int oldHeight = Height, oldRowLen = RowLen;
  const int box[4] = {X1, Y1, X2, Y2};
  const bool full = Full;
  AllocateBits(NewWidth, NewHeight, BitsPerPixel);
  if (!Bits) return;
  X1 = box[0], Y1 = box[1], X2 = box[2], Y2 = box[3];
  Full = full;
  // Rows are copied one by one by number, since a new height or row length moves each row's
  // offset; row 0 stays the top row.
  const size_t len = size_t(std::min(oldRowLen, RowLen));
  for (int y = 0; y < std::min(oldHeight, Height); ++y)
    std::memcpy(GetScanline(y), old.data() + size_t(oldRowLen) * size_t(oldHeight - y - 1), len);
  if (X1 < X2) {
    X1 = std::min(X1, Width - 1), X2 = std::min(X2, Width - 1);
    Y1 = std::min(Y1, Height - 1), Y2 = std::min(Y2, Height - 1);
  }
}

void TIEMask::clampBox() {
  // An empty box must stay as it is: clamping its limits could turn it into a real box.
  if (IsEmpty()) return;
  X1 = IEClamp(X1, 0, Width - 1), X2 = IEClamp(X2, 0, Width - 1);
  Y1 = IEClamp(Y1, 0, Height - 1), Y2 = IEClamp(Y2, 0, Height - 1);
}

// The box only grows here. Writing 0 does not shrink it, so it may be larger than the selection
// until SyncBoundingBox is called.
void TIEMask::SetPixel(int X, int Y, int Value) {
  if (!Bits || X < 0 || Y < 0 || X >= Width || Y >= Height) return;
  if (Value != 0) {
    X1 = std::min(X1, X), Y1 = std::min(Y1, Y);
    X2 = std::max(X2, X), Y2 = std::max(Y2, Y);
    clampBox();
  }
  applyFullRule(Value);
  uint8_t* row = GetScanline(Y);
  if (BitsPerPixel == 1)
    IESetBit(row, X, Value);
  else
    row[X] = uint8_t(Value);
}

int TIEMask::GetPixel(int X, int Y) {
  if (!Bits || X < 0 || Y < 0 || X >= Width || Y >= Height) return 0;
  const uint8_t* row = GetScanline(Y);
  return BitsPerPixel == 1 ? IEGetBit(row, X) : row[X];
}

// Both ends of the span are included, and the result is the number of pixels written. X is cut to
// the mask, while a Y outside it is moved to the nearest row: -3 draws on row 0. The box is not
// updated; that is the caller's task.
int TIEMask::DrawHorizontalSpan(int Value, int SpanX1, int SpanX2, int Y) {
  if (!Bits) return 0;
  SpanX1 = std::max(SpanX1, 0);
  SpanX2 = std::min(SpanX2, Width - 1);
  Y = std::max(Y, 0);
  if (Y >= Height) Y = Height - 1;
  applyFullRule(Value);
  if (SpanX2 < SpanX1) return 0;
  uint8_t* row = GetScanline(Y);
  if (BitsPerPixel == 8) {
    std::memset(row + SpanX1, uint8_t(Value), size_t(SpanX2 - SpanX1 + 1));
  } else {
    // In a 1-bit mask the value 1 sets the bits and any other value clears them.
    for (int x = SpanX1; x <= SpanX2; ++x) IESetBit(row, x, Value == 1);
  }
  return SpanX2 - SpanX1 + 1;
}

// Value is written as a byte over the whole storage, so 255 selects every pixel at either depth.
// The box is not touched.
void TIEMask::Fill(int Value) {
  if (Bits) std::memset(Bits, uint8_t(Value), bits_.size());
  Full = BitsPerPixel != 8 || Value == 255;
}

void TIEMask::Clear() {
  Fill(0);
  setEmptyBox();
}

// Rebuilds the box from the pixels, at the cost of a full scan; any nonzero value counts as
// selected. Without bits Height is 0 and the box ends up empty.
void TIEMask::SyncBoundingBox() {
  setEmptyBox();
  for (int y = 0; y < Height; ++y) {
    const uint8_t* row = GetScanline(y);
    for (int x = 0; x < Width; ++x) {
      if (BitsPerPixel == 1 ? IEGetBit(row, x) == 0 : row[x] == 0) continue;
      X1 = std::min(X1, x), Y1 = std::min(Y1, y);
      X2 = std::max(X2, x), Y2 = std::max(Y2, y);
    }
  }
}

void TIEMask::SyncFull() {
  Full = true;
  if (BitsPerPixel != 1 && BitsPerPixel != 8) return;
  for (int y = 0; y < Height && Full; ++y) {
    const uint8_t* row = GetScanline(y);
    if (BitsPerPixel == 8) {
      Full = std::all_of(row, row + Width, [](uint8_t b) { return b == 255; });
      continue;
    }
    // The bits after the last pixel of a row are padding and must not count. With Width 20, two
    // whole bytes are compared and pixels 16 to 19 are tested singly.
    const int whole = Width / 8;
    Full = std::all_of(row, row + whole, [](uint8_t b) { return b == 0xFF; });
    for (int x = whole * 8; x < Width && Full; ++x) Full = IEGetBit(row, x) != 0;
  }
}

// ---------------------------------------------------------------------------
// Polygon fill: an edge table walked one scan line at a time.

namespace {
struct Edge {
  // x is the crossing on the current row and yMax the first row the edge no longer covers. The
  // exact crossing is x + error / (2 dy), which keeps the walk in integers.
  int64_t x, yMax, dx, dy, error;
};

// Advances an edge by one scan line with integer steps (a Bresenham walk).
void advance(Edge& e) {
  // For dx = 5, dy = 3 from x = 0: the quotient adds 1 and the error becomes 4, over 3, so x is 2
  // with error -2. The next rows give x = 3 with error 2, then x = 5 with error 0, the exact end.
  const int64_t q = e.dx / e.dy;
  e.x += q;
  e.error += 2 * e.dx - 2 * e.dy * q;
  if (e.error > e.dy) {
    e.x += 1;
    e.error -= 2 * e.dy;
  } else if (e.error < -e.dy) {
    e.x -= 1;
    e.error += 2 * e.dy;
  }
}

// The same edge k scan lines on in one step (k below the edge's height): with
// the error kept in one half-open window of width 2 dy, the steps leave
// error = 2 (dx mod dy) k reduced into that window, and x moves by the
// quotient steps plus one for each reduction.
void advanceBy(Edge& e, int64_t k) {
  using Wide = __int128;
  const int64_t q = e.dx / e.dy, r = e.dx - q * e.dy;
  // The product can pass 64 bits when both the edge's height and k come near 2^32. For dx = 5, dy
  // = 3, k = 2 the total is 8 and the window 6: rest 2 and one reduction give x = 3 with error 2,
  // as two calls of advance do.
  const Wide total = Wide(2) * r * k, window = Wide(2) * e.dy;
  Wide rest = total % window;
  if (r >= 0 && rest > e.dy) rest -= window;
  if (r < 0 && rest < -e.dy) rest += window;
  e.x += q * k + int64_t((total - rest) / window);
  e.error = int64_t(rest);
}

// Left to right, and for a shared x by slope (cross-multiplied: dy is positive).
bool leftOf(const Edge& a, const Edge& b) {
  if (a.x != b.x) return a.x < b.x;
  // Edges that leave a shared vertex have the same x on that row; the slope tells which one lies
  // left on the rows below.
  return a.dx * b.dy < b.dx * a.dy;
}
}  // namespace

// Even-odd fill of a closed outline, without its right column and bottom row: the corners (2,2),
// (5,2), (5,4), (2,4) fill columns 2 to 4 of rows 2 and 3. True only if at least one pixel was
// written.
bool TIEMask::fillPolygon(int value, const TPoint* points, int count) {
  if (!Bits || !points || count < 2) return false;
  std::vector<std::pair<int64_t, Edge>> edges;  // (upper y, edge)
  int64_t yMin = INT64_MAX, yMax = INT64_MIN;
  for (int i = 0; i < count; ++i) {
    // The modulo joins the last point to the first, so the caller need not repeat it.
    TPoint a = points[i], b = points[(i + 1) % count];
    yMin = std::min<int64_t>(yMin, a.Y), yMax = std::max<int64_t>(yMax, a.Y);
    // A horizontal edge has no crossing to offer and would make dy zero, by which the walk
    // divides.
    if (a.Y == b.Y) continue;
    // Edges point downwards, so dy is positive and an edge covers the rows from a.Y to b.Y - 1. A
    // vertex between two edges is thus not counted twice, and crossings come in pairs.
    if (a.Y > b.Y) std::swap(a, b);
    edges.push_back({a.Y, Edge{a.X, b.Y, int64_t(b.X) - a.X, int64_t(b.Y) - a.Y, 0}});
  }
  std::stable_sort(edges.begin(), edges.end(), [](const auto& l, const auto& r) { return l.first < r.first; });
  // Rows below the mask cannot receive pixels, and edges that start above it
  // join at row 0 already advanced, so far-off points cost no walk.
  const int64_t yStart = std::max<int64_t>(yMin, 0), yEnd = std::min<int64_t>(yMax, Height);
  std::vector<Edge> active;
  size_t next = 0;
  for (; next < edges.size() && edges[next].first < yStart; ++next) {
    Edge e = edges[next].second;
    if (e.yMax <= yStart) continue;
    advanceBy(e, yStart - edges[next].first);
    active.push_back(e);
  }
  bool written = false;
  for (int64_t y = yStart; y < yEnd; ++y) {
    if (y > yStart) {
      // The order matters: finished edges leave, the others step to this row, and only then do new
      // edges join, since their x is already right for it.
      std::erase_if(active, [y](const Edge& e) { return e.yMax == y; });
      for (Edge& e : active) advance(e);
    }
    for (; next < edges.size() && edges[next].first == y; ++next) active.push_back(edges[next].second);
    // Crossing edges of a self-intersecting outline swap places: keep the list in order.
    std::stable_sort(active.begin(), active.end(), leftOf);
    // The area between crossings 0 and 1, 2 and 3 and so on is inside; where an outline overlaps
    // itself twice, the gap stays unfilled.
    for (size_t k = 0; k + 1 < active.size(); k += 2) {
      const int64_t left = std::max<int64_t>(active[k].x, 0);
      const int64_t right = std::min<int64_t>(active[k + 1].x - 1, Width - 1);
      if (right >= left && DrawHorizontalSpan(value, int(left), int(right), int(y)) > 0) written = true;
    }
  }
  return written;
}

// The box is first grown by the outline's extent, taken from the points rather than the drawn
// pixels. Drawing with 0 does not change it.
void TIEMask::FillPolygon(int Value, const TPoint* Points, int Count) {
  const int before[4] = {X1, Y1, X2, Y2};
  if (Value != 0 && Points) {
    for (int i = 0; i < Count; ++i) {
      const TPoint& p = Points[i];
      X1 = std::min(X1, p.X);
      // The fill stops one column before the rightmost point, so the box does too: points at 2 and
      // 5 give X2 = 4. Y2 follows the same rule.
      if (X2 < p.X) X2 = p.X - 1;
      Y1 = std::min(Y1, p.Y);
      if (Y2 < p.Y) Y2 = p.Y - 1;
    }
    clampBox();
  }
  // Nothing drawn: the box stays as it was, still holding the earlier selection.
  if (!fillPolygon(Value, Points, Count)) X1 = before[0], Y1 = before[1], X2 = before[2], Y2 = before[3];
}

void TIEMask::FillPolygons(int Value, const TPoint* Points, int Count) {
  int start = 0;
  // The loop runs one step past the end to close the last polygon, which has no separator after
  // it. For three points, a separator and three more, it fills 0 to 2 at i = 3 and 4 to 6 at i =
  // 7.
  for (int i = 0; i <= Count && Points; ++i) {
    if (i < Count && Points[i].X != kPolygonSeparator) continue;
    if (i > start) FillPolygon(Value, Points + start, i - start);
    start = i + 1;
  }
  // Full is worked out from the pixels once, after the last polygon.
  SyncFull();
}

// ---------------------------------------------------------------------------
// Moving the selection.

void TIEMask::Translate(int& DX, int& DY, bool Clip) {
  if (!Bits) return;
  // Bits may be set while the box is empty, as after CopyToTIEMask, so it is rebuilt before the
  // mask is taken to hold no selection.
  if (IsEmpty()) SyncBoundingBox();
  if (IsEmpty()) return;
  clampBox();
  // 64-bit: the cut of a move by -2^31 lies one past what an int holds.
  int64_t cx1 = X1, cy1 = Y1, cx2 = X2, cy2 = Y2;
  if (Clip) {
    // With Clip the move is kept and the part that would leave is cut. In a mask 10 wide, a box of
    // columns 2 to 5 moved by -3 keeps columns 3 to 5, which land on 0 to 2.
    if (cx1 + DX < 0) cx1 = -int64_t(DX);
    if (cx2 + DX >= Width) cx2 = int64_t(Width) - DX - 1;
    if (cy1 + DY < 0) cy1 = -int64_t(DY);
    if (cy2 + DY >= Height) cy2 = int64_t(Height) - DY - 1;
  } else {
    // Without Clip the move is shortened until the whole box fits: columns 2 to 5 moved by -3 move
    // by -2. DX and DY are references, so the caller gets the distance really used.
    if (int64_t(DX) + cx1 < 0) DX = -X1;
    if (int64_t(DX) + cx2 >= Width) DX = Width - X2 - 1;
    if (int64_t(DY) + cy1 < 0) DY = -Y1;
    if (int64_t(DY) + cy2 >= Height) DY = Height - Y2 - 1;
  }
  if (DX == 0 && DY == 0) return;
  if (cx2 < cx1 || cy2 < cy1) {
    // Everything moves out of the mask.
    Clear();
    return;
  }
  // What is left lies inside the mask.
  const int bx1 = int(cx1), by1 = int(cy1), bx2 = int(cx2), by2 = int(cy2);
  const int w = bx2 - bx1 + 1, h = by2 - by1 + 1;
  if (BitsPerPixel == 1) {
    const int rowBytes = (w + 7) / 8;
    // Old and new place may overlap, so the box is lifted out before the mask is cleared and then
    // put down at its target.
    std::vector<uint8_t> block(size_t(rowBytes) * size_t(h), 0);
    for (int y = 0; y < h; ++y) IECopyBits(&block[size_t(rowBytes) * size_t(y)], GetScanline(by1 + y), 0, bx1, w, RowLen);
    Fill(0);
    for (int y = 0; y < h; ++y)
      IECopyBits(GetScanline(by1 + DY + y), &block[size_t(rowBytes) * size_t(y)], bx1 + DX, 0, w, rowBytes);
  } else {
    const std::vector<uint8_t> old(bits_);
    Fill(0);
    for (int y = by1; y <= by2; ++y) {
      const int ty = y + DY;
      if (ty < 0 || ty >= Height) continue;
      // GetScanline addresses the live bits, already cleared here, so the bottom-up offset is
      // worked out by hand for the saved copy.
      const uint8_t* from = old.data() + size_t(RowLen) * size_t(Height - y - 1);
      uint8_t* to = GetScanline(ty);
      for (int x = bx1; x <= bx2; ++x)
        if (x + DX >= 0 && x + DX < Width) to[x + DX] = from[x];
    }
  }
  X1 = bx1 + DX, Y1 = by1 + DY, X2 = bx2 + DX, Y2 = by2 + DY;
  clampBox();
}

// ---------------------------------------------------------------------------
// Copies of the selected pixels.

namespace {
// The part of the box that a copy may touch: mask (x, y) reads Source at
// (x - read.X, y - read.Y) and writes Dest at (x - write.X, y - write.Y).
struct CopyArea {
  // Both ends are included, so a single pixel has x1 == x2.
  int x1, y1, x2, y2;
  TPoint read, write;
  bool empty() const { return x2 < x1 || y2 < y1; }
};

CopyArea copyArea(const TIEMask& m, TIEBitmap& dest, TIEBitmap& source, bool sourceCropped, bool destCropped) {
  CopyArea a{m.X1, m.Y1, m.X2, m.Y2, {}, {}};
  if (m.IsEmpty()) return CopyArea{0, 0, -1, -1, {}, {}};
  if (sourceCropped) {
    // A cropped Source holds just the box, its pixel (0, 0) lying at (X1, Y1). With a box from
    // column 10 to 29, a Source 8 wide and a wider Dest, x2 becomes 17 and Source columns 0 to 7
    // are read.
    a.x2 = int(std::min<int64_t>(a.x2, int64_t(a.x1) + std::min(source.GetWidth(), dest.GetWidth()) - 1));
    a.y2 = int(std::min<int64_t>(a.y2, int64_t(a.y1) + std::min(source.GetHeight(), dest.GetHeight()) - 1));
  }
  if (sourceCropped) a.read = TPoint(m.X1, m.Y1);
  if (destCropped) a.write = TPoint(m.X1, m.Y1);
  // Every read and write stays inside the mask and both bitmaps.
  auto cut = [](int& lo, int& hi, int64_t size, int64_t readOff, int64_t srcSize, int64_t writeOff,
                int64_t dstSize) {
    // Below an offset the bitmap's coordinate would be negative; the upper limit is the last
    // column or row that the mask and both bitmaps have.
    lo = int(std::max<int64_t>({lo, 0, readOff, writeOff}));
    hi = int(std::min<int64_t>({hi, size - 1, readOff + srcSize - 1, writeOff + dstSize - 1}));
  };
  cut(a.x1, a.x2, m.Width, a.read.X, source.GetWidth(), a.write.X, dest.GetWidth());
  cut(a.y1, a.y2, m.Height, a.read.Y, source.GetHeight(), a.write.Y, dest.GetHeight());
  return a;
}

uint8_t* rowOf(TIEBitmap& b, int y) { return static_cast<uint8_t*>(b.GetScanline(y)); }
}  // namespace

void TIEMask::CopyBitmap(TIEBitmap* Dest, TIEBitmap* Source, bool CopyAlpha, bool SourceCropped, bool DestCropped) {
  if (!Dest || !Source || !Bits) return;
  const CopyArea a = copyArea(*this, *Dest, *Source, SourceCropped, DestCropped);
  if (a.empty()) return;
  const TIEPixelFormat pf = Source->GetPixelFormat();
  const bool same = pf == Dest->GetPixelFormat();
  const bool blend8 = BitsPerPixel == 8;
  // Pixels are copied between equal formats only, and an 8-bit mask further limits the formats it
  // can blend. Otherwise the pixels stay as they are, though CopyAlpha is still carried out.
  const bool canCopy = same && (pf == ie1g || (ie::kBytesPerPixel[pf] > 0 && (!blend8 || pf == ie24RGB || pf == ie8g ||
                                                                       pf == ie8p)));
  if (canCopy) {
    const int bpp = ie::kBytesPerPixel[pf];
    const TIEAccessMode saved = Source->AccessMode;
    std::vector<uint8_t> from(size_t(std::max(Source->GetRowLen(), 0)));
    for (int y = a.y1; y <= a.y2; ++y) {
      // The source row is taken out first: Source and Dest may be one bitmap,
      // or file-backed with one row valid at a time.
      Source->AccessMode = iemRead;
      std::memcpy(from.data(), Source->GetScanline(y - a.read.Y), from.size());
      Source->AccessMode = saved;
      uint8_t* to = rowOf(*Dest, y - a.write.Y);
      const uint8_t* m = GetScanline(y);
      for (int x = a.x1; x <= a.x2; ++x) {
        const int sx = x - a.read.X, dx = x - a.write.X;
        // Both mask depths become one weight from 0 to 255; a selected bit counts as 255. Weight 0
        // leaves the pixel of Dest untouched.
        const int v = BitsPerPixel == 1 ? (IEGetBit(m, x) ? 255 : 0) : m[x];
        if (v == 0) continue;
        // A single bit cannot be blended, so any nonzero weight copies it whole.
        if (pf == ie1g) {
          IESetBit(to, dx, IEGetBit(from.data(), sx));
        } else if (BitsPerPixel == 1) {
          std::memcpy(to + size_t(dx) * bpp, from.data() + size_t(sx) * bpp, size_t(bpp));
        } else {
          for (int c = 0; c < bpp; ++c) to[dx * bpp + c] = ie::blendToward(to[dx * bpp + c], from[size_t(sx * bpp + c)], v);
        }
      }
    }
    Source->UnmapAllRows();
    Dest->UnmapAllRows();
  }
  if (CopyAlpha) CopyAlphaChannel(Dest, Source, SourceCropped, DestCropped);
}

// Within the area an unselected pixel gets alpha 0 in Dest, whereas CopyBitmap leaves its colour
// alone.
void TIEMask::CopyAlphaChannel(TIEBitmap* Dest, TIEBitmap* Source, bool SourceCropped, bool DestCropped) {
  if (!Dest || !Source || !Bits) return;
  const CopyArea a = copyArea(*this, *Dest, *Source, SourceCropped, DestCropped);
  if (a.empty()) return;
  TIEBitmap* destAlpha = Dest->GetAlphaChannel();
  if (!destAlpha) return;  // Dest is itself an alpha channel
  TIEBitmap* srcAlpha = Source->HasAlphaChannel() ? Source->GetAlphaChannel() : nullptr;
  // Without a source alpha channel the row stays at 255, and the mask value alone decides.
  std::vector<uint8_t> from(size_t(Source->GetWidth()), 255);
  for (int y = a.y1; y <= a.y2; ++y) {
    if (srcAlpha)
      std::memcpy(from.data(), srcAlpha->GetScanline(y - a.read.Y),
                  std::min(from.size(), size_t(std::max(srcAlpha->GetRowLen(), 0))));
    uint8_t* to = rowOf(*destAlpha, y - a.write.Y);
    const uint8_t* m = GetScanline(y);
    for (int x = a.x1; x <= a.x2; ++x) {
      const int v = BitsPerPixel == 1 ? (IEGetBit(m, x) ? 255 : 0) : m[x];
      // The smaller of source alpha and mask value wins: alpha 200 under mask value 120 gives 120,
      // and alpha 50 gives 50.
      to[x - a.write.X] = v == 0 ? 0 : std::min<uint8_t>(from[size_t(x - a.read.X)], uint8_t(v));
    }
  }
  if (srcAlpha) srcAlpha->UnmapAllRows();
  destAlpha->UnmapAllRows();
  // Values below 255 may have been written, so the channel can no longer claim to be full.
  destAlpha->Full = false;
}

// ---------------------------------------------------------------------------
// Mask planes in and out of TIEBitmap.

void TIEBitmap::CopyFromTIEMask(TIEMask* Mask) {
  // No mask stands for everything selected: the bitmap keeps its size and is filled with 255.
  if (!Mask) {
    Fill(255);
    return;
  }
  if (Mask->BitsPerPixel != 1 && Mask->BitsPerPixel != 8) return;
  if (!Allocate(Mask->Width, Mask->Height, Mask->BitsPerPixel == 1 ? ie1g : ie8g)) return;
  const TIEAccessMode saved = AccessMode;
  AccessMode = iemWrite;
  // The two row lengths may differ, so only the part common to both is copied.
  const size_t len = size_t(std::min(Mask->RowLen, GetRowLen()));
  for (int y = 0; y < Mask->Height; ++y) std::memcpy(GetScanline(y), Mask->GetScanline(y), len);
  // The rows are released while the write mode still applies; the bitmap's own mode comes back
  // after that.
  UnmapAllRows();
  AccessMode = saved;
  Full = Mask->Full;
}

void TIEBitmap::CopyToTIEMask(TIEMask* Mask) {
  const TIEPixelFormat pf = GetPixelFormat();
  if (!Mask || IsEmpty() || (pf != ie1g && pf != ie8g && pf != ie24RGB)) return;
  // This also empties the box, and nothing below rebuilds it: SyncBoundingBox must run before
  // CopyBitmap, which copies nothing for an empty box.
  Mask->AllocateBits(width_, height_, pf == ie1g ? 1 : 8);
  if (!Mask->Bits) return;
  const TIEAccessMode saved = AccessMode;
  AccessMode = iemRead;
  const size_t len = size_t(std::min(Mask->RowLen, rowLen_));
  for (int y = 0; y < height_; ++y) {
    const auto* from = static_cast<const uint8_t*>(GetScanline(y));
    uint8_t* to = Mask->GetScanline(y);
    if (pf != ie24RGB) {
      std::memcpy(to, from, len);
      continue;
    }
    for (int x = 0; x < width_; ++x) {
      const TIERGB c{from[3 * x], from[3 * x + 1], from[3 * x + 2]};
      to[x] = uint8_t(IERGBToGray(c) >> 2);
    }
  }
  UnmapAllRows();
  AccessMode = saved;
  // Grey values worked out from colours say nothing about the bitmap's own flag, so for ie24RGB
  // Full stays false, as AllocateBits set it.
  if (pf != ie24RGB) Mask->Full = Full;
}
