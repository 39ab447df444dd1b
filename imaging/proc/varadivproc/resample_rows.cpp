// Row kernels of the two-pass resampler. The sums are those of the contributor lists, exactly: the
// weights are whole numbers below 2^15 and the pixels bytes, so 16-bit multiply-adds into 32-bit
// lanes lose nothing, and a quotient of two whole numbers below 2^24 truncates the same in single
// precision as in integers.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "imaging/proc/varadivproc/internal.h"
#include "imaging/proc/varadivproc/resample_rows.h"

namespace ie::detail {

namespace {
// Sums stay below this, so that they and their quotients are exact in single precision.
constexpr int64_t kMaxSum = int64_t(1) << 23;

inline uint8_t quotientByte(int32_t sum, int32_t total) {
  return uint8_t(std::clamp<int32_t>(sum / total, 0, 255));
}
}  // namespace

bool makeDenseTaps(const std::vector<int32_t>& start, const std::vector<int32_t>& index,
                   const std::vector<int32_t>& weight, int sourceCount, DenseTaps& out) {
  const size_t count = start.size() - 1;
  int widest = 1;
  for (size_t i = 0; i < count; ++i) {
    if (start[i] == start[i + 1]) return false;  // no weight at all: the zero-total rule
    const auto [lo, hi] = std::minmax_element(index.begin() + start[i], index.begin() + start[i + 1]);
    widest = std::max(widest, *hi - *lo + 1);
  }
  out.Taps = (widest + 3) & ~3;
  if (out.Taps > sourceCount) return false;
  out.First.assign(count, 0);
  out.Total.assign(count, 0);
  out.Weight.assign(count * size_t(out.Taps), 0);
  std::vector<int32_t> dense(size_t(out.Taps));
  for (size_t i = 0; i < count; ++i) {
    const int32_t lo = *std::min_element(index.begin() + start[i], index.begin() + start[i + 1]);
    const int32_t first = std::min(lo, sourceCount - out.Taps);
    std::fill(dense.begin(), dense.end(), 0);
    int64_t total = 0, magnitude = 0;
    for (int32_t k = start[i]; k < start[i + 1]; ++k) {
      dense[size_t(index[size_t(k)] - first)] += weight[size_t(k)];
      total += weight[size_t(k)];
      magnitude += std::abs(weight[size_t(k)]);
    }
    if (total <= 0 || magnitude * 255 >= kMaxSum) return false;
    for (int t = 0; t < out.Taps; ++t) {
      if (dense[size_t(t)] < -32768 || dense[size_t(t)] > 32767) return false;
      out.Weight[i * size_t(out.Taps) + size_t(t)] = int16_t(dense[size_t(t)]);
    }
    out.First[i] = first;
    out.Total[i] = int32_t(total);
  }
  return true;
}

namespace {
// Output pixel i of a row of 24-bit pixels.
VEP_SIMD_BODY void pixel24(const uint8_t* __restrict in, const DenseTaps& taps, size_t i, uint8_t* __restrict out) {
  const int n = taps.Taps;
  const uint8_t* p = in + 3 * size_t(taps.First[i]);
  const int16_t* w = taps.Weight.data() + i * size_t(n);
  int32_t a = 0, b = 0, c = 0;
  for (int t = 0; t < n; ++t) {
    a += w[t] * p[3 * t];
    b += w[t] * p[3 * t + 1];
    c += w[t] * p[3 * t + 2];
  }
  out[3 * i] = quotientByte(a, taps.Total[i]);
  out[3 * i + 1] = quotientByte(b, taps.Total[i]);
  out[3 * i + 2] = quotientByte(c, taps.Total[i]);
}

VEP_SIMD_BODY void row24Body(const uint8_t* __restrict in, const DenseTaps& taps, uint8_t* __restrict out) {
  for (size_t i = 0; i < taps.First.size(); ++i) pixel24(in, taps, i, out);
}

VEP_SIMD_BODY void row8Body(const uint8_t* __restrict in, const DenseTaps& taps, uint8_t* __restrict out) {
  const int n = taps.Taps;
  for (size_t i = 0; i < taps.First.size(); ++i) {
    const uint8_t* p = in + size_t(taps.First[i]);
    const int16_t* w = taps.Weight.data() + i * size_t(n);
    int32_t a = 0;
    for (int t = 0; t < n; ++t) a += w[t] * p[t];
    out[i] = quotientByte(a, taps.Total[i]);
  }
}

VEP_SIMD_BODY void columnsBody(const uint8_t* const* rows, const int16_t* weight, int taps, int32_t total,
                               size_t from, size_t bytes, int32_t* __restrict acc, uint8_t* __restrict out) {
  for (size_t x = from; x < bytes; ++x) acc[x - from] = 0;
  for (int t = 0; t < taps; ++t) {
    const uint8_t* __restrict r = rows[t];
    const int32_t w = weight[t];
    for (size_t x = from; x < bytes; ++x) acc[x - from] += w * r[x];
  }
  for (size_t x = from; x < bytes; ++x) out[x] = quotientByte(acc[x - from], total);
}

#if defined(__x86_64__) || defined(__i386__)
// Four quotients of 32-bit sums and one total, truncated, as bytes clamped to 0..255 (in the low 4
// bytes of the result).
VEP_TARGET_AVX2 inline __attribute__((always_inline)) __m128i quotients4(__m128i sums, __m128 total) {
  const __m128i q = _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(sums), total));
  const __m128i words = _mm_packs_epi32(q, q);
  return _mm_packus_epi16(words, words);
}

// Eight truncated quotients of 32-bit sums by one total.
VEP_TARGET_AVX2 inline __attribute__((always_inline)) __m256i quotients8(__m256i sums, __m256 total) {
  return _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(sums), total));
}

// Four taps of one output pixel per step: the 16 bytes from the first tap's pixel, in both 128-bit
// halves, are spread by one byte shuffle into (c of pixel 0, c of pixel 1) pairs of 16-bit lanes for
// the channels c in the low half and the same for pixels 2 and 3 in the high half, which one
// multiply-add takes with the weights (w0, w1) and (w2, w3). The pixels near the row's end, where
// the 16-byte load would pass it, take the plain sums.
VEP_TARGET_AVX2 void row24AVX2(const uint8_t* in, int srcW, const DenseTaps& taps, uint8_t* out) {
  constexpr char Z = char(0x80);  // a zero byte
  const __m256i spread = _mm256_setr_epi8(0, Z, 3, Z, 1, Z, 4, Z, 2, Z, 5, Z, Z, Z, Z, Z,  //
                                          6, Z, 9, Z, 7, Z, 10, Z, 8, Z, 11, Z, Z, Z, Z, Z);
  const __m256i halves = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
  const int n = taps.Taps;
  const size_t count = taps.First.size();
  for (size_t i = 0; i < count; ++i) {
    const int32_t first = taps.First[i];
    const int16_t* w = taps.Weight.data() + i * size_t(n);
    if (3 * int64_t(first + n) + 4 > 3 * int64_t(srcW)) {
      pixel24(in, taps, i, out);
      continue;
    }
    const uint8_t* p = in + 3 * size_t(first);
    __m256i acc = _mm256_setzero_si256();
    for (int t = 0; t < n; t += 4) {
      const __m256i pixels = _mm256_shuffle_epi8(
          _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 3 * t))), spread);
      const __m256i weights = _mm256_permutevar8x32_epi32(
          _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(w + t))), halves);
      acc = _mm256_add_epi32(acc, _mm256_madd_epi16(pixels, weights));
    }
    const __m128i sums = _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
    const uint32_t bytes = uint32_t(_mm_cvtsi128_si32(quotients4(sums, _mm_set1_ps(float(taps.Total[i])))));
    out[3 * i] = uint8_t(bytes);
    out[3 * i + 1] = uint8_t(bytes >> 8);
    out[3 * i + 2] = uint8_t(bytes >> 16);
  }
}

VEP_TARGET_AVX2 void row8AVX2(const uint8_t* in, const DenseTaps& taps, uint8_t* out) { row8Body(in, taps, out); }

// Thirty-two bytes of the row at a time: the bytes of two source rows interleaved meet their two
// weights in one multiply-add.
VEP_TARGET_AVX2 void columnsAVX2(const uint8_t* const* rows, const int16_t* weight, int taps, int32_t total,
                                 size_t bytes, uint8_t* out) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256 divisor = _mm256_set1_ps(float(total));
  size_t x = 0;
  for (; x + 32 <= bytes; x += 32) {
    __m256i acc0 = zero, acc1 = zero, acc2 = zero, acc3 = zero;
    for (int t = 0; t < taps; t += 2) {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[t] + x));
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[t + 1] + x));
      int32_t pair;
      std::memcpy(&pair, weight + t, 4);
      const __m256i w = _mm256_set1_epi32(pair);
      const __m256i lo = _mm256_unpacklo_epi8(a, b), hi = _mm256_unpackhi_epi8(a, b);
      acc0 = _mm256_add_epi32(acc0, _mm256_madd_epi16(_mm256_unpacklo_epi8(lo, zero), w));
      acc1 = _mm256_add_epi32(acc1, _mm256_madd_epi16(_mm256_unpackhi_epi8(lo, zero), w));
      acc2 = _mm256_add_epi32(acc2, _mm256_madd_epi16(_mm256_unpacklo_epi8(hi, zero), w));
      acc3 = _mm256_add_epi32(acc3, _mm256_madd_epi16(_mm256_unpackhi_epi8(hi, zero), w));
    }
    // The in-lane interleaves are undone by the in-lane packs: bytes 0..15 in the low half.
    const __m256i words01 = _mm256_packs_epi32(quotients8(acc0, divisor), quotients8(acc1, divisor));
    const __m256i words23 = _mm256_packs_epi32(quotients8(acc2, divisor), quotients8(acc3, divisor));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_packus_epi16(words01, words23));
  }
  if (x < bytes) {
    int32_t acc[32];
    columnsBody(rows, weight, taps, total, x, bytes, acc, out);
  }
}
#endif

void row24Plain(const uint8_t* in, const DenseTaps& taps, uint8_t* out) { row24Body(in, taps, out); }
void row8Plain(const uint8_t* in, const DenseTaps& taps, uint8_t* out) { row8Body(in, taps, out); }
}  // namespace

void resampleRow24(const uint8_t* in, int srcW, const DenseTaps& taps, uint8_t* out) {
#if defined(__x86_64__) || defined(__i386__)
  if (haveAVX2()) return row24AVX2(in, srcW, taps, out);
#endif
  (void)srcW;
  row24Plain(in, taps, out);
}

void resampleRow8(const uint8_t* in, const DenseTaps& taps, uint8_t* out) {
#if defined(__x86_64__) || defined(__i386__)
  if (haveAVX2()) return row8AVX2(in, taps, out);
#endif
  row8Plain(in, taps, out);
}

void resampleColumns(const uint8_t* const* rows, const int16_t* weight, int taps, int32_t total, size_t bytes,
                     uint8_t* out) {
#if defined(__x86_64__) || defined(__i386__)
  if (haveAVX2()) return columnsAVX2(rows, weight, taps, total, bytes, out);
#endif
  // Blocks of 32 keep the accumulators on the stack.
  int32_t acc[32];
  for (size_t x = 0; x < bytes; x += 32) columnsBody(rows, weight, taps, total, x, std::min(x + 32, bytes), acc, out);
}

}  // namespace ie::detail
