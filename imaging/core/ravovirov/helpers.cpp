// Numbers, bits, byte order, colours and sorting.
#include "imaging/core/ravovirov/helpers.h"

#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

namespace ie::detail {
namespace {

// Computes results for callers from plain values and caller-owned buffers, sharing three private
// helpers and one constant table. Rounding and the YCbCr conversion go through a saturating cast,
// which tests NaN and both limits first because converting an out-of-range floating value to an
// integer is undefined. Both integer-power paths square through one loop, and both bit reversals
// read one table built at compile time. Sorting never sees the items: it only passes indices to
// the caller's compare and swap call-backs.
int32_t saturateToInt32(long double x) {
  if (std::isnan(x)) return 0;
  if (x >= static_cast<long double>(INT32_MAX)) return INT32_MAX;
  if (x <= static_cast<long double>(INT32_MIN)) return INT32_MIN;
  return static_cast<int32_t>(x);
}

constexpr std::array<uint8_t, 256> makeReversedBytes() {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    int r = 0;
    // Bit 0 maps to 0x80, bit 1 to 0x40 and so on, so 6 (bits 1 and 2) becomes 0x40 | 0x20 = 0x60.
    for (int bit = 0; bit < 8; ++bit)
      if (i & (1 << bit)) r |= 0x80 >> bit;
    t[size_t(i)] = uint8_t(r);
  }
  return t;
}
constexpr std::array<uint8_t, 256> kReversedBytes = makeReversedBytes();

// r * p^m by squaring over the bits of m.
long double powerBySquaring(long double p, uint64_t m) {
  long double r = 1;
  while (m != 0) {
    if (m & 1) r *= p;
    m >>= 1;
    // Skipped after the top bit, when the square would go unused. For m = 5, r takes p, then p^4,
    // giving p^5.
    if (m != 0) p *= p;
  }
  return r;
}

}  // namespace
}  // namespace ie::detail

using namespace ie::detail;

int32_t IECeil(long double X) {
  long double t = std::trunc(X);
  // trunc goes toward zero, so only a positive remainder needs a step up: 2.1 gives 3, while -2.5
  // stays at -2. For an infinity the difference is NaN, the test fails and the saturation decides.
  return saturateToInt32(X - t > 0 ? t + 1 : t);
}

int32_t IEFloor(long double X) {
  long double t = std::trunc(X);
  return saturateToInt32(X - t < 0 ? t - 1 : t);
}

void IENormalizeRect(int32_t& X1, int32_t& Y1, int32_t& X2, int32_t& Y2) {
  if (X2 < X1) IESwapInt(X1, X2);
  if (Y2 < Y1) IESwapInt(Y1, Y2);
}

void IESwap16Buffer(void* P, int32_t N) {
  auto* b = static_cast<uint8_t*>(P);
  for (int32_t i = 0; i < N; ++i, b += 2) IESwapByte(b[0], b[1]);
}

int32_t IEMaskBitLength(uint32_t Mask) {
  // Without this exit the shift below would be by 32 bits, which is undefined. Otherwise 0x07E0
  // shifts down by 5 to 0x3F and gives 6; set bits above the first gap are not counted.
  if (Mask == 0) return 0;
  return std::countr_one(Mask >> std::countr_zero(Mask));
}

int32_t IEBitsForCount(int32_t N) {
  uint32_t n = uint32_t(N);
  if (n == 0) return -1;
  int32_t high = 31 - std::countl_zero(n);
  // A power of two needs exactly its top bit's index; other counts need one more. N = 5 has its
  // top bit at 2 and gives 3. A negative N is read as unsigned, so it gives 32.
  return std::has_single_bit(n) ? high : high + 1;
}

void IEReverseByteBits(uint8_t& B) { B = kReversedBytes[B]; }

void IEReverseBits32(uint32_t& V) {
  uint32_t v = V;
  // Reversing the bits within each byte and the order of the four bytes together reverses the
  // whole word: 1 becomes 0x80000000.
  V = (uint32_t(kReversedBytes[v & 0xFF]) << 24) | (uint32_t(kReversedBytes[(v >> 8) & 0xFF]) << 16) |
      (uint32_t(kReversedBytes[(v >> 16) & 0xFF]) << 8) | uint32_t(kReversedBytes[v >> 24]);
}

int32_t IEBitsToColorCount(int32_t BitsPerSample, int32_t SamplesPerPixel) {
  // Wraps like the 32-bit arithmetic it stands for, without undefined shifts.
  uint32_t perSample = 1;
  // Reaches 0 at the 32nd doubling and stops there.
  for (int32_t i = 0; i < BitsPerSample && perSample != 0; ++i) perSample *= 2u;
  // The factor is a power of two, so the product is either 1 throughout or
  // reaches 0 within 32 steps: a sample count from a damaged file cannot spin.
  if (perSample == 1) return 1;
  uint32_t total = 1;
  for (int32_t i = 0; i < SamplesPerPixel && total != 0; ++i) total *= perSample;
  return int32_t(total);
}

bool IEEqual16Bytes(const void* P1, const void* P2) { return std::memcmp(P1, P2, 16) == 0; }

void IEInvertBytes(void* Buffer, int32_t Length) {
  auto* b = static_cast<uint8_t*>(Buffer);
  for (int32_t i = 0; i < Length; ++i) b[i] = uint8_t(~b[i]);
}

int32_t IEBitmapRowLen(int32_t Width, int32_t BitsPerPixel, int32_t Alignment) {
  if (Alignment <= 0) return 0;
  // Widened before multiplying, so the product cannot overflow before the range check at the end.
  int64_t bits = int64_t(Width) * BitsPerPixel;
  if (bits < 0) return 0;
  // Rounds up to whole alignment units, then converts them to bytes; Alignment should be a
  // multiple of 8. Ten 24-bit pixels at 32 are 240 bits, 8 units, 32 bytes.
  int64_t len = (bits + Alignment - 1) / Alignment * (Alignment / 8);
  return len > INT32_MAX ? 0 : int32_t(len);
}

void IEClearRowPadding(void* Block, int64_t Rows, int32_t RowLen, int32_t Width, int32_t BitsPerPixel) {
  // Rounds down, so a partly filled last byte is cleared too: 10 one-bit pixels in a 4-byte row
  // clear bytes 1 to 3, including pixels 8 and 9. Call this before writing pixels.
  const int64_t used = int64_t(Width) * BitsPerPixel / 8;
  if (!Block || used < 0 || used >= RowLen) return;
  auto* row = static_cast<uint8_t*>(Block) + used;
  for (int64_t y = 0; y < Rows; ++y, row += RowLen) std::memset(row, 0, size_t(RowLen - used));
}

long double IEIntPower(long double Base, int32_t Exponent) {
  if (Exponent == 0) return 1;
  // Negated in 64 bits because the negative of INT32_MIN does not fit in 32.
  uint64_t m = Exponent < 0 ? uint64_t(-int64_t(Exponent)) : uint64_t(Exponent);
  long double r = powerBySquaring(Base, m);
  return Exponent < 0 ? 1 / r : r;
}

long double IEPower(long double Base, long double Exponent) {
  if (Exponent == 0) return 1;
  if (Base == 0 && Exponent > 0) return 0;
  // The magnitude limit keeps the cast to int32_t in range. Other exponents use the logarithm,
  // which makes a negative base give NaN.
  if (std::trunc(Exponent) == Exponent && std::fabs(Exponent) <= 2147483647.0L)
    return IEIntPower(Base, int32_t(Exponent));
  return std::exp(Exponent * std::log(Base));
}

double IEPowerX87(double Base, double Exponent) {
  long double b = Base, e = Exponent;
  if (std::fabs(e) < 2147483647.0L && std::nearbyint(e) == e) {
    int64_t n = int64_t(e);
    // A zero base gives 0 for negative exponents as well, where IEPower gives infinity.
    if (b == 0) return n == 0 ? 1.0 : 0.0;
    switch (n) {
      case 0: return 1.0;
      case 1: return Base;
      case 2: return double(b * b);
      case -1: return double(1 / b);
      case -2: return double(1 / (b * b));
      default: break;
    }
    long double r = powerBySquaring(b, uint64_t(n < 0 ? -n : n));
    return double(n < 0 ? 1 / r : r);
  }
  if (b == 0) return 0.0;
  // 2^(e * log2 b), split into its integer part and fraction as the FPU does.
  long double x = e * std::log2(b);
  long double whole = std::trunc(x);
  // The clamp keeps the conversion to int in range; exponents that large overflow or vanish
  // anyway. For 8^0.5, x is 1.5, so 2^0.5 is scaled by 2^1 to about 2.828.
  return double(std::ldexp(std::exp2(x - whole), int(std::fmax(std::fmin(whole, 1e6L), -1e6L))));
}

void IEFloatToRational(int32_t& Num, int32_t& Den, double Value, double Tolerance) {
  if (std::isnan(Value)) {
    Num = 0;
    Den = 1;
    return;
  }
  const int32_t sign = Value >= 0 ? 1 : -1;
  const long double x = std::fabs(static_cast<long double>(Value));
  const long double kMax = INT32_MAX;
  // Whole values must leave here, since the loop below divides by the fractional part of y.
  if (x == std::trunc(x)) {  // also infinity
    Num = x > kMax ? sign * INT32_MAX : sign * int32_t(x);
    Den = 1;
    return;
  }
  if (x < 1e-19L) {
    Num = sign;
    Den = 999999999;
    return;
  }
  if (x > 1e19L) {
    Num = sign * 999999999;
    Den = 1;
    return;
  }
  // Continued fraction. Every step is computed wide and kept only when numerator
  // and denominator still fit 32 bits; otherwise the last fitting one stands.
  int64_t den = 1, prevDen = 0;
  // The nearest integer over 1 is the fallback when even the first step does not fit: 1e-10 would
  // need a denominator near 1e10, so it yields 0/1.
  long double num0 = std::trunc(x + 0.5L);
  int64_t num = num0 > kMax ? INT32_MAX : int64_t(num0);
  long double y = x;
  for (;;) {
    long double a = std::trunc(y);
    int64_t oldDen = den;
    y = 1 / (y - a);
    // Only denominators follow the continued-fraction recurrence; each numerator is x times the
    // denominator, rounded. With tolerance 1e-6, 0.4 goes through 1/2 to 2/5 and stops.
    long double nextDen = prevDen + std::trunc(y) * static_cast<long double>(den);
    if (nextDen > kMax) break;
    long double nextNum = std::trunc(x * nextDen + 0.5L);
    if (nextNum > kMax) break;
    den = int64_t(nextDen);
    num = int64_t(nextNum);
    // A whole y ends the expansion, and another step would divide by zero.
    if (std::fabs(x - static_cast<long double>(num) / den) < Tolerance || y == std::trunc(y)) break;
    prevDen = oldDen;
  }
  Num = int32_t(num) * sign;
  Den = int32_t(den);
}

int32_t IERGBToGray(TIERGB Color) {
  // The integer division drops the fraction.
  return (Color.r * IEGrayWeightRed + Color.g * IEGrayWeightGreen + Color.b * IEGrayWeightBlue) / 100;
}

TIERGB IEColorToIERGB(TColor Color) {
  TColorRef c = ColorToRGB(Color);
  return IEMakeRGB(uint8_t(GetRValue(c)), uint8_t(GetGValue(c)), uint8_t(GetBValue(c)));
}

uint32_t IEColorToARGB(TColor Color, uint8_t Alpha) {
  TColorRef c = ColorToRGB(Color);
  // Alpha is widened to unsigned first, as shifting a promoted int by 24 could reach the sign bit.
  return (uint32_t(Alpha) << 24) | (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) |
         uint32_t(GetBValue(c));
}

void IEYCbCrToBGR(uint8_t* Dest, int32_t Y, int32_t Cb, int32_t Cr) {
  // Chroma is centred on 128, so Cb = Cr = 128 gives a grey. Fractions are dropped, not rounded: Y
  // = 100, Cb = 128, Cr = 228 gives red 240, green 28, blue 100.
  const long double y = Y, cb = Cb - 128.0L, cr = Cr - 128.0L;
  Dest[2] = IEClampByte(saturateToInt32(y + 1.402L * cr));
  Dest[1] = IEClampByte(saturateToInt32(y - 0.34414L * cb - 0.71414L * cr));
  Dest[0] = IEClampByte(saturateToInt32(y + 1.772L * cb));
}

void IEQuickSortRange(int32_t L, int32_t R, const ie::IndexCompare& Compare, const ie::IndexSwap& Swap) {
  // The pivot is an index that follows its item through the swaps. The scans
  // are also bounded by L..R so an inconsistent comparison cannot run them off
  // the container.
  if (L > R) return;  // an empty range (a single item is still compared with itself)
  int32_t I = 0;
  do {
    I = L;
    int32_t J = R;
    int32_t P = L + int32_t(uint32_t(R - L) >> 1);
    do {
      while (Compare(I, P) < 0 && I < R) ++I;
      while (Compare(J, P) > 0 && J > L) --J;
      if (I <= J) {
        if (I == P)
          P = J;
        else if (J == P)
          P = I;
        Swap(I, J);
        ++I;
        --J;
      }
    } while (I <= J);
    // Recurses into the left part only; the outer loop continues with the right part from I. Items
    // 3, 1, 2 become 1, 3, 2 in the first pass and 1, 2, 3 in the second.
    if (L < J) IEQuickSortRange(L, J, Compare, Swap);
    L = I;
  } while (I < R);
}

void IEQuickSort(int32_t N, const ie::IndexCompare& Compare, const ie::IndexSwap& Swap) {
  if (N > 0) IEQuickSortRange(0, N - 1, Compare, Swap);
}
