#include "platform/numerics.h"

#include <cstdlib>

int32_t MulDiv(int32_t Number, int32_t Numerator, int32_t Denominator) {
  if (Denominator == 0) return -1;
  const int64_t product = int64_t(Number) * Numerator;
  // Halves away from zero: add half the divisor's magnitude to the product's magnitude.
  const int64_t divisor = std::llabs(Denominator);
  const int64_t magnitude = (std::llabs(product) + divisor / 2) / divisor;
  const bool negative = (product < 0) != (Denominator < 0);
  const int64_t result = negative ? -magnitude : magnitude;
  if (result < INT32_MIN || result > INT32_MAX) return -1;
  return int32_t(result);
}

namespace {
uint32_t seed = 0;
}  // namespace

int32_t Random(int32_t N) {
  if (N <= 0) return 0;
  // A full-period 32-bit linear congruential step; the high bits of seed × N
  // scale it to 0 .. N - 1 without the bias of a modulo.
  seed = seed * 1664525u + 1013904223u;
  return int32_t((uint64_t(seed) * uint32_t(N)) >> 32);
}

uint32_t RandSeed() { return seed; }
void SetRandSeed(uint32_t Seed) { seed = Seed; }
