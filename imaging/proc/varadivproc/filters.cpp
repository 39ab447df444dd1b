// Blurring of 8-bit planes: the separable Gaussian blur, the 3 x 3
// convolution, and the soft shadow cast from an image's alpha channel.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "imaging/proc/varadivproc.h"
#include "imaging/proc/varadivproc/internal.h"

using ie::detail::KeepAccess;
using ie::detail::row;

namespace ie::detail {
bool baselineOnly = false;
}

namespace {
constexpr int kCentre = 100;

// One output line from 2r + 1 input lines of count bytes: taps[r + j] is the
// line at offset j. The weights are symmetric (the kernel is an even function
// rounded the same way on both sides), so each pair of taps shares one
// multiply. acc holds count entries. A horizontal blur passes the same padded
// line at shifted starts; a vertical one the rows above and below.
VEP_SIMD_BODY void convolveBody(const int32_t* w, int r, const uint8_t* const* taps, int count,
                                uint32_t* __restrict acc, uint8_t* __restrict out) {
  const uint8_t* __restrict centre = taps[r];
  const uint32_t w0 = uint32_t(w[kCentre]);
  for (int k = 0; k < count; ++k) acc[k] = w0 * centre[k];
  for (int j = 1; j <= r; ++j) {
    const uint32_t wj = uint32_t(w[kCentre + j]);
    const uint8_t* __restrict before = taps[r - j];
    const uint8_t* __restrict after = taps[r + j];
    for (int k = 0; k < count; ++k) acc[k] += wj * uint32_t(before[k] + after[k]);
  }
  for (int k = 0; k < count; ++k) out[k] = uint8_t(std::min<uint32_t>((acc[k] + 32768) >> 16, 255));
}

#if defined(__x86_64__) || defined(__i386__)
// Sixteen pixels of tap t as 16-bit lanes: the centre line for t = 0, else
// the lines at -t and +t added.
VEP_TARGET_AVX2 inline __attribute__((always_inline)) __m256i tapLanes(const uint8_t* const* taps, int r, int t,
                                                                      int k) {
  __m256i a = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(taps[r - t] + k)));
  if (t == 0) return a;
  __m256i b = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(taps[r + t] + k)));
  return _mm256_add_epi16(a, b);
}

// The same sums sixteen pixels at a time with 16-bit lanes: the sum of a pair
// of taps (at most 510) and a weight below 32768 both fit, and one
// multiply-add of interleaved lanes takes two taps at once. Kernels with a
// larger weight (a radius below about 0.8) take the 32-bit body.
VEP_TARGET_AVX2 void convolveAVX2(const int32_t* w, int r, const uint8_t* const* taps, int count, uint32_t* acc,
                                  uint8_t* out) {
  if (w[kCentre] > 32767) {
    convolveBody(w, r, taps, count, acc, out);
    return;
  }
  const __m256i round = _mm256_set1_epi32(32768);
  int k = 0;
  for (; k + 16 <= count; k += 16) {
    __m256i lo = _mm256_setzero_si256(), hi = _mm256_setzero_si256();
    for (int t = 0; t <= r; t += 2) {
      __m256i p0 = tapLanes(taps, r, t, k);
      __m256i p1 = t + 1 <= r ? tapLanes(taps, r, t + 1, k) : _mm256_setzero_si256();
      int32_t w1 = t + 1 <= r ? w[kCentre + t + 1] : 0;
      __m256i weights = _mm256_set1_epi32(int32_t(uint32_t(w1) << 16 | uint32_t(w[kCentre + t])));
      lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(p0, p1), weights));
      hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(p0, p1), weights));
    }
    lo = _mm256_srli_epi32(_mm256_add_epi32(lo, round), 16);
    hi = _mm256_srli_epi32(_mm256_add_epi32(hi, round), 16);
    // Packing undoes the interleave within each 128-bit half; the last step
    // brings the two halves together.
    __m256i words = _mm256_packus_epi32(lo, hi);
    __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm256_castsi256_si128(bytes));
  }
  if (k < count) {
    const uint8_t* shifted[201] = {};
    for (int j = 0; j <= 2 * r; ++j) shifted[j] = taps[j] + k;
    convolveBody(w, r, shifted, count - k, acc, out + k);
  }
}
#endif

void convolvePlain(const int32_t* w, int r, const uint8_t* const* taps, int count, uint32_t* acc, uint8_t* out) {
  convolveBody(w, r, taps, count, acc, out);
}

void convolve(const int32_t* w, int r, const uint8_t* const* taps, int count, uint32_t* acc, uint8_t* out) {
#if defined(__x86_64__) || defined(__i386__)
  if (ie::detail::haveAVX2()) {
    convolveAVX2(w, r, taps, count, acc, out);
    return;
  }
#endif
  convolvePlain(w, r, taps, count, acc, out);
}

// A line padded with its first and last values r times on either side.
void blurPadded(const int32_t* w, int r, const uint8_t* pad, int count, uint32_t* acc, uint8_t* out) {
  const uint8_t* taps[201];
  for (int j = -r; j <= r; ++j) taps[r + j] = pad + r + j;
  convolve(w, r, taps, count, acc, out);
}

void padLine(const uint8_t* in, int count, int r, std::vector<uint8_t>& pad) {
  pad.resize(size_t(count) + 2 * size_t(r));
  std::memset(pad.data(), in[0], size_t(r));
  std::memcpy(pad.data() + r, in, size_t(count));
  std::memset(pad.data() + r + count, in[count - 1], size_t(r));
}

TIEFilter3x3 blurPreset() {
  if (IEFilterPresets && IEFilterPresets->size() > 1) return (*IEFilterPresets)[1];
  return TIEFilter3x3{{{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, 9};
}
}  // namespace

void IEMakeGaussianKernel(TIEGaussianKernel& Kernel, double Radius) {
  std::fill(std::begin(Kernel.Weights), std::end(Kernel.Weights), 0);
  if (!(Radius > 0)) {
    // No spread at all: the kernel that leaves a line as it is.
    Kernel.Weights[kCentre] = 65536;
    Kernel.Radius = 1;
    return;
  }
  double g[201], sum = 0;
  for (int i = 0; i <= 200; ++i) {
    double d = (i - kCentre) / Radius;
    g[i] = std::exp(-d * d / 2);
    sum += g[i];
  }
  for (int i = 0; i <= 200; ++i) Kernel.Weights[i] = int32_t(std::nearbyint(g[i] * 65536 / sum));
  int r = 100;
  while (r > 1 && Kernel.Weights[kCentre + r] == 0 && Kernel.Weights[kCentre - r] == 0) --r;
  Kernel.Radius = uint8_t(r);
}

void IEBlurLine(const TIEGaussianKernel& Kernel, const uint8_t* Source, uint8_t* Dest, int Count) {
  if (!Source || !Dest || Count <= 0) return;
  int r = std::clamp(int(Kernel.Radius), 0, 100);
  std::vector<uint8_t> pad;
  padLine(Source, Count, r, pad);
  std::vector<uint32_t> acc(static_cast<size_t>(Count));
  blurPadded(Kernel.Weights, r, pad.data(), Count, acc.data(), Dest);
}

void IEGaussianBlurGray(TIEBitmap* Bitmap, int X1, int Y1, int X2, int Y2, double Radius) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->GetPixelFormat() != ie8g || !(Radius > 0)) return;
  X1 = std::max(X1, 0);
  Y1 = std::max(Y1, 0);
  X2 = std::min(X2, Bitmap->GetWidth() - 1);
  Y2 = std::min(Y2, Bitmap->GetHeight() - 1);
  if (X2 < X1 || Y2 < Y1) return;
  TIEGaussianKernel kernel;
  IEMakeGaussianKernel(kernel, Radius);
  const int r = kernel.Radius;
  const int n = X2 - X1 + 1, m = Y2 - Y1 + 1;
  // Rows are blurred across into a ring of the 2r + 1 rows that one output
  // row needs; the column pass then runs a whole row at a time from the
  // ring. An output row is written only once every row it reads is in the
  // ring, so the image's own rows serve as the source of the first pass.
  const int slots = std::min(2 * r + 1, m);
  std::vector<uint8_t> ring(size_t(slots) * size_t(n));
  std::vector<uint8_t> pad;
  std::vector<uint32_t> acc(static_cast<size_t>(n));
  const int32_t* w = kernel.Weights;
  KeepAccess keep(*Bitmap, iemReadWrite);
  int next = 0;
  for (int yo = 0; yo < m; ++yo) {
    for (int need = std::min(m - 1, yo + r); next <= need; ++next) {
      padLine(row(*Bitmap, Y1 + next) + X1, n, r, pad);
      blurPadded(w, r, pad.data(), n, acc.data(), ring.data() + size_t(next % slots) * size_t(n));
    }
    const uint8_t* taps[201];
    for (int j = -r; j <= r; ++j)
      taps[r + j] = ring.data() + size_t(std::clamp(yo + j, 0, m - 1) % slots) * size_t(n);
    convolve(w, r, taps, n, acc.data(), row(*Bitmap, Y1 + yo) + X1);
  }
}

void IEApplyFilter3x3Gray(TIEBitmap* Bitmap, const TIEFilter3x3& Filter, int X1, int Y1, int X2, int Y2) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->GetPixelFormat() != ie8g) return;
  const int w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
  X1 = std::max(X1, 0);
  Y1 = std::max(Y1, 0);
  X2 = std::min(X2, w);
  Y2 = std::min(Y2, h);
  if (X2 <= X1 || Y2 <= Y1) return;
  const int64_t divisor = Filter.Divisor == 0 ? 1 : Filter.Divisor;
  // The products of each coefficient with every byte value, once.
  std::vector<int64_t> products(9 * 256);
  for (int k = 0; k < 9; ++k)
    for (int v = 0; v < 256; ++v) products[size_t(k) * 256 + size_t(v)] = int64_t(Filter.Values[k / 3][k % 3]) * v;
  const int n = X2 - X1;
  TIEBitmap result;
  result.Location = ieMemory;
  if (!result.Allocate(n, Y2 - Y1, ie8g)) return;
  std::vector<uint8_t> lines[3];
  for (auto& l : lines) l.resize(size_t(w));
  {
    KeepAccess keep(*Bitmap, iemRead);
    for (int y = Y1; y < Y2; ++y) {
      for (int k = 0; k < 3; ++k)
        std::memcpy(lines[k].data(), Bitmap->GetScanline(std::clamp(y + k - 1, 0, h - 1)), size_t(w));
      uint8_t* out = row(result, y - Y1);
      for (int x = X1; x < X2; ++x) {
        int64_t sum = 0;
        for (int k = 0; k < 9; ++k) {
          int xx = std::clamp(x + k % 3 - 1, 0, w - 1);
          sum += products[size_t(k) * 256 + lines[k / 3][size_t(xx)]];
        }
        out[x - X1] = IEClampByte(int32_t(std::min<int64_t>(std::llabs(sum) / divisor, 256)));
      }
    }
  }
  result.CopyRectTo(Bitmap, 0, 0, X1, Y1, n, Y2 - Y1);
}

int IEAddSoftShadow(TIEBitmap* Bitmap, int OffsetX, int OffsetY, double Radius, int X1, int Y1, int X2, int Y2,
                    uint32_t ShadowColor, int Intensity) {
  const bool box = Radius == 0;
  const double spread = box ? 2 : Radius;
  const int64_t reach = 2 * std::max<int64_t>(std::llabs(OffsetX), std::llabs(OffsetY));
  const int64_t blurReach = std::isnan(spread) ? 0 : int64_t(std::clamp(std::trunc(spread * 5), -1e9, 1e9));
  const int margin = int(std::clamp<int64_t>(reach + blurReach, 1, INT32_MAX / 4));
  const int half = margin / 2;
  if (!Bitmap || Bitmap->IsEmpty()) return margin;
  const int w = Bitmap->GetWidth(), h = Bitmap->GetHeight();

  TIEBitmap* alpha = Bitmap->GetAlphaChannel();
  alpha->Full = false;
  TIEBitmap before;
  before.Location = ieMemory;
  before.Assign(alpha);

  auto grown = [&](int by, int& gx1, int& gy1, int& gx2, int& gy2) {
    gx1 = int(std::max<int64_t>(int64_t(X1) - by, 0));
    gy1 = int(std::max<int64_t>(int64_t(Y1) - by, 0));
    gx2 = int(std::min<int64_t>(int64_t(X2) + by, w - 1));
    gy2 = int(std::min<int64_t>(int64_t(Y2) + by, h - 1));
  };
  int bx1, by1, bx2, by2;
  grown(half, bx1, by1, bx2, by2);
  if (Radius > 0)
    IEGaussianBlurGray(alpha, bx1, by1, bx2, by2, Radius);
  else if (box)
    IEApplyFilter3x3Gray(alpha, blurPreset(), bx1, by1, bx2, by2);
  if ((OffsetX != 0 || OffsetY != 0) && bx1 <= bx2 && by1 <= by2)
    alpha->MoveRect(bx1, by1, bx2, by2, int(std::clamp<int64_t>(int64_t(bx1) + OffsetX, INT32_MIN, INT32_MAX)),
                    int(std::clamp<int64_t>(int64_t(by1) + OffsetY, INT32_MIN, INT32_MAX)), 0);

  const TIEPixelFormat pf = Bitmap->GetPixelFormat();
  if (pf != ie24RGB && pf != ie1g) return margin;
  Intensity = std::clamp(Intensity, 0, 100);
  const double divisor = 3 - Intensity / 100.0 * 2;
  const double shadow[3] = {double(ShadowColor & 0xFF), double((ShadowColor >> 8) & 0xFF),
                            double((ShadowColor >> 16) & 0xFF)};
  int gx1, gy1, gx2, gy2;
  grown(margin, gx1, gy1, gx2, gy2);
  KeepAccess keepImage(*Bitmap, iemReadWrite);
  KeepAccess keepAlpha(*alpha, iemReadWrite);
  KeepAccess keepBefore(before, iemRead);
  std::vector<uint8_t> was(static_cast<size_t>(w));
  for (int y = gy1; y <= gy2; ++y) {
    std::memcpy(was.data(), before.GetScanline(y), size_t(w));
    uint8_t* px = row(*Bitmap, y);
    uint8_t* al = row(*alpha, y);
    for (int x = gx1; x <= gx2; ++x) {
      const int a = was[size_t(x)], s = al[x];
      if (a != 0 || a == s) {
        if (pf == ie24RGB && a > 0 && a < 255) {
          const double n = s / 255.0, r = a / 255.0;
          uint8_t* p = px + 3 * size_t(x);
          for (int c = 0; c < 3; ++c) {
            double under = std::trunc(n * shadow[c] + (1 - n) * p[c]);
            p[c] = uint8_t(std::trunc(r * p[c] + (1 - r) * under));
          }
          al[x] = uint8_t(std::trunc((r + n * (1 - r)) * 255));
        } else {
          al[x] = uint8_t(a);
        }
      } else if (pf == ie24RGB) {
        uint8_t* p = px + 3 * size_t(x);
        for (int c = 0; c < 3; ++c) p[c] = uint8_t(shadow[c]);
        if (divisor != 1) al[x] = uint8_t(std::trunc(s / divisor));
      } else {
        IESetBit(px, x, 0);
      }
    }
  }
  return margin;
}
