// The hue blend over whole rows: each pixel takes the source's hue with the
// destination's saturation and lightness, to the bit as IEBlendRGB makes it.
//
// Carried out exactly, the HSL round trip is plain integer arithmetic. The
// destination's HSL mixing levels are its largest and smallest channel over
// 255 (m2 = L(1 + S) = max/255 when L <= 1/2, L + S - LS = max/255 above;
// m1 = 2L - m2 = min/255), and the source's hue keeps which channel is its
// largest and smallest and where the middle one sits between them. So the
// source's largest channel becomes the destination's largest, its smallest the
// destination's smallest, and its middle one
//   dmin + (dmax - dmin) x (mid - min) / (max - min)
// rounded; a grey source (hue 0) gives red the largest and the others the
// smallest. The floating-point route reaches the same bytes, since its few
// roundings move a value by far less than the 1/510 that keeps a fraction
// with a denominator up to 255 from the halfway point between two bytes. At
// the halfway point itself (2 (dmax - dmin)(mid - min) a multiple of max - min
// but (dmax - dmin)(mid - min) not) its last rounding decides; there the
// floating-point arithmetic is carried out as before.
#include <algorithm>
#include <array>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "imaging/core/ravovirov.h"
#include "imaging/core/ravovirov/blend_ops.h"
#include "imaging/core/ravovirov/helpers.h"
#include "imaging/proc/varadivproc.h"

namespace {

// The hue blend by the same floating-point arithmetic on the same values as
// IEBlendRGB, without its repeated work: a channel's unit value is looked up,
// and so are the destination's two HSL mixing levels, which depend only on its
// largest and smallest channel.
class HueBlend {
 public:
  // Made on first use, on the heap (half a megabyte the program's zeroed data would otherwise
  // carry from its start), and kept for the life of the process.
  static const HueBlend& get() {
    static const HueBlend* const tables = new HueBlend;
    return *tables;
  }

  // d is not a grey (a grey stays as it is).
  TIERGB blend(const uint8_t* s, const uint8_t* d) const {
    const double r = unit_[s[2]], g = unit_[s[1]], b = unit_[s[0]];
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    double hue = 0;
    if (mx != mn) {
      const double range = mx - mn;
      const double h = mx == r ? (g - b) / range : mx == g ? (b - r) / range + 2 : (r - g) / range + 4;
      hue = h / 6;
      if (hue < 0) hue += 1;
    }
    if (hue < 0) hue += 1;
    if (hue > 1) hue -= 1;
    const Levels& l = levels_[index(std::max({d[0], d[1], d[2]}), std::min({d[0], d[1], d[2]}))];
    return TIERGB{channel(toChannel(l, hue - 1.0 / 3)), channel(toChannel(l, hue)), channel(toChannel(l, hue + 1.0 / 3))};
  }

 private:
  struct Levels {
    double m1, m2;
  };
  static size_t index(int mx, int mn) { return size_t(mx * (mx + 1) / 2 + mn); }

  static double toChannel(const Levels& l, double h) {
    if (h < 0) h += 1;
    if (h > 1) h -= 1;
    if (6 * h < 1) return l.m1 + (l.m2 - l.m1) * 6 * h;
    if (2 * h < 1) return l.m2;
    if (3 * h < 2) return l.m1 + (l.m2 - l.m1) * (2.0 / 3 - h) * 6;
    return l.m1;
  }

  // Round half to even of v x 255, held to a byte. Between 0 and 255 adding
  // and taking away 2^52 leaves the nearest integer, as rounding does, with
  // no call into the maths library.
  static uint8_t channel(double v) {
    const double x = v * 255;
    if (!(x > 0)) return 0;
    if (x >= 255) return 255;
    return uint8_t(int((x + 0x1p52) - 0x1p52));
  }

  HueBlend() {
    for (int v = 0; v < 256; ++v) unit_[v] = v / 255.0;
    for (int mx = 0; mx < 256; ++mx)
      for (int mn = 0; mn <= mx; ++mn) {
        double hue, saturation, lightness;
        IERGBToHSL(hue, saturation, lightness, uint32_t(mx) << 16 | uint32_t(mn) << 8 | uint32_t(mn));
        saturation = std::clamp(saturation, 0.0, 1.0);
        lightness = std::clamp(lightness, 0.0, 1.0);
        Levels& l = levels_[index(mx, mn)];
        l.m2 = lightness <= 0.5 ? lightness * (1 + saturation) : lightness + saturation - lightness * saturation;
        l.m1 = 2 * lightness - l.m2;
      }
  }

  double unit_[256];
  Levels levels_[256 * 257 / 2];
};

// One pixel; out may be s or d.
void hueBlendPixel(uint8_t* out, const uint8_t* s, const uint8_t* d) {
  const int smx = std::max({s[0], s[1], s[2]}), smn = std::min({s[0], s[1], s[2]});
  const int dmx = std::max({d[0], d[1], d[2]}), dmn = std::min({d[0], d[1], d[2]});
  const int range = smx - smn, mid = s[0] + s[1] + s[2] - smx - smn;
  int middle = dmn;
  if (range) {
    // (dmax - dmin) x (mid - min) / range rounded: floor of n / (2 range).
    const int n = 2 * (dmx - dmn) * (mid - smn) + range;
    if (n % (2 * range) == 0) {
      const TIERGB c = HueBlend::get().blend(s, d);
      out[0] = c.b;
      out[1] = c.g;
      out[2] = c.r;
      return;
    }
    middle += n / (2 * range);
  }
  uint8_t v[3];
  for (int ch = 0; ch < 3; ++ch)
    v[ch] = uint8_t(s[ch] == smx && (range || ch == 2) ? dmx : s[ch] == smn ? dmn : middle);
  out[0] = v[0];
  out[1] = v[1];
  out[2] = v[2];
}

#if defined(__x86_64__) || defined(__i386__)
// Byte shuffles between three 16-byte words of 16 interleaved pixels and three
// planes of one channel each: plane k's byte i comes from byte 3i + k.
using Mask = std::array<uint8_t, 16>;
constexpr std::array<std::array<Mask, 3>, 3> planeMasks() {
  std::array<std::array<Mask, 3>, 3> m{};
  for (int k = 0; k < 3; ++k)
    for (int word = 0; word < 3; ++word)
      for (int i = 0; i < 16; ++i) {
        const int at = 3 * i + k;
        m[size_t(k)][size_t(word)][size_t(i)] = uint8_t(at / 16 == word ? at % 16 : 0x80);
      }
  return m;
}
constexpr std::array<std::array<Mask, 3>, 3> wordMasks() {
  std::array<std::array<Mask, 3>, 3> m{};
  for (int word = 0; word < 3; ++word)
    for (int k = 0; k < 3; ++k)
      for (int t = 0; t < 16; ++t) {
        const int at = 16 * word + t;
        m[size_t(word)][size_t(k)][size_t(t)] = uint8_t(at % 3 == k ? at / 3 : 0x80);
      }
  return m;
}
constexpr auto kToPlane = planeMasks();
constexpr auto kToWord = wordMasks();

__attribute__((target("avx2"))) inline __m128i load(const Mask& m) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(m.data()));
}

__attribute__((target("avx2"))) inline void toPlanes(const uint8_t* p, __m128i plane[3]) {
  const __m128i w[3] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)),
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32))};
  for (int k = 0; k < 3; ++k)
    plane[k] = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(w[0], load(kToPlane[size_t(k)][0])),
                                         _mm_shuffle_epi8(w[1], load(kToPlane[size_t(k)][1]))),
                            _mm_shuffle_epi8(w[2], load(kToPlane[size_t(k)][2])));
}

// round((a x p) / q) over eight lanes (q 0 taken as 1), in single precision:
// n = 2ap + q and 2q are exact, and their rounded quotient lies on an integer
// only where the exact one does (a halfway case), as any other lies at least
// 1/510 from one. The halfway lanes are set in *halfway.
__attribute__((target("avx2"))) inline __m256i roundedQuotient(__m128i a, __m128i p, __m128i q, int* halfway) {
  const __m256 fa = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(a)), fp = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(p)),
               fq = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(q));
  const __m256 n = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(fa, fp), _mm256_mul_ps(fa, fp)), fq);
  const __m256 twice = _mm256_add_ps(_mm256_max_ps(fq, _mm256_set1_ps(1)), _mm256_max_ps(fq, _mm256_set1_ps(1)));
  const __m256 quotient = _mm256_div_ps(n, twice), whole = _mm256_floor_ps(quotient);
  *halfway = _mm256_movemask_ps(_mm256_cmp_ps(quotient, whole, _CMP_EQ_OQ));
  return _mm256_cvttps_epi32(whole);
}

// Sixteen pixels at a time; the pixels done.
__attribute__((target("avx2"))) int hueBlendAvx2(uint8_t* out, const uint8_t* c, const uint8_t* d, int pixels) {
  const __m128i zero = _mm_setzero_si128();
  int i = 0;
  for (; i + 16 <= pixels; i += 16) {
    __m128i s[3], t[3];
    toPlanes(c + 3 * size_t(i), s);
    toPlanes(d + 3 * size_t(i), t);
    const __m128i smx = _mm_max_epu8(_mm_max_epu8(s[0], s[1]), s[2]);
    const __m128i smn = _mm_min_epu8(_mm_min_epu8(s[0], s[1]), s[2]);
    const __m128i mid = _mm_max_epu8(_mm_min_epu8(s[0], s[1]), _mm_min_epu8(_mm_max_epu8(s[0], s[1]), s[2]));
    const __m128i dmx = _mm_max_epu8(_mm_max_epu8(t[0], t[1]), t[2]);
    const __m128i dmn = _mm_min_epu8(_mm_min_epu8(t[0], t[1]), t[2]);
    const __m128i range = _mm_sub_epi8(smx, smn), above = _mm_sub_epi8(mid, smn), span = _mm_sub_epi8(dmx, dmn);
    int halfLow, halfHigh;
    const __m256i low = roundedQuotient(span, above, range, &halfLow);
    const __m256i high =
        roundedQuotient(_mm_srli_si128(span, 8), _mm_srli_si128(above, 8), _mm_srli_si128(range, 8), &halfHigh);
    // Eight 32-bit lanes twice to sixteen bytes, in order.
    const __m256i words = _mm256_permute4x64_epi64(_mm256_packus_epi32(low, high), 0xD8);
    const __m128i shift = _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
    const __m128i middle = _mm_add_epi8(dmn, shift);
    const __m128i coloured = _mm_xor_si128(_mm_cmpeq_epi8(range, zero), _mm_set1_epi8(-1));
    __m128i v[3];
    for (int k = 0; k < 3; ++k) {
      __m128i top = _mm_cmpeq_epi8(s[k], smx);
      if (k != 2) top = _mm_and_si128(top, coloured);  // a grey gives red the largest, the others the smallest
      const __m128i bottom = _mm_cmpeq_epi8(s[k], smn);
      v[k] = _mm_blendv_epi8(_mm_blendv_epi8(middle, dmn, bottom), dmx, top);
    }
    const int halfway = halfLow | halfHigh << 8;
    uint8_t source[48];
    if (halfway) std::copy_n(c + 3 * size_t(i), 48, source);
    for (int word = 0; word < 3; ++word) {
      const __m128i w =
          _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(v[0], load(kToWord[size_t(word)][0])),
                                    _mm_shuffle_epi8(v[1], load(kToWord[size_t(word)][1]))),
                       _mm_shuffle_epi8(v[2], load(kToWord[size_t(word)][2])));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * size_t(i) + 16 * size_t(word)), w);
    }
    for (int lane = 0; lane < 16; ++lane)
      if (halfway & (1 << lane)) hueBlendPixel(out + 3 * size_t(i + lane), source + 3 * lane, d + 3 * size_t(i + lane));
  }
  return i;
}
#endif

}  // namespace

namespace ie::detail {

void hueBlendRow(uint8_t* out, const uint8_t* c, const uint8_t* d, int pixels) {
  int i = 0;
#if defined(__x86_64__) || defined(__i386__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2 && !baselineOnly) i = hueBlendAvx2(out, c, d, pixels);
#endif
  for (; i < pixels; ++i) hueBlendPixel(out + 3 * size_t(i), c + 3 * size_t(i), d + 3 * size_t(i));
}

}  // namespace ie::detail
