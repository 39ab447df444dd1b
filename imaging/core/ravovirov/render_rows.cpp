// The row renderers. Each destination row of the area is made in three
// steps: the source pixels its maps name become a row of 24-bit colour (the
// only step that differs by format); the display adjustment and the blend
// operation change that row against the destination; the row is copied in
// (plain) or blended by min(Opacity, alpha) (alpha variants). Whole rows keep
// the inner loops simple enough for the compiler to vectorise.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "imaging/core/ieinit.h"
#include "imaging/core/ravovirov.h"
#include "imaging/core/ravovirov/blend_ops.h"
#include "imaging/core/ravovirov/helpers.h"
#include "imaging/proc/varadivproc.h"

namespace ie::detail {
TIERGB cachedCIELab2RGB(uint32_t Lab);
}  // namespace ie::detail

namespace {

// Trunc, keeping the low byte; values no integer holds give 0.
inline uint8_t truncByte(double v) {
  if (!(v > -2147483648.0 && v < 2147483648.0)) return 0;
  return uint8_t(uint32_t(int32_t(v)));
}

double contrastFactor(int32_t contrast) {
  return contrast >= 0 ? (contrast / 10.0 + 1) : (1 - std::sqrt(-double(contrast)) / 10);
}

// The blend operation over a row: out := Op(c, d) per channel, or per pixel for
// the operations that are not. out may be c itself.
void blendRow(TIEBlendOperation op, uint8_t* out, const uint8_t* c, const uint8_t* __restrict d, int pixels) {
  const int n = pixels * 3;
  if (ie::detail::withChannelOp(op, [out, c, d, n]<int N>() {
        for (int k = 0; k < n; ++k) out[k] = uint8_t(ie::detail::blendChannel<N>(c[k], d[k]));
      }))
    return;
  if (op >= 31 && op <= 33) {
    int keep = op == 31 ? 2 : op == 32 ? 1 : 0;  // the channel taken from the source
    for (int i = 0; i < pixels; ++i)
      for (int ch = 0; ch < 3; ++ch) out[3 * i + ch] = ch == keep ? c[3 * i + ch] : d[3 * i + ch];
    return;
  }
  if (op == 34) {
    ie::detail::hueBlendRow(out, c, d, pixels);
    return;
  }
  if (op >= 35 && op <= 37) {
    // Saturation and lightness cost much floating point; pictures repeat
    // their colour pairs, so recent results are remembered.
    // The table is made by a thread's first such blend (as thread-local data it
    // would be cleared for every thread, whether it blends or not).
    constexpr int kBits = 12;
    struct Recent {
      uint64_t keys[1 << kBits];
      TIERGB values[1 << kBits];
      int op = -1;
    };
    static thread_local std::unique_ptr<Recent> made;
    if (!made) made = std::make_unique<Recent>();
    auto& [keys, values, cachedOp] = *made;
    if (cachedOp != op) {
      std::fill(std::begin(keys), std::end(keys), ~uint64_t(0));
      cachedOp = op;
    }
    for (int i = 0; i < pixels; ++i) {
      const uint8_t* p = c + 3 * i;
      const uint8_t* q = d + 3 * i;
      uint64_t key = uint64_t(p[0]) | uint64_t(p[1]) << 8 | uint64_t(p[2]) << 16 | uint64_t(q[0]) << 24 |
                     uint64_t(q[1]) << 32 | uint64_t(q[2]) << 40;
      size_t slot = size_t((key * 0x9E3779B97F4A7C15ull) >> (64 - kBits));
      if (keys[slot] != key) {
        keys[slot] = key;
        values[slot] = TIERGB{q[0], q[1], q[2]};
        IEBlendRGB(TIERGB{p[0], p[1], p[2]}, values[slot], op);
      }
      out[3 * i] = values[slot].b;
      out[3 * i + 1] = values[slot].g;
      out[3 * i + 2] = values[slot].r;
    }
    return;
  }
  std::memcpy(out, d, size_t(n));  // no such operation: the destination stays
}

// d + floor((c - d) x w / 256), byte by byte, with one alpha a for all; its
// weight w is a, except that an opaque 255 weighs 256 (ie::blendWeight), so
// that an opaque pixel is drawn exactly its colour.
void blendBytes(uint8_t* __restrict d, const uint8_t* __restrict c, int a, size_t n) {
  const int w = ie::blendWeight(a);
  for (size_t k = 0; k < n; ++k) d[k] = uint8_t(d[k] + (((c[k] - d[k]) * w) >> 8));
}

// The same blend of `pixels` 24-bit pixels, each by min(its alpha, opacity)
// in all three bytes; from pixel `from` on.
void blendPixels(uint8_t* __restrict d, const uint8_t* __restrict c, const uint8_t* __restrict alpha, int opacity,
                 int from, int pixels) {
  for (int i = from; i < pixels; ++i) {
    const int w = ie::blendWeight(std::min<int>(alpha[i], opacity));
    for (int k = 3 * i; k < 3 * i + 3; ++k) d[k] = uint8_t(d[k] + (((c[k] - d[k]) * w) >> 8));
  }
}

#if defined(__x86_64__) || defined(__i386__)
// Sixteen pixels at a time: each alpha is spread over its pixel's three
// bytes by a byte shuffle and widened to its weight (255 becoming 256), and
// d + floor((c - d) x w / 256) is taken as (d x (256 - w) + c x w) / 256,
// which never leaves 16 bits. The pixels done.
__attribute__((target("ssse3"))) int blendPixelsSsse3(uint8_t* __restrict d, const uint8_t* __restrict c,
                                                       const uint8_t* __restrict alpha, int opacity, int pixels) {
  const __m128i spread[3] = {_mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5),
                             _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10),
                             _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15)};
  const __m128i limit = _mm_set1_epi8(char(uint8_t(opacity))), zero = _mm_setzero_si128(),
                whole = _mm_set1_epi16(256), opaque = _mm_set1_epi16(255);
  auto mix = [&](__m128i dv, __m128i cv, __m128i wv, int half) {
    const __m128i dw = half ? _mm_unpackhi_epi8(dv, zero) : _mm_unpacklo_epi8(dv, zero);
    const __m128i cw = half ? _mm_unpackhi_epi8(cv, zero) : _mm_unpacklo_epi8(cv, zero);
    __m128i ww = half ? _mm_unpackhi_epi8(wv, zero) : _mm_unpacklo_epi8(wv, zero);
    ww = _mm_sub_epi16(ww, _mm_cmpeq_epi16(ww, opaque));  // 255 + 1: the equal lanes hold -1
    const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(dw, _mm_sub_epi16(whole, ww)), _mm_mullo_epi16(cw, ww));
    return _mm_srli_epi16(sum, 8);
  };
  int i = 0;
  for (; i + 16 <= pixels; i += 16) {
    const __m128i a = _mm_min_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(alpha + i)), limit);
    for (int part = 0; part < 3; ++part) {
      auto* dp = reinterpret_cast<__m128i*>(d + 3 * size_t(i) + 16 * size_t(part));
      const auto* cp = reinterpret_cast<const __m128i*>(c + 3 * size_t(i) + 16 * size_t(part));
      const __m128i dv = _mm_loadu_si128(dp), cv = _mm_loadu_si128(cp), wv = _mm_shuffle_epi8(a, spread[part]);
      _mm_storeu_si128(dp, _mm_packus_epi16(mix(dv, cv, wv, 0), mix(dv, cv, wv, 1)));
    }
  }
  return i;
}
#endif

#if defined(__x86_64__) || defined(__i386__)
// Eight 24-bit pixels at a time through the column map, each read as a whole
// 4-byte word (while the row goes on past it) and packed to three bytes; the
// last of the two stores reaches 4 bytes past the eight pixels, so the loop
// stops while two more pixels follow. The pixels done.
__attribute__((target("avx2"))) int gatherPixels24Avx2(uint8_t* out, const uint8_t* s, const int* xm, int count,
                                                        int lastSafe) {
  const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6, 8, 9,
                                        10, 12, 13, 14, -1, -1, -1, -1);
  const __m256i limit = _mm256_set1_epi32(lastSafe);
  int i = 0;
  for (; i + 10 <= count; i += 8) {
    const __m256i sx = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(xm + i));
    const __m256i outside =
        _mm256_or_si256(_mm256_cmpgt_epi32(sx, limit), _mm256_cmpgt_epi32(_mm256_setzero_si256(), sx));
    if (_mm256_movemask_epi8(outside)) break;
    auto word = [s, xm, i](int k) {
      int w;
      std::memcpy(&w, s + 3 * size_t(xm[i + k]), 4);
      return w;
    };
    const __m256i v = _mm256_shuffle_epi8(
        _mm256_setr_epi32(word(0), word(1), word(2), word(3), word(4), word(5), word(6), word(7)), pack);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * size_t(i)), _mm256_castsi256_si128(v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * size_t(i) + 12), _mm256_extracti128_si256(v, 1));
  }
  return i;
}
#endif

int gatherPixels24(uint8_t* out, const uint8_t* s, const int* xm, int count, int lastSafe) {
#if defined(__x86_64__) || defined(__i386__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2 && !ie::detail::baselineOnly) return gatherPixels24Avx2(out, s, xm, count, lastSafe);
#endif
  return 0;
}

void blendPixels(uint8_t* __restrict d, const uint8_t* __restrict c, const uint8_t* __restrict alpha, int opacity,
                 int pixels) {
  int done = 0;
#if defined(__x86_64__) || defined(__i386__)
  static const bool shuffles = __builtin_cpu_supports("ssse3");
  if (shuffles && !ie::detail::baselineOnly) done = blendPixelsSsse3(d, c, alpha, opacity, pixels);
#endif
  blendPixels(d, c, alpha, opacity, done, pixels);
}

struct Renderer {
  TIEBitmap& src;
  const TIERenderRows& R;
  std::vector<uint8_t> colour;  // the span's colours, 3 bytes a pixel

  bool unmappedColumns_ = false;  // the span's source columns follow one another
  // A scaled span's alpha row and where its bytes go: a gather that walks the
  // column map anyway takes them in the same pass, and says so.
  const uint8_t* alphaFrom_ = nullptr;
  uint8_t* alphaTo_ = nullptr;
  bool alphaGathered_ = false;

  Renderer(TIEBitmap& s, const TIERenderRows& r) : src(s), R(r) {
    if (R.XMap && R.FirstCol <= R.LastCol) unmappedColumns_ = contiguous();
  }

  bool adjusting() const { return src.AdjustEnabled || src.Contrast != 0 || R.BlendOp != 0; }

  // Steps two and three for every row; gather(sourceRow, out) makes step one
  // and returns the colours (out, or a row it may point at directly).
  // `adjust` holds the three per-channel adjustment tables when they apply.
  template <bool Alpha, class Gather>
  void rows(bool repeat, const uint8_t (*adjust)[256], bool blend, Gather gather) {
    if (R.FirstRow > R.LastRow || R.FirstCol > R.LastCol || !R.XMap || !R.YMap) return;
    TIEBitmap* alpha = Alpha && R.UseAlphaChannel && src.HasAlphaChannel() ? src.GetAlphaChannel() : nullptr;
    const int first = R.FirstCol, count = R.LastCol - R.FirstCol + 1;
    const size_t spanBytes = size_t(count) * 3;
    colour.resize(spanBytes);
    std::vector<uint8_t> alphaBytes(alpha ? size_t(count) : 0);  // a scaled span's gathered alpha
    const int opacity = R.Opacity;
    for (int y = R.FirstRow; y <= R.LastRow; ++y) {
      uint8_t* d = R.DestRows[y] + size_t(first) * 3;
      if (repeat && y > R.FirstRow && R.YMap[y] == R.YMap[y - 1]) {
        // The same source row: the row just made holds it already. Only the
        // area's span is taken over: the rest of the destination row lies
        // outside the area (the clip rectangle's, or another layer's pixels)
        // and keeps its own pixels.
        std::memcpy(d, R.DestRows[y - 1] + size_t(first) * 3, spanBytes);
        continue;
      }
      const auto* srow = static_cast<const uint8_t*>(src.GetScanline(R.YMap[y]));
      const uint8_t* arow = nullptr;
      if (alpha) {
        arow = static_cast<const uint8_t*>(alpha->GetScanline(R.YMap[y]));
        alphaFrom_ = unmappedColumns_ ? nullptr : arow;
        alphaTo_ = alphaBytes.data();
        alphaGathered_ = false;
      }
      const uint8_t* c = gather(srow, colour.data());
      if (adjust || blend) {
        // Made in the span's own row: the source row (which c may still be) stays as it is.
        uint8_t* m = colour.data();
        if (adjust) {
          for (size_t k = 0; k < spanBytes; k += 3) {
            m[k] = adjust[0][c[k]];
            m[k + 1] = adjust[1][c[k + 1]];
            m[k + 2] = adjust[2][c[k + 2]];
          }
          c = m;
        }
        if (blend) blendRow(R.BlendOp, m, c, d, count);
        c = m;
      }
      if constexpr (!Alpha) {
        std::memcpy(d, c, spanBytes);
      } else if (alpha) {
        const int* xm = R.XMap + first;
        const uint8_t* weights = arow + xm[0];
        if (!unmappedColumns_) {
          if (!alphaGathered_)
            for (int i = 0; i < count; ++i) alphaBytes[size_t(i)] = arow[xm[i]];
          weights = alphaBytes.data();
        }
        blendPixels(d, c, weights, opacity, count);
      } else {
        blendBytes(d, c, opacity, spanBytes);
      }
    }
  }

  // Whether the span's source columns follow one another (an unscaled span).
  bool contiguous() const {
    for (int x = R.FirstCol + 1; x <= R.LastCol; ++x)
      if (R.XMap[x] != R.XMap[x - 1] + 1) return false;
    return true;
  }

  // A colour per source pixel, gathered through the column map.
  template <class Pixel>
  auto mapped(Pixel pixel) {
    return [this, pixel](const uint8_t* s, uint8_t* out) -> const uint8_t* {
      const int* xm = R.XMap + R.FirstCol;
      const int count = R.LastCol - R.FirstCol + 1;
      for (int i = 0; i < count; ++i) pixel(s, xm[i], out + 3 * i);
      return out;
    };
  }

  template <bool Alpha>
  void rgb(int bytesPerPixel) {
    uint8_t tables[3][256];
    bool useTables = false;
    if (adjusting()) {
      const int64_t k = int64_t(std::trunc(contrastFactor(src.Contrast) * 65536));
      const int64_t offset[3] = {src.ChannelOffsetBlue, src.ChannelOffsetGreen, src.ChannelOffsetRed};
      useTables = k != 65536 || offset[0] || offset[1] || offset[2];
      for (int c = 0; c < 3; ++c)
        for (int v = 0; v < 256; ++v)
          tables[c][v] = uint8_t(std::clamp<int64_t>(((v + offset[c] - 128) * k) / 65536 + 128, 0, 255));
    }
    const uint8_t(*adjust)[256] = useTables ? tables : nullptr;
    bool blend = R.BlendOp != 0;
    if (bytesPerPixel == 3 && unmappedColumns_) {
      const int start = R.XMap[R.FirstCol];
      rows<Alpha>(R.RepeatRows, adjust, blend, [start](const uint8_t* s, uint8_t*) { return s + size_t(start) * 3; });
    } else if (bytesPerPixel == 3) {
      // Whole 4-byte words while the source row goes on past the pixel; the
      // fourth byte lands where the next pixel is written anyway.
      const int lastSafe = src.GetWidth() - 2;
      auto gather = [this, lastSafe]<bool WithAlpha>(const uint8_t* s, uint8_t* out) {
        const int* xm = R.XMap + R.FirstCol;
        const int count = R.LastCol - R.FirstCol + 1;
        const uint8_t* a = alphaFrom_;
        uint8_t* ao = alphaTo_;
        int i = 0;
        if constexpr (!WithAlpha) i = gatherPixels24(out, s, xm, count, lastSafe);
        for (; i < count - 1; ++i) {
          int sx = xm[i];
          if (sx > lastSafe) break;
          uint32_t v;
          std::memcpy(&v, s + sx * 3, 4);
          std::memcpy(out + 3 * i, &v, 4);
          if constexpr (WithAlpha) ao[i] = a[sx];
        }
        for (; i < count; ++i) {
          std::memcpy(out + 3 * i, s + xm[i] * 3, 3);
          if constexpr (WithAlpha) ao[i] = a[xm[i]];
        }
      };
      rows<Alpha>(R.RepeatRows, adjust, blend, [this, gather](const uint8_t* s, uint8_t* out) -> const uint8_t* {
        if (alphaFrom_) {
          gather.template operator()<true>(s, out);
          alphaGathered_ = true;
        } else {
          gather.template operator()<false>(s, out);
        }
        return out;
      });
    } else {
      rows<Alpha>(R.RepeatRows, adjust, blend,
                  mapped([](const uint8_t* s, int sx, uint8_t* o) { std::memcpy(o, s + sx * 4, 3); }));
    }
  }

  template <bool Alpha>
  void bits() {
    rows<Alpha>(R.RepeatRows, nullptr, false, mapped([](const uint8_t* s, int sx, uint8_t* o) {
                  std::memset(o, (s[sx >> 3] & (0x80 >> (sx & 7))) ? 255 : 0, 3);
                }));
  }

  // A grey level through a range: Trunc((v held to lo..hi) - lo) / span x 255.
  uint8_t ranged(int64_t v) const {
    double span = src.RangeMax - src.RangeMin;
    // Trunc of each bound, held to what a 64-bit integer holds (a NaN bound is 0).
    auto bound = [](double b) { return std::isnan(b) ? int64_t(0) : int64_t(std::trunc(std::clamp(b, -9.0e18, 9.0e18))); };
    int64_t lo = bound(src.RangeMin), hi = bound(src.RangeMax);
    v = std::max(v, lo);
    v = std::min(v, hi);
    return truncByte(double(v - lo) / span * 255.0);
  }

  template <bool Alpha>
  void grey8() {
    uint8_t table[256];
    for (int i = 0; i < 256; ++i) table[i] = src.RangeMax - src.RangeMin != 0 ? ranged(i) : uint8_t(i);
    rows<Alpha>(false, nullptr, false,
                mapped([&table](const uint8_t* s, int sx, uint8_t* o) { std::memset(o, table[s[sx]], 3); }));
  }

  template <bool Alpha>
  void grey16() {
    if (src.RangeMax - src.RangeMin != 0) {
      std::vector<uint8_t> table(65536);
      for (int i = 0; i < 65536; ++i) table[size_t(i)] = ranged(i);
      const uint8_t* t = table.data();
      rows<Alpha>(false, nullptr, false, mapped([t](const uint8_t* s, int sx, uint8_t* o) {
                    std::memset(o, t[size_t(s[2 * sx]) | size_t(s[2 * sx + 1]) << 8], 3);
                  }));
    } else {
      rows<Alpha>(false, nullptr, false,
                  mapped([](const uint8_t* s, int sx, uint8_t* o) { std::memset(o, s[2 * sx + 1], 3); }));
    }
  }

  template <bool Alpha>
  void palette() {
    if (src.GetPaletteLen() == 0 || !src.GetPalette()) return;
    TIERGB pal[256];
    for (int i = 0; i < 256; ++i) pal[i] = src.GetPaletteColor(i);
    rows<Alpha>(false, nullptr, false,
                mapped([&pal](const uint8_t* s, int sx, uint8_t* o) { std::memcpy(o, &pal[s[sx]], 3); }));
  }

  template <bool Alpha>
  void float32() {
    const double lo = src.RangeMin, hi = src.RangeMax, span = src.RangeMax - src.RangeMin;
    const bool isRanged = span != 0;
    rows<Alpha>(false, nullptr, false, mapped([=](const uint8_t* s, int sx, uint8_t* o) {
                  float f;
                  std::memcpy(&f, s + 4 * sx, 4);
                  // Raised to the range's start, then lowered to its end: a range
                  // given backwards (RangeMin above RangeMax) is no bound to clamp to.
                  double v = f;
                  if (isRanged) v = std::min(std::max(v, lo), hi);
                  std::memset(o, isRanged ? truncByte((v - lo) / span * 255.0) : truncByte(v * 255.0), 3);
                }));
  }

  template <bool Alpha>
  void cmyk() {
    uint32_t last = 0;
    TIERGB lastRGB;
    IECMYK2RGB(last, lastRGB);
    rows<Alpha>(false, nullptr, false, mapped([&](const uint8_t* s, int sx, uint8_t* o) {
                  uint32_t c;
                  std::memcpy(&c, s + 4 * sx, 4);
                  if (c != last) {
                    last = c;
                    IECMYK2RGB(c, lastRGB);
                  }
                  std::memcpy(o, &lastRGB, 3);
                }));
  }

  template <bool Alpha>
  void lab() {
    rows<Alpha>(false, nullptr, false, mapped([](const uint8_t* s, int sx, uint8_t* o) {
                  const uint8_t* p = s + 3 * sx;
                  TIERGB c = ie::detail::cachedCIELab2RGB(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16);
                  std::memcpy(o, &c, 3);
                }));
  }

  template <bool Alpha>
  void rgb48() {
    if (adjusting()) {
      const double factor = contrastFactor(src.Contrast);
      const double offset[3] = {double(src.ChannelOffsetRed), double(src.ChannelOffsetGreen),
                                double(src.ChannelOffsetBlue)};
      // Held to the word range before the shift: a negative value is black,
      // not the top bits of a wrapped number.
      auto word = [=](int w, int c) {
        double v = std::trunc((w + offset[c] - 32768) * factor + 32768);
        return uint8_t(int64_t(std::clamp(v, 0.0, 65535.0)) >> 8);
      };
      rows<Alpha>(false, nullptr, R.BlendOp != 0, mapped([word](const uint8_t* s, int sx, uint8_t* o) {
                    const uint8_t* p = s + 6 * sx;
                    o[0] = word(p[4] | p[5] << 8, 2);
                    o[1] = word(p[2] | p[3] << 8, 1);
                    o[2] = word(p[0] | p[1] << 8, 0);
                  }));
    } else {
      rows<Alpha>(false, nullptr, false, mapped([](const uint8_t* s, int sx, uint8_t* o) {
                    const uint8_t* p = s + 6 * sx;
                    o[0] = p[5];
                    o[1] = p[3];
                    o[2] = p[1];
                  }));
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
  Renderer(*this, R).rgb<false>(3);
}
void TIEBitmap::RenderRows24RGBAlpha(const TIERenderRows& R) { Renderer(*this, R).rgb<true>(3); }
void TIEBitmap::RenderRows32RGB(const TIERenderRows& R) { Renderer(*this, R).rgb<false>(4); }
void TIEBitmap::RenderRows32RGBAlpha(const TIERenderRows& R) { Renderer(*this, R).rgb<true>(4); }
void TIEBitmap::RenderRows1g(const TIERenderRows& R) { Renderer(*this, R).bits<false>(); }
void TIEBitmap::RenderRows1gAlpha(const TIERenderRows& R) { Renderer(*this, R).bits<true>(); }
void TIEBitmap::RenderRows8g(const TIERenderRows& R) { Renderer(*this, R).grey8<false>(); }
void TIEBitmap::RenderRows8gAlpha(const TIERenderRows& R) { Renderer(*this, R).grey8<true>(); }
void TIEBitmap::RenderRows8p(const TIERenderRows& R) { Renderer(*this, R).palette<false>(); }
void TIEBitmap::RenderRows8pAlpha(const TIERenderRows& R) { Renderer(*this, R).palette<true>(); }
void TIEBitmap::RenderRows16g(const TIERenderRows& R) { Renderer(*this, R).grey16<false>(); }
void TIEBitmap::RenderRows16gAlpha(const TIERenderRows& R) { Renderer(*this, R).grey16<true>(); }
void TIEBitmap::RenderRows32f(const TIERenderRows& R) { Renderer(*this, R).float32<false>(); }
void TIEBitmap::RenderRows32fAlpha(const TIERenderRows& R) { Renderer(*this, R).float32<true>(); }
void TIEBitmap::RenderRowsCMYK(const TIERenderRows& R) { Renderer(*this, R).cmyk<false>(); }
void TIEBitmap::RenderRowsCMYKAlpha(const TIERenderRows& R) { Renderer(*this, R).cmyk<true>(); }
void TIEBitmap::RenderRowsCIELab(const TIERenderRows& R) { Renderer(*this, R).lab<false>(); }
void TIEBitmap::RenderRowsCIELabAlpha(const TIERenderRows& R) { Renderer(*this, R).lab<true>(); }
void TIEBitmap::RenderRowsRGB48(const TIERenderRows& R) { Renderer(*this, R).rgb48<false>(); }
void TIEBitmap::RenderRowsRGB48Alpha(const TIERenderRows& R) { Renderer(*this, R).rgb48<true>(); }
