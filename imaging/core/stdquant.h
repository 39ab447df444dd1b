#pragma once
// Unit stdquant: the variance-based box-splitting colour quantizer over a
// 5-bit-per-channel histogram of a 24-bit image.
#include <cstdint>
#include <span>

#include "imaging/core/ravovirov.h"

// Splits the colour cube into at most NColors (1..256) boxes and writes their
// mean colours to the first entries of Palette (never more than it holds).
// nullptr for an empty or non-24-bit bitmap.
TIEVarQuantState* IEVarQuantCreate(TIEBitmap* Bitmap, std::span<TIERGB> Palette, int32_t NColors);
// The box (palette index) that holds Color.
int32_t IEVarQuantIndex(TIEVarQuantState* State, const TIERGB& Color);
void IEVarQuantFree(TIEVarQuantState*& State);
