// Three-dimensional edges and the classic frame controls, in the fixed system colours.
#include <algorithm>

#include "platform/graphics/internal.h"

using namespace vep::gfx::detail;

namespace {

struct EdgeColours {
  UINT edge;  // one BDR_ bit
  int upperLeft, lowerRight;
};
// Colour pairs of the four edge rings.
constexpr EdgeColours kEdgeColours[] = {
    {BDR_RAISEDOUTER, COLOR_3DLIGHT, COLOR_3DDKSHADOW},
    {BDR_SUNKENOUTER, COLOR_3DSHADOW, COLOR_3DHIGHLIGHT},
    {BDR_RAISEDINNER, COLOR_3DHIGHLIGHT, COLOR_3DSHADOW},
    {BDR_SUNKENINNER, COLOR_3DDKSHADOW, COLOR_3DLIGHT},
};

void fill(Painter& p, const TRect& deviceRect, COLORREF c) { p.fillRect(deviceRect, solidBrush(c), R2_COPYPEN); }

// One ring on the sides in `flags`; the upper-left sides first, so the lower-right
// colour owns the top-right and bottom-left corners. Returns the rectangle inside.
TRect ring(Painter& p, TRect r, COLORREF ul, COLORREF lr, UINT flags) {
  if (r.IsEmpty()) return r;
  if (flags & BF_LEFT) fill(p, TRect(r.Left, r.Top, r.Left + 1, r.Bottom), ul);
  if (flags & BF_TOP) fill(p, TRect(r.Left, r.Top, r.Right, r.Top + 1), ul);
  if (flags & BF_RIGHT) fill(p, TRect(r.Right - 1, r.Top, r.Right, r.Bottom), lr);
  if (flags & BF_BOTTOM) fill(p, TRect(r.Left, r.Bottom - 1, r.Right, r.Bottom), lr);
  if (flags & BF_LEFT) ++r.Left;
  if (flags & BF_TOP) ++r.Top;
  if (flags & BF_RIGHT) --r.Right;
  if (flags & BF_BOTTOM) --r.Bottom;
  return r;
}

COLORREF sys(int index) { return GetSysColor(index); }

}  // namespace

bool DrawEdge(HDC dc, TRect& r, UINT edge, UINT flags) {
  if (!dc) return false;
  Painter p(*dc);
  const DcState& s = dc->State();
  TRect d(Painter::shift(r.Left, s.origin.X), Painter::shift(r.Top, s.origin.Y),
          Painter::shift(r.Right, s.origin.X), Painter::shift(r.Bottom, s.origin.Y));
  UINT outer = edge & BDR_OUTER, inner = edge & BDR_INNER;
  auto pairOf = [&](UINT bits, bool isOuter, COLORREF& ul, COLORREF& lr) {
    if (flags & BF_MONO) {
      ul = lr = sys(isOuter ? COLOR_WINDOWFRAME : COLOR_WINDOW);
    } else if (flags & BF_FLAT) {
      ul = lr = sys(isOuter ? COLOR_3DSHADOW : COLOR_3DFACE);
    } else {
      for (const EdgeColours& e : kEdgeColours)
        if (bits & e.edge) {
          ul = sys(e.upperLeft);
          lr = sys(e.lowerRight);
        }
    }
  };
  if (p.ok()) {
    COLORREF ul = 0, lr = 0;
    if (outer) {
      pairOf(outer, true, ul, lr);
      d = ring(p, d, ul, lr, flags);
    }
    if (inner) {
      pairOf(inner, false, ul, lr);
      d = ring(p, d, ul, lr, flags);
    }
    if ((flags & BF_MIDDLE) && !d.IsEmpty()) fill(p, d, sys((flags & BF_MONO) ? COLOR_WINDOW : COLOR_3DFACE));
  }
  if (flags & BF_ADJUST) {
    // Each ring moves the flagged sides in by a pixel; on a target an empty
    // rectangle gets no ring and stays. Worked out on r itself, so origins and
    // rectangles far out do not change the answer.
    int64_t a[4] = {r.Left, r.Top, r.Right, r.Bottom};
    for (UINT ringBits : {outer, inner}) {
      if (!ringBits || (p.ok() && (a[2] <= a[0] || a[3] <= a[1]))) continue;
      a[0] += (flags & BF_LEFT) ? 1 : 0;
      a[1] += (flags & BF_TOP) ? 1 : 0;
      a[2] -= (flags & BF_RIGHT) ? 1 : 0;
      a[3] -= (flags & BF_BOTTOM) ? 1 : 0;
    }
    auto v = [&](int i) { return int(std::clamp<int64_t>(a[i], INT32_MIN, INT32_MAX)); };
    r = TRect(v(0), v(1), v(2), v(3));
  }
  return true;
}

namespace {

// A solid triangle pointing in `dir` (0 up, 1 down, 2 left, 3 right) centred in
// the device rectangle r: rows of 1, 3, 5 … pixels.
void arrow(Painter& p, const TRect& r, int dir, COLORREF c) {
  if (!p.ok()) return;
  // 64-bit, and only the rows (columns) that reach the target are visited, so
  // a huge rectangle costs no more than one the size of the target.
  const int64_t w = int64_t(r.Right) - r.Left, h = int64_t(r.Bottom) - r.Top;
  const int64_t size = std::max<int64_t>(1, (std::min(w, h) + 1) / 4);
  const int64_t cx = r.Left + w / 2, cy = r.Top + h / 2;
  const bool vertical = dir < 2;
  const int64_t extent = vertical ? p.target().Height() : p.target().Width();
  const int64_t across = vertical ? p.target().Width() : p.target().Height();
  const int64_t centre = vertical ? cx : cy;
  // Row (column) k lies at base + step * k, k pixels either side of the centre.
  const int64_t base = dir == 0 ? cy - size / 2 : dir == 1 ? cy + size / 2 : dir == 2 ? cx - size / 2 : cx + size / 2;
  const int64_t step = dir == 0 || dir == 2 ? 1 : -1;
  const int64_t from = std::max<int64_t>(0, step > 0 ? -base : base - extent + 1);
  const int64_t to = std::min<int64_t>(size, step > 0 ? extent - base : base + 1);
  auto inTarget = [](int64_t v, int64_t limit) { return int(std::clamp<int64_t>(v, -1, limit + 1)); };
  for (int64_t k = from; k < to; ++k) {
    const int at = int(base + step * k);
    const int lo = inTarget(centre - k, across), hi = inTarget(centre + k + 1, across);
    fill(p, vertical ? TRect(lo, at, hi, at + 1) : TRect(at, lo, at + 1, hi), c);
  }
}

}  // namespace

bool DrawFrameControl(HDC dc, TRect& r, UINT type, UINT state) {
  if (!dc) return false;
  const bool pushed = state & DFCS_PUSHED, inactive = state & DFCS_INACTIVE, flat = state & DFCS_FLAT;
  const DcState& s = dc->State();
  auto device = [&](TRect x) {
    return TRect(Painter::shift(x.Left, s.origin.X), Painter::shift(x.Top, s.origin.Y),
                 Painter::shift(x.Right, s.origin.X), Painter::shift(x.Bottom, s.origin.Y));
  };
  // The button face every frame control but the check and radio boxes starts with.
  auto face = [&]() {
    TRect inner = r;
    UINT flags = BF_RECT | BF_MIDDLE | BF_ADJUST | (flat ? BF_FLAT : 0) | (pushed ? 0 : BF_SOFT);
    DrawEdge(dc, inner, pushed ? (flat ? EDGE_SUNKEN : BDR_SUNKENOUTER | BDR_SUNKENINNER) : EDGE_RAISED, flags);
    return inner;
  };
  Painter p(*dc);
  switch (type) {
    case DFC_BUTTON: {
      if (state & DFCS_BUTTONPUSH) {
        TRect inner = face();
        if (state & DFCS_ADJUSTRECT) r = inner;
        return true;
      }
      if (!p.ok()) return true;
      int n = std::min({r.Width(), r.Height(), 13});
      TRect box = Bounds(r.Left + (r.Width() - n) / 2, r.Top + (r.Height() - n) / 2, n, n);
      COLORREF back = sys((inactive || pushed) ? COLOR_3DFACE : COLOR_WINDOW);
      COLORREF mark = sys(inactive ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT);
      if (state & DFCS_BUTTONRADIO) {
        p.fillRegion([&] {
          Region g = ellipseRegion(box.Left, box.Top, box.Right, box.Bottom);
          g.offset(s.origin.X, s.origin.Y);
          return g;
        }(), solidBrush(back), R2_COPYPEN);
        if (state & DFCS_CHECKED) {
          Region dot = ellipseRegion(box.Left + n / 3, box.Top + n / 3, box.Right - n / 3, box.Bottom - n / 3);
          dot.offset(s.origin.X, s.origin.Y);
          p.fillRegion(dot, solidBrush(mark), R2_COPYPEN);
        }
        return true;
      }
      TRect inner = box;
      DrawEdge(dc, inner, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
      fill(p, device(inner), back);
      if (state & DFCS_CHECKED) {
        // A check mark three pixels thick: down to the lowest point, then up.
        TRect d = device(inner);
        int x0 = d.Left + 1, yb = d.Bottom - 3;
        for (int i = 0; i < d.Width() - 2; ++i) {
          int y = i < 3 ? yb - (2 - i) : yb - (i - 2);
          fill(p, TRect(x0 + i, y - 2, x0 + i + 1, y + 1), mark);
        }
      }
      return true;
    }
    case DFC_SCROLL: {
      TRect inner = face();
      if (!p.ok()) return true;
      int dir = (state & 0xF) == DFCS_SCROLLCOMBOBOX ? 1 : int(state & 3);
      TRect a = device(inner);
      if (pushed) OffsetRect(a, 1, 1);
      if (inactive) {
        TRect shadow = a;
        OffsetRect(shadow, 1, 1);
        arrow(p, shadow, dir, sys(COLOR_3DHIGHLIGHT));
        arrow(p, a, dir, sys(COLOR_3DSHADOW));
      } else {
        arrow(p, a, dir, sys(COLOR_BTNTEXT));
      }
      return true;
    }
    case DFC_CAPTION: {
      TRect inner = face();
      if (!p.ok()) return true;
      TRect d = device(inner);
      if (pushed) OffsetRect(d, 1, 1);
      // The close cross: two diagonals two pixels thick.
      int n = std::max(0, std::min(d.Width(), d.Height()) - 4);
      int x0 = d.Left + (d.Width() - n) / 2, y0 = d.Top + (d.Height() - n) / 2;
      COLORREF c = sys(inactive ? COLOR_GRAYTEXT : COLOR_BTNTEXT);
      // Only the rows on the target are visited.
      const int from = int(std::clamp<int64_t>(-int64_t(y0), 0, n));
      const int to = int(std::clamp<int64_t>(int64_t(p.target().Height()) - y0, 0, n));
      for (int i = from; i < to; ++i) {
        fill(p, TRect(x0 + i, y0 + i, x0 + i + 2, y0 + i + 1), c);
        fill(p, TRect(x0 + n - 2 - i, y0 + i, x0 + n - i, y0 + i + 1), c);
      }
      return true;
    }
    default:
      return false;
  }
}

HBITMAP LoadSystemBitmap(int id) {
  if (id != OBM_CHECKBOXES) return nullptr;
  constexpr int kCell = 13;
  HBITMAP h = CreateCompatibleBitmap(nullptr, 4 * kCell, 3 * kCell);
  TBitmap* b = BitmapOfHandle(h);
  TCanvas* c = b->Canvas();
  c->Brush()->SetColor(clBtnFace);
  c->FillRect(TRect(0, 0, b->Width(), b->Height()));
  constexpr UINT kRows[] = {DFCS_BUTTONCHECK, DFCS_BUTTONRADIO, DFCS_BUTTONCHECK | DFCS_INACTIVE};
  constexpr UINT kColumns[] = {0, DFCS_CHECKED, DFCS_PUSHED, DFCS_PUSHED | DFCS_CHECKED};
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 4; ++col) {
      TRect cell = Bounds(col * kCell, row * kCell, kCell, kCell);
      DrawFrameControl(c, cell, DFC_BUTTON, kRows[row] | kColumns[col]);
    }
  return h;
}
