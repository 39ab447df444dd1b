// Blits between contexts: raster operations, stretching, mirroring, masks and
// gradient fills.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <optional>

#include "platform/graphics/internal.h"

using namespace vep::gfx::detail;

namespace {

// Tells the source pixels that show a colour: palette pixels by their entry's
// colour, packed pixels by the stored value the colour rounds to (15 and 16
// bits cannot hold every colour, so comparing colours would miss their own).
class ColourKey {
 public:
  ColourKey(const TBitmap& b, COLORREF c)
      : bitmap_(b), colour_(c & 0xFFFFFF), value_(b.ValueOfColor(colour_)), palette_(b.PaletteSize() > 0) {}
  bool operator()(uint32_t v) const { return palette_ ? bitmap_.ColorOfValue(v) == colour_ : v == value_; }

 private:
  const TBitmap& bitmap_;
  COLORREF colour_;
  uint32_t value_;
  bool palette_;
};

bool usesSource(uint8_t code) { return ((code >> 2) & 0x33) != (code & 0x33); }
bool usesPattern(uint8_t code) { return ((code >> 4) & 0x0F) != (code & 0x0F); }

// Turns a stored source value into a stored destination value, as GDI converts
// between formats: a monochrome source takes the destination's text colour for 0
// and background colour for 1; a monochrome destination gets 1 where the
// source shows the source context's background colour.
class Converter {
 public:
  Converter(const TBitmap& src, const DcState& srcState, const TBitmap& dst, const DcState& dstState)
      : src_(src), dst_(dst) {
    bool srcMono = src.Monochrome(), dstMono = dst.Monochrome();
    if (srcMono && !dstMono) {
      mode_ = FromMono;
      zero_ = dst.ValueOfColor(dstState.textColor);
      one_ = dst.ValueOfColor(dstState.bkColor);
    } else if (dstMono && !srcMono) {
      mode_ = ToMono;
      key_.emplace(src, srcState.bkColor);
    } else if (sameLayout(src, dst)) {
      mode_ = Raw;
    } else {
      mode_ = ByColour;
    }
  }

  // Values pass unchanged between the two bitmaps.
  bool raw() const { return mode_ == Raw; }

  uint32_t operator()(uint32_t v) const {
    switch (mode_) {
      case Raw: return v;
      case FromMono: return v ? one_ : zero_;
      case ToMono: return (*key_)(v) ? 1u : 0u;
      default: return dst_.ValueOfColor(src_.ColorOfValue(v));
    }
  }

 private:
  static bool sameLayout(const TBitmap& a, const TBitmap& b) {
    if (a.BitsPerPixel() != b.BitsPerPixel()) return false;
    if (a.PaletteSize() == 0) return a.PixelFormat() == b.PixelFormat() || a.BitsPerPixel() == 32;
    std::vector<PALETTEENTRY> pa(size_t(a.PaletteSize())), pb(size_t(b.PaletteSize()));
    a.GetPaletteEntries(0, a.PaletteSize(), pa.data());
    b.GetPaletteEntries(0, b.PaletteSize(), pb.data());
    return pa == pb;
  }
  enum Mode { Raw, FromMono, ToMono, ByColour };
  const TBitmap& src_;
  const TBitmap& dst_;
  Mode mode_ = Raw;
  uint32_t zero_ = 0, one_ = 0;
  std::optional<ColourKey> key_;
};

// One axis of a stretch: destination pixels start..start+|len|-1 (walking in
// the direction of len's sign) map to source pixels walking in the direction of
// srcLen's sign. 64-bit, so extreme coordinates cannot overflow.
struct Axis {
  int64_t dstFirst = 0;  // lowest destination pixel
  int64_t dstCount = 0;
  int64_t dstStart = 0, dstStep = 1;
  int64_t srcStart = 0, srcStep = 1, srcCount = 0;

  static Axis of(int64_t dst, int64_t len, int64_t src, int64_t srcLen) {
    Axis a;
    a.dstCount = len < 0 ? -len : len;
    a.dstStep = len < 0 ? -1 : 1;
    a.dstStart = dst;
    a.dstFirst = len < 0 ? dst + len + 1 : dst;
    a.srcCount = srcLen < 0 ? -srcLen : srcLen;
    a.srcStep = srcLen < 0 ? -1 : 1;
    a.srcStart = src;
    return a;
  }
  // The part of [lo, hi) this axis covers, as [first, last).
  void cover(int64_t lo, int64_t hi, int& first, int& last) const {
    first = int(std::max(lo, dstFirst));
    last = int(std::min(hi, dstFirst + dstCount));
  }
  // The source pixel for destination pixel d (nearest neighbour); outside any
  // bitmap when it does not fit an int.
  int sourceOf(int d) const {
    int64_t i = dstStep > 0 ? d - dstStart : dstStart - d;
    int64_t j = i * srcCount / std::max<int64_t>(dstCount, 1);
    int64_t v = srcStart + j * srcStep;
    return v < INT32_MIN || v > INT32_MAX ? -1 : int(v);
  }
};

// The common walk of every blit: calls fn(dx, dy, sx, sy) for each visible
// destination pixel with its source pixel (source coordinates may lie outside
// the source).
template <class Fn>
bool forEachPixel(HDC dst, int64_t x, int64_t y, int64_t w, int64_t h, HDC src, int64_t sx, int64_t sy, int64_t sw,
                  int64_t sh, Fn&& fn) {
  Painter p(*dst);
  if (!p.ok() || w == 0 || h == 0) return true;
  const TPoint o = dst->State().origin;
  const TPoint so = src ? src->State().origin : TPoint();
  Axis ax = Axis::of(x + o.X, w, sx + so.X, sw);
  Axis ay = Axis::of(y + o.Y, h, sy + so.Y, sh);
  int x0, x1, y0, y1;
  ax.cover(0, p.target().Width(), x0, x1);
  ay.cover(0, p.target().Height(), y0, y1);
  for (int yy = y0; yy < y1; ++yy) {
    int srcY = ay.sourceOf(yy);
    p.visible(yy, x0, x1, [&](int a, int b) {
      for (int xx = a; xx < b; ++xx) fn(xx, yy, ax.sourceOf(xx), srcY);
    });
  }
  return true;
}

bool inside(const TBitmap& b, int x, int y) { return x >= 0 && y >= 0 && x < b.Width() && y < b.Height(); }

// A snapshot of the source when it is the destination's own surface, so that
// overlapping copies read the pixels as they were.
const TBitmap* sourceSurface(HDC dst, HDC src, std::optional<TBitmap>& copy) {
  TBitmap* s = src->Target();
  if (s && s == dst->Target()) {
    copy.emplace();
    copy->Assign(s);
    return &*copy;
  }
  return s;
}

}  // namespace

namespace vep::gfx::detail {

bool trueColourCopy(TCanvas& dc, int x, int y, int w, int h, const RowReader& src, int sx, int sy, int sw, int sh) {
  TBitmap* t = dc.Target();
  if (!t || w <= 0 || h <= 0 || sw <= 0 || sh <= 0) return false;
  const int db = t->BitsPerPixel(), sb = src.bits;
  if ((db != 24 && db != 32) || (sb != 24 && sb != 32)) return false;
  const DcState& ds = dc.State();
  // Halftone shrinking averages blocks: that is the general path's work.
  if (ds.stretchMode == HALFTONE && (sw > w || sh > h)) return false;
  Painter p(dc);
  const Axis ax = Axis::of(int64_t(x) + ds.origin.X, w, sx, sw);
  const Axis ay = Axis::of(int64_t(y) + ds.origin.Y, h, sy, sh);
  int x0, x1, y0, y1;
  ax.cover(0, t->Width(), x0, x1);
  ay.cover(0, t->Height(), y0, y1);
  const int dBytes = db / 8, sBytes = sb / 8;
  const bool stretched = sw != w;
  // Without horizontal stretching, source column = device column + offX; keep
  // to the columns whose source exists.
  const int64_t offX = int64_t(sx) - ax.dstStart;
  if (!stretched) {
    x0 = int(std::max<int64_t>(x0, -offX));
    x1 = int(std::min<int64_t>(x1, src.width - offX));
  }
  if (x0 >= x1 || y0 >= y1) return true;
  std::vector<int> map;
  if (stretched) {
    map.resize(size_t(x1 - x0));
    for (int xx = x0; xx < x1; ++xx) {
      const int m = ax.sourceOf(xx);
      map[size_t(xx - x0)] = m >= 0 && m < src.width ? m * sBytes : -1;
    }
  }
  for (int yy = y0; yy < y1; ++yy) {
    const int sRow = ay.sourceOf(yy);
    if (sRow < 0 || sRow >= src.height) continue;
    const uint8_t* from = src.row(sRow);
    if (!from) continue;
    uint8_t* to = t->ScanLine(yy);
    p.visible(yy, x0, x1, [&](int a, int b) {
      p.markWritten();
      uint8_t* d = to + size_t(a) * dBytes;
      if (!stretched) {
        const uint8_t* f = from + size_t(a + offX) * sBytes;
        if (dBytes == sBytes) {
          std::memcpy(d, f, size_t(b - a) * dBytes);
        } else if (dBytes == 4) {
          for (int n = b - a; n > 0; --n, d += 4, f += 3) {
            d[0] = f[0];
            d[1] = f[1];
            d[2] = f[2];
            d[3] = 0;
          }
        } else {
          for (int n = b - a; n > 0; --n, d += 3, f += 4) {
            d[0] = f[0];
            d[1] = f[1];
            d[2] = f[2];
          }
        }
        return;
      }
      for (int xx = a; xx < b; ++xx, d += dBytes) {
        const int m = map[size_t(xx - x0)];
        if (m < 0) continue;
        const uint8_t* f = from + m;
        d[0] = f[0];
        d[1] = f[1];
        d[2] = f[2];
        if (dBytes == 4) d[3] = sBytes == 4 ? f[3] : 0;
      }
    });
  }
  return true;
}

}  // namespace vep::gfx::detail

bool StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
                int srcHeight, DWORD rop) {
  if (!dst) return false;
  const uint8_t code = uint8_t(rop >> 16);
  if (!usesSource(code)) return PatBlt(dst, x, y, width, height, rop);
  if (!src || !src->Target()) return false;
  TBitmap* t = dst->Target();
  if (!t) return true;
  std::optional<TBitmap> snapshot;
  const TBitmap& s = *sourceSurface(dst, src, snapshot);
  Converter convert(s, src->State(), *t, dst->State());
  Painter p(*dst);
  const DcState& ds = dst->State();
  if (code == 0xCC && convert.raw() && width > 0 && height > 0 && width == srcWidth && height == srcHeight &&
      t->BitsPerPixel() % 8 == 0) {
    // Plain copies between equal layouts move whole runs of bytes. The
    // arithmetic is 64-bit: any int corner and extent must stay defined.
    const int bytes = t->BitsPerPixel() / 8;
    const TPoint so = src->State().origin;
    const int64_t dX = int64_t(x) + ds.origin.X, dY = int64_t(y) + ds.origin.Y;
    const int64_t offX = int64_t(srcX) + so.X - dX, offY = int64_t(srcY) + so.Y - dY;  // source = device + off
    const int64_t y0 = std::max({dY, -offY, int64_t(0)});
    const int64_t y1 = std::min({dY + height, s.Height() - offY, int64_t(t->Height())});
    const int64_t x0 = std::max({dX, -offX, int64_t(0)});
    const int64_t x1 = std::min({dX + width, s.Width() - offX, int64_t(t->Width())});
    if (x0 >= x1) return true;
    for (int64_t yy = y0; yy < y1; ++yy) {
      const uint8_t* from = s.ScanLine(int(yy + offY));
      p.visible(int(yy), int(x0), int(x1), [&](int a, int b) {
        std::memcpy(t->ScanLine(int(yy)) + size_t(a) * bytes, from + size_t(a + offX) * bytes, size_t(b - a) * bytes);
        p.markWritten();
      });
    }
    return true;
  }
  if (code == 0xCC && (s.BitsPerPixel() == 24 || s.BitsPerPixel() == 32) && srcWidth > 0 && srcHeight > 0) {
    // True-colour copies (24 to 32 bits and back, and stretches) go row by row
    // instead of converting every pixel through its colour.
    const TPoint so = src->State().origin;
    RowReader rows{s.Width(), s.Height(), s.BitsPerPixel(), [&s](int row) { return s.ScanLine(row); }};
    if (trueColourCopy(*dst, x, y, width, height, rows, int(int64_t(srcX) + so.X), int(int64_t(srcY) + so.Y),
                       srcWidth, srcHeight))
      return true;
  }
  const bool pattern = usesPattern(code);
  const uint32_t mask = valueMask(*t);
  const int64_t boxW = (std::abs(int64_t(srcWidth)) + std::abs(int64_t(width)) - 1) / std::max<int64_t>(std::abs(int64_t(width)), 1);
  const int64_t boxH = (std::abs(int64_t(srcHeight)) + std::abs(int64_t(height)) - 1) / std::max<int64_t>(std::abs(int64_t(height)), 1);
  if (ds.stretchMode == HALFTONE && code == 0xCC && (boxW > 1 || boxH > 1)) {
    // Shrinking in halftone mode averages the block of source pixels each
    // destination pixel stands for, instead of picking one of them.
    const int stepX = srcWidth < 0 ? -1 : 1, stepY = srcHeight < 0 ? -1 : 1;
    const int bw = int(std::min<int64_t>(boxW, 64)), bh = int(std::min<int64_t>(boxH, 64));
    return forEachPixel(dst, x, y, width, height, src, srcX, srcY, srcWidth, srcHeight,
                        [&](int dx, int dy, int sx, int sy) {
                          int64_t r = 0, g = 0, b = 0, n = 0;
                          for (int j = 0; j < bh; ++j)
                            for (int i = 0; i < bw; ++i) {
                              int px = sx + i * stepX, py = sy + j * stepY;
                              if (!inside(s, px, py)) continue;
                              COLORREF c = s.GetPixelColor(px, py);
                              r += GetRValue(c);
                              g += GetGValue(c);
                              b += GetBValue(c);
                              ++n;
                            }
                          if (n == 0) return;
                          t->SetPixelColor(dx, dy, COLORREF(RGB(int(r / n), int(g / n), int(b / n))));
                          p.markWritten();
                        });
  }
  return forEachPixel(dst, x, y, width, height, src, srcX, srcY, srcWidth, srcHeight,
                      [&](int dx, int dy, int sx, int sy) {
                        if (!inside(s, sx, sy)) return;
                        uint32_t sv = convert(s.GetPixelValue(sx, sy));
                        uint32_t pv = 0;
                        if (pattern) p.brushValue(ds.brush, dx, dy, pv);
                        uint32_t dv = code == 0xCC ? 0 : t->GetPixelValue(dx, dy);
                        t->SetPixelValue(dx, dy, rop3(code, pv, sv, dv) & mask);
                        p.markWritten();
                      });
}

bool BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop) {
  return StretchBlt(dst, x, y, width, height, src, srcX, srcY, width, height, rop);
}

bool PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) {
  if (!dc) return false;
  const uint8_t code = uint8_t(rop >> 16);
  if (usesSource(code)) return false;
  TBitmap* t = dc->Target();
  if (!t) return true;
  const DcState& s = dc->State();
  if (usesPattern(code) && s.brush.log.lbStyle == BS_NULL) return true;
  // Negative extents reach left of (above) the given corner; 64-bit, so that
  // any int corner and extent stay defined.
  int64_t x0 = x, y0 = y, w = width, h = height;
  if (w < 0) {
    x0 += w;
    w = -w;
  }
  if (h < 0) {
    y0 += h;
    h = -h;
  }
  Painter p(*dc);
  const uint32_t mask = valueMask(*t);
  return forEachPixel(dc, x0, y0, w, h, nullptr, 0, 0, w, h, [&](int dx, int dy, int, int) {
    uint32_t pv = 0;
    if (!p.brushValue(s.brush, dx, dy, pv)) return;
    t->SetPixelValue(dx, dy, rop3(code, pv, 0, t->GetPixelValue(dx, dy)) & mask);
    p.markWritten();
  });
}

bool TransparentStretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY,
                           int srcWidth, int srcHeight, HDC mask, int maskX, int maskY) {
  if (!dst || !src || !mask || !src->Target() || !mask->Target()) return false;
  TBitmap* t = dst->Target();
  if (!t) return true;
  std::optional<TBitmap> snapshot;
  const TBitmap& s = *sourceSurface(dst, src, snapshot);
  const TBitmap& m = *mask->Target();
  Converter convert(s, src->State(), *t, dst->State());
  Painter p(*dst);
  TPoint mo = mask->State().origin, so = src->State().origin;
  // Mask coordinates follow the source's: the mask pixel of source pixel (sx, sy).
  int mdx = maskX + mo.X - (srcX + so.X), mdy = maskY + mo.Y - (srcY + so.Y);
  return forEachPixel(dst, x, y, width, height, src, srcX, srcY, srcWidth, srcHeight,
                      [&](int dx, int dy, int sx, int sy) {
                        if (!inside(s, sx, sy)) return;
                        int mx = sx + mdx, my = sy + mdy;
                        if (!inside(m, mx, my)) return;
                        bool background = m.BitsPerPixel() == 1 ? m.GetPixelValue(mx, my) != 0
                                                                 : m.GetPixelColor(mx, my) == 0xFFFFFF;
                        if (background) return;
                        t->SetPixelValue(dx, dy, convert(s.GetPixelValue(sx, sy)));
                        p.markWritten();
                      });
}

bool TransparentBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
                    int srcHeight, COLORREF transparent) {
  if (!dst || !src || !src->Target() || width < 0 || height < 0 || srcWidth < 0 || srcHeight < 0) return false;
  TBitmap* t = dst->Target();
  if (!t) return true;
  std::optional<TBitmap> snapshot;
  const TBitmap& s = *sourceSurface(dst, src, snapshot);
  Converter convert(s, src->State(), *t, dst->State());
  Painter p(*dst);
  const ColourKey key(s, transparent);
  return forEachPixel(dst, x, y, width, height, src, srcX, srcY, srcWidth, srcHeight,
                      [&](int dx, int dy, int sx, int sy) {
                        if (!inside(s, sx, sy)) return;
                        uint32_t v = s.GetPixelValue(sx, sy);
                        if (key(v)) return;
                        t->SetPixelValue(dx, dy, convert(v));
                        p.markWritten();
                      });
}

// ---------------------------------------------------------------------------
bool GradientFill(HDC dc, const TRIVERTEX* vertices, UINT vertexCount, const GRADIENT_RECT* rects, UINT rectCount,
                  UINT mode) {
  if (!dc || !vertices || !rects || (mode != GRADIENT_FILL_RECT_H && mode != GRADIENT_FILL_RECT_V)) return false;
  for (UINT i = 0; i < rectCount; ++i)
    if (rects[i].UpperLeft >= vertexCount || rects[i].LowerRight >= vertexCount) return false;
  Painter p(*dc);
  if (!p.ok()) return true;
  for (UINT i = 0; i < rectCount; ++i) {
    TRIVERTEX a = vertices[rects[i].UpperLeft], b = vertices[rects[i].LowerRight];
    // The colours belong to the vertices' positions along the gradient.
    bool horizontal = mode == GRADIENT_FILL_RECT_H;
    if ((horizontal && a.x > b.x) || (!horizontal && a.y > b.y)) std::swap(a, b);
    TRect r(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y));
    if (r.IsEmpty()) continue;
    const int64_t n = horizontal ? int64_t(r.Right) - r.Left : int64_t(r.Bottom) - r.Top;
    // Only the steps that land on the target are computed.
    const int64_t first = horizontal ? int64_t(r.Left) + dc->State().origin.X : int64_t(r.Top) + dc->State().origin.Y;
    const int64_t extent = horizontal ? p.target().Width() : p.target().Height();
    for (int64_t k = std::max<int64_t>(0, -first); k < std::min(n, extent - first); ++k) {
      auto channel = [&](uint16_t from, uint16_t to) {
        int64_t v = int64_t(from) + (int64_t(to) - int64_t(from)) * k / n;  // truncated toward zero
        return int(v >> 8);
      };
      BrushState brush = solidBrush(COLORREF(RGB(channel(a.Red, b.Red), channel(a.Green, b.Green),
                                                 channel(a.Blue, b.Blue))));
      const int at = int(first + k);
      const TPoint o = dc->State().origin;
      // The other axis, kept within a pixel of the target.
      auto across = [&](int64_t v, int64_t limit) { return int(std::clamp<int64_t>(v, -1, limit + 1)); };
      const int w = p.target().Width(), h = p.target().Height();
      TRect band = horizontal ? TRect(at, across(int64_t(r.Top) + o.Y, h), at + 1, across(int64_t(r.Bottom) + o.Y, h))
                              : TRect(across(int64_t(r.Left) + o.X, w), at, across(int64_t(r.Right) + o.X, w), at + 1);
      p.fillRect(band, brush, R2_COPYPEN);
    }
  }
  return true;
}

bool GradientFillCanvas(TCanvas* canvas, TColor start, TColor stop, const TRect& r, UINT mode) {
  if (!canvas) return false;
  COLORREF a = ColorToRGB(start), b = ColorToRGB(stop);
  TRIVERTEX v[2];
  v[0].x = r.Left;
  v[0].y = r.Top;
  v[0].Red = uint16_t(GetRValue(a) << 8);
  v[0].Green = uint16_t(GetGValue(a) << 8);
  v[0].Blue = uint16_t(GetBValue(a) << 8);
  v[1].x = r.Right;
  v[1].y = r.Bottom;
  v[1].Red = uint16_t(GetRValue(b) << 8);
  v[1].Green = uint16_t(GetGValue(b) << 8);
  v[1].Blue = uint16_t(GetBValue(b) << 8);
  GRADIENT_RECT g{0, 1};
  return GradientFill(canvas, v, 2, &g, 1, mode);
}
