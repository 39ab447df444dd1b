#pragma once
// Unit neurquant: the NeuQuant self-organising colour quantizer (after Anthony
// Dekker's network) with NColors neurons.
#include <cstdint>
#include <span>

#include "imaging/core/ravovirov.h"

// Trains a network of NColors (1..256) neurons on a 24-bit image and writes
// its colours to the first entries of Palette (never more than it holds).
// Quality -1 picks the sampling factor from the image size; 0..100 maps to a
// factor of 30 (fastest) down to 1 (every pixel). nullptr for an empty or
// non-24-bit bitmap.
TIENeuQuantState* IENeuQuantCreate(TIEBitmap* Bitmap, std::span<TIERGB> Palette, int32_t NColors, int32_t Quality);
// The palette index of the neuron nearest to Color.
int32_t IENeuQuantIndex(TIENeuQuantState* State, const TIERGB& Color);
void IENeuQuantFree(TIENeuQuantState*& State);

namespace ie::detail {
// The sampling factor NeuQuant uses for an image of Pixels pixels at Quality.
int32_t neuQuantSampleFactor(int64_t Pixels, int32_t Quality);
}  // namespace ie::detail
