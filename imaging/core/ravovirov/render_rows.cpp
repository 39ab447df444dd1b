// The row renderers: for every destination pixel of the area, the source
// pixel its maps name, as 24-bit colour, written (plain) or blended by
// min(Opacity, alpha) (alpha variants). One template walks the rows; each
// format only says how its pixel becomes a colour.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/core/ieinit.h"
#include "imaging/core/ravovirov.h"

namespace {

inline TIERGB loadRGB(const uint8_t* p) { return TIERGB{p[0], p[1], p[2]}; }

// Trunc, keeping the low byte; values no integer holds give 0.
inline uint8_t truncByte(double v) {
  if (!(v > -2147483648.0 && v < 2147483648.0)) return 0;
  return uint8_t(uint32_t(int32_t(v)));
}

// The contrast factor in 16.16 fixed point.
int64_t contrastFactor(int32_t contrast) {
  double f = contrast >= 0 ? (contrast / 10.0 + 1) : (1 - std::sqrt(-double(contrast)) / 10);
  return int64_t(std::trunc(f * 65536));
}

// Display adjustment and blend of 24- and 32-bit pixels: contrast about mid-grey
// with each channel's offset, then the blend operation with the destination.
struct Adjust24 {
  int64_t k = 65536;
  int64_t offset[3] = {0, 0, 0};  // blue, green, red
  TIEBlendOperation op = 0;
  uint8_t channel(int v, int c) const {
    int64_t r = ((int64_t(v) + offset[c] - 128) * k) / 65536 + 128;
    return uint8_t(std::clamp<int64_t>(r, 0, 255));
  }
  TIERGB apply(TIERGB c, const uint8_t* dst) const {
    TIERGB adjusted{channel(c.b, 0), channel(c.g, 1), channel(c.r, 2)};
    TIERGB d = loadRGB(dst);
    IEBlendRGB(adjusted, d, op);
    return d;
  }
};

// 48-bit pixels: the same adjustment on the 16-bit words in floating point.
struct Adjust48 {
  double factor = 1;
  double offset[3] = {0, 0, 0};  // red, green, blue
  TIEBlendOperation op = 0;
  uint8_t word(int w, int c) const {
    double v = std::trunc((w + offset[c] - 32768) * factor + 32768);
    // Held to the word range before the shift: a negative value is black, not
    // the top bits of a wrapped number.
    return uint8_t(int64_t(std::clamp(v, 0.0, 65535.0)) >> 8);
  }
};

struct Renderer {
  TIEBitmap& src;
  const TIERenderRows& R;

  bool adjusting() const { return src.AdjustEnabled || src.Contrast != 0 || R.BlendOp != 0; }

  // Walks the area; pixel(sourceRow, sx, destinationPixel) gives the colour.
  template <bool Alpha, class Pixel>
  void rows(bool repeat, Pixel pixel) {
    if (R.FirstRow > R.LastRow || R.FirstCol > R.LastCol || !R.XMap || !R.YMap) return;
    TIEBitmap* alpha = Alpha && R.UseAlphaChannel && src.HasAlphaChannel() ? src.GetAlphaChannel() : nullptr;
    const int first = R.FirstCol, last = R.LastCol;
    const size_t spanBytes = size_t(last - first + 1) * 3;
    const int opacity = R.Opacity;
    for (int y = R.FirstRow; y <= R.LastRow; ++y) {
      uint8_t* d = R.DestRows[y];
      if (repeat && y > R.FirstRow && R.YMap[y] == R.YMap[y - 1]) {
        // The same source row: the row just rendered already holds it.
        std::memcpy(d + size_t(first) * 3, R.DestRows[y - 1] + size_t(first) * 3, spanBytes);
        continue;
      }
      const auto* srow = static_cast<const uint8_t*>(src.GetScanline(R.YMap[y]));
      const auto* arow = alpha ? static_cast<const uint8_t*>(alpha->GetScanline(R.YMap[y])) : nullptr;
      for (int x = first; x <= last; ++x) {
        const int sx = R.XMap[x];
        uint8_t* p = d + size_t(x) * 3;
        TIERGB c = pixel(srow, sx, p);
        if constexpr (!Alpha) {
          p[0] = c.b;
          p[1] = c.g;
          p[2] = c.r;
        } else {
          int a = arow ? std::min<int>(opacity, arow[sx]) : opacity;
          // d + floor((c - d) * a / 256)
          p[0] = uint8_t(p[0] + (((c.b - p[0]) * a) >> 8));
          p[1] = uint8_t(p[1] + (((c.g - p[1]) * a) >> 8));
          p[2] = uint8_t(p[2] + (((c.r - p[2]) * a) >> 8));
        }
      }
    }
  }

  template <bool Alpha>
  void rgb(int bytesPerPixel) {
    if (adjusting()) {
      Adjust24 adj;
      adj.k = contrastFactor(src.Contrast);
      adj.offset[0] = src.ChannelOffsetBlue;
      adj.offset[1] = src.ChannelOffsetGreen;
      adj.offset[2] = src.ChannelOffsetRed;
      adj.op = R.BlendOp;
      rows<Alpha>(R.RepeatRows, [&](const uint8_t* s, int sx, const uint8_t* d) {
        return adj.apply(loadRGB(s + sx * bytesPerPixel), d);
      });
    } else if (bytesPerPixel == 3) {
      rows<Alpha>(R.RepeatRows, [](const uint8_t* s, int sx, const uint8_t*) { return loadRGB(s + sx * 3); });
    } else {
      rows<Alpha>(R.RepeatRows, [](const uint8_t* s, int sx, const uint8_t*) { return loadRGB(s + sx * 4); });
    }
  }

  template <bool Alpha>
  void bits() {
    rows<Alpha>(R.RepeatRows, [](const uint8_t* s, int sx, const uint8_t*) {
      uint8_t v = (s[sx >> 3] & (0x80 >> (sx & 7))) ? 255 : 0;
      return TIERGB{v, v, v};
    });
  }

  // A grey level through a range: Trunc((v held to lo..hi) - lo) / span x 255.
  uint8_t ranged(int64_t v) const {
    double span = src.RangeMax - src.RangeMin;
    int64_t lo = int64_t(std::trunc(std::clamp(src.RangeMin, -9.0e18, 9.0e18)));
    int64_t hi = int64_t(std::trunc(std::clamp(src.RangeMax, -9.0e18, 9.0e18)));
    v = std::max(v, lo);
    v = std::min(v, hi);
    return truncByte(double(v - lo) / span * 255.0);
  }

  template <bool Alpha>
  void grey8() {
    uint8_t table[256];
    for (int i = 0; i < 256; ++i) table[i] = src.RangeMax - src.RangeMin != 0 ? ranged(i) : uint8_t(i);
    rows<Alpha>(false, [&](const uint8_t* s, int sx, const uint8_t*) {
      uint8_t v = table[s[sx]];
      return TIERGB{v, v, v};
    });
  }

  template <bool Alpha>
  void grey16() {
    if (src.RangeMax - src.RangeMin != 0) {
      std::vector<uint8_t> table(65536);
      for (int i = 0; i < 65536; ++i) table[size_t(i)] = ranged(i);
      rows<Alpha>(false, [&](const uint8_t* s, int sx, const uint8_t*) {
        uint8_t v = table[size_t(s[2 * sx]) | size_t(s[2 * sx + 1]) << 8];
        return TIERGB{v, v, v};
      });
    } else {
      rows<Alpha>(false, [](const uint8_t* s, int sx, const uint8_t*) {
        uint8_t v = s[2 * sx + 1];
        return TIERGB{v, v, v};
      });
    }
  }

  template <bool Alpha>
  void palette() {
    if (src.GetPaletteLen() == 0 || !src.GetPalette()) return;
    TIERGB pal[256];
    for (int i = 0; i < 256; ++i) pal[i] = src.GetPaletteColor(i);
    rows<Alpha>(false, [&](const uint8_t* s, int sx, const uint8_t*) { return pal[s[sx]]; });
  }

  template <bool Alpha>
  void float32() {
    double lo = src.RangeMin, span = src.RangeMax - src.RangeMin;
    bool ranged = span != 0;
    rows<Alpha>(false, [&](const uint8_t* s, int sx, const uint8_t*) {
      float f;
      std::memcpy(&f, s + 4 * sx, 4);
      double v = f;
      uint8_t g = ranged ? truncByte((std::clamp(v, lo, src.RangeMax) - lo) / span * 255.0) : truncByte(v * 255.0);
      return TIERGB{g, g, g};
    });
  }

  template <bool Alpha>
  void cmyk() {
    uint32_t last = 0;
    TIERGB lastRGB;
    IECMYK2RGB(last, lastRGB);
    rows<Alpha>(false, [&](const uint8_t* s, int sx, const uint8_t*) {
      uint32_t c;
      std::memcpy(&c, s + 4 * sx, 4);
      if (c != last) {
        last = c;
        IECMYK2RGB(c, lastRGB);
      }
      return lastRGB;
    });
  }

  template <bool Alpha>
  void lab() {
    uint32_t last = 0;
    TIERGB lastRGB = IECIELab2RGB(0);
    rows<Alpha>(false, [&](const uint8_t* s, int sx, const uint8_t*) {
      const uint8_t* p = s + 3 * sx;
      uint32_t c = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
      if (c != last) {
        last = c;
        lastRGB = IECIELab2RGB(c);
      }
      return lastRGB;
    });
  }

  template <bool Alpha>
  void rgb48() {
    if (adjusting()) {
      Adjust48 adj;
      double k = src.Contrast >= 0 ? (src.Contrast / 10.0 + 1) : (1 - std::sqrt(-double(src.Contrast)) / 10);
      adj.factor = k;
      adj.offset[0] = src.ChannelOffsetRed;
      adj.offset[1] = src.ChannelOffsetGreen;
      adj.offset[2] = src.ChannelOffsetBlue;
      adj.op = R.BlendOp;
      rows<Alpha>(false, [&](const uint8_t* s, int sx, const uint8_t* d) {
        const uint8_t* p = s + 6 * sx;
        TIERGB c{adj.word(p[4] | p[5] << 8, 2), adj.word(p[2] | p[3] << 8, 1), adj.word(p[0] | p[1] << 8, 0)};
        TIERGB out = loadRGB(d);
        IEBlendRGB(c, out, adj.op);
        return out;
      });
    } else {
      rows<Alpha>(false, [](const uint8_t* s, int sx, const uint8_t*) {
        const uint8_t* p = s + 6 * sx;
        return TIERGB{p[5], p[3], p[1]};
      });
    }
  }
};

}  // namespace

void TIEBitmap::RenderRows24RGB(const TIERenderRows& R) {
  if (!R.XMap && !AdjustEnabled && Contrast == 0 && R.BlendOp == 0) {
    // Unscaled and unadjusted: row copies.
    if (R.FirstRow > R.LastRow || R.FirstCol > R.LastCol) return;
    size_t n = size_t(R.LastCol - R.FirstCol + 1) * 3;
    int sx = R.FirstCol + R.SrcX - R.DestX;
    for (int y = R.FirstRow; y <= R.LastRow; ++y) {
      const auto* s = static_cast<const uint8_t*>(GetScanline(y + R.SrcY - R.DestY));
      std::memcpy(R.DestRows[y] + size_t(R.FirstCol) * 3, s + size_t(sx) * 3, n);
    }
    return;
  }
  Renderer{*this, R}.rgb<false>(3);
}
void TIEBitmap::RenderRows24RGBAlpha(const TIERenderRows& R) { Renderer{*this, R}.rgb<true>(3); }
void TIEBitmap::RenderRows32RGB(const TIERenderRows& R) { Renderer{*this, R}.rgb<false>(4); }
void TIEBitmap::RenderRows32RGBAlpha(const TIERenderRows& R) { Renderer{*this, R}.rgb<true>(4); }
void TIEBitmap::RenderRows1g(const TIERenderRows& R) { Renderer{*this, R}.bits<false>(); }
void TIEBitmap::RenderRows1gAlpha(const TIERenderRows& R) { Renderer{*this, R}.bits<true>(); }
void TIEBitmap::RenderRows8g(const TIERenderRows& R) { Renderer{*this, R}.grey8<false>(); }
void TIEBitmap::RenderRows8gAlpha(const TIERenderRows& R) { Renderer{*this, R}.grey8<true>(); }
void TIEBitmap::RenderRows8p(const TIERenderRows& R) { Renderer{*this, R}.palette<false>(); }
void TIEBitmap::RenderRows8pAlpha(const TIERenderRows& R) { Renderer{*this, R}.palette<true>(); }
void TIEBitmap::RenderRows16g(const TIERenderRows& R) { Renderer{*this, R}.grey16<false>(); }
void TIEBitmap::RenderRows16gAlpha(const TIERenderRows& R) { Renderer{*this, R}.grey16<true>(); }
void TIEBitmap::RenderRows32f(const TIERenderRows& R) { Renderer{*this, R}.float32<false>(); }
void TIEBitmap::RenderRows32fAlpha(const TIERenderRows& R) { Renderer{*this, R}.float32<true>(); }
void TIEBitmap::RenderRowsCMYK(const TIERenderRows& R) { Renderer{*this, R}.cmyk<false>(); }
void TIEBitmap::RenderRowsCMYKAlpha(const TIERenderRows& R) { Renderer{*this, R}.cmyk<true>(); }
void TIEBitmap::RenderRowsCIELab(const TIERenderRows& R) { Renderer{*this, R}.lab<false>(); }
void TIEBitmap::RenderRowsCIELabAlpha(const TIERenderRows& R) { Renderer{*this, R}.lab<true>(); }
void TIEBitmap::RenderRowsRGB48(const TIERenderRows& R) { Renderer{*this, R}.rgb48<false>(); }
void TIEBitmap::RenderRowsRGB48Alpha(const TIERenderRows& R) { Renderer{*this, R}.rgb48<true>(); }
