#pragma once
// Integer helpers of the system libraries: the scaling multiply-divide and the
// runtime's shared pseudo-random generator.
#include <cstdint>

// Number × Numerator ÷ Denominator with a 64-bit product, rounded to the nearest
// integer with halves away from zero. -1 when Denominator is 0 or the result does
// not fit 32 bits.
int32_t MulDiv(int32_t Number, int32_t Numerator, int32_t Denominator);

// A uniform pseudo-random integer 0 <= r < N from the shared generator; 0 for
// N <= 0 (the generator does not move then). The generator is one state word
// (RandSeed): the same seed gives the same sequence. Main thread only.
int32_t Random(int32_t N);
uint32_t RandSeed();
void SetRandSeed(uint32_t Seed);
