#pragma once
// What the palette-format writers (GIF, PNG) share when they reduce a bitmap
// to indexes: the 1-bit copy for one bit per pixel, the form the colour
// quantizer can take, and the index a colour gets.
#include <memory>

#include "imaging/core/ravovirov.h"

namespace ie::detail::palette {

// A 1-bit copy of a bitmap that is not ie1g: the two colours of a two-colour
// image (the darker one as the clear bits), any other image through the
// pixel-format conversion. Nil when the rows cannot be had.
std::unique_ptr<TIEBitmap> oneBitCopy(TIEBitmap& Bitmap);

// Nil when the quantizer takes Bitmap as it is (palette, grey and 24-bit
// images); otherwise an ie24RGB copy, since it reads no other colour format.
// Failed is set when the copy cannot be had.
std::unique_ptr<TIEBitmap> quantizableCopy(TIEBitmap& Bitmap, bool& Failed);

// The quantizer's index of Color among the first Count entries of Palette;
// the nearest entry when the quantizer places the colour nowhere there (a
// colour that is not in the image, a palette image's index past Count).
int indexOf(TIEQuantizer& Quantizer, const TIERGB* Palette, int Count, const TIERGB& Color);

}  // namespace ie::detail::palette
