#pragma once
// Row kernels of the two-pass resampler: the integer weights of every destination column (or row)
// laid out densely, and the weighted sums of one row, with an AVX2 variant chosen at run time.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ie::detail {

// The weights of one pass: destination sample i takes Taps consecutive source samples from First[i]
// on, with the weights Weight[i * Taps ...] (zero where the kernel gave none). Taps is a multiple of
// 4 and First[i] + Taps never passes the source's end. Total[i] is the sum of sample i's weights.
struct DenseTaps {
  int Taps = 0;
  std::vector<int32_t> First;
  std::vector<int16_t> Weight;
  std::vector<int32_t> Total;
};

// Builds the dense form of per-sample lists of (source index, weight), list i being
// index[start[i] .. start[i + 1]); a source index met twice (mirrored at an edge) adds its weights.
// False when the sums could leave the exact range of the row kernels: a window wider than the
// source, a weight beyond 16 bits, a weight total that is not positive or sums past 2^23.
bool makeDenseTaps(const std::vector<int32_t>& start, const std::vector<int32_t>& index,
                   const std::vector<int32_t>& weight, int sourceCount, DenseTaps& out);

// One source row of 24-bit pixels into dstW pixels. Each channel is the truncated quotient of its
// weighted sum and the weight total, clamped to 0..255.
void resampleRow24(const uint8_t* in, int srcW, const DenseTaps& taps, uint8_t* out);
// The same for 8-bit samples.
void resampleRow8(const uint8_t* in, const DenseTaps& taps, uint8_t* out);
// One destination row from Taps rows of Bytes bytes each (rows[t] weighted by weight[t]), with the
// weights' total; each byte as resampleRow24 makes it.
void resampleColumns(const uint8_t* const* rows, const int16_t* weight, int taps, int32_t total, size_t bytes,
                     uint8_t* out);

}  // namespace ie::detail
